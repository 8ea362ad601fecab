// Game installation: the game-file check and repair, and the game folder change.
import { replyShapes } from "../shapes";

export type DirectoryMode = "move" | "useExisting" | "redownload";

/** Why a folder cannot take the game, the first rule that applies. */
export type DirectoryProblem = "sameAsCurrent" | "overlapsCurrent" | "overlapsLauncher" | "notADirectory" | "notEmpty";

/** The reply of "plan_directory": what a change to the target would meet. */
export interface DirectoryPlan {
  current: string;
  target: string;
  problem: DirectoryProblem | null;
  targetHasGame: boolean;
  targetEmpty: boolean;
  sourceEmpty: boolean;
}

export type DirectoryStage = "preparing" | "moving" | "scanning" | "copying" | "switching" | "rollingBack" | "removingOld";

/** The payload of "directory-event". */
export type DirectoryEvent =
  | { type: "progress"; stage: DirectoryStage; done: number; total: number }
  | { type: "failed"; code: string; detail: string | null }
  | { type: "finished"; result: { oldRootKept: string | null; cleanupFailed: boolean }; gameRoot: string };

/** One file that is not as the manifest says; `state` is a file state name ("missing", "in_use" …). */
export interface FileIssue {
  path: string;
  state: string;
  size: number;
}

export interface Receipt {
  status: "none" | "present" | "invalid";
  version: string | null;
  channel: string | null;
}

/** The game-file check's result. */
export interface CheckReport {
  platform: string;
  channel: string | null;
  version: string | null;
  source: string;
  manifestSha256: string;
  checkedAt: number;
  receipt: Receipt;
  total: number;
  ok: number;
  missing: number;
  mismatched: number;
  uncheckable: number;
  issues: FileIssue[];
  downloadFiles: number;
  downloadBytes: number;
  fullPackage: { url: string; sha256: string; size: number } | null;
  changesVersion: boolean;
}

export type RepairStage = "preparing" | "rechecking" | "downloadingPackage" | "installingPackage" | "repairing" | "verifying";

export interface RepairProgress {
  stage: RepairStage;
  doneFiles: number;
  totalFiles: number;
  doneBytes: number;
  totalBytes: number;
  path: string;
}

/** How a repair ended; `failure` names a failure code ("network", "diskFull" …). */
export interface RepairResult {
  outcome: "success" | "partial" | "failed" | "cancelled" | "planChanged";
  planChange: "channel" | "directory" | "manifest" | "files" | null;
  failure: string | null;
  failures: { path: string; failure: string; detail: string | null }[];
  repaired: number;
  skipped: number;
  notAttempted: number;
  receiptWritten: boolean;
  receiptDeferred: boolean;
  latest: CheckReport | null;
  requiredBytes: number;
  availableBytes: number;
}

/** The payload of "repair-event". */
export type RepairEvent =
  | { type: "scanning"; done: number; total: number; path: string }
  | { type: "checked"; result: CheckReport }
  | { type: "checkFailed"; failure: string; detail: string | null }
  | { type: "checkCancelled" }
  | { type: "progress"; progress: RepairProgress }
  | { type: "finished"; result: RepairResult };

export interface GameReplies {
  start_check: null;
  start_repair: null;
  cancel_repair: null;
  /** The chosen folder, or null when the dialog was cancelled. */
  pick_directory: string | null;
  plan_directory: DirectoryPlan;
  apply_directory: null;
  cancel_directory: null;
  open_game_dir: null;
}

/** The shapes of the replies above, checked against their types. */
export const GAME_SHAPES = replyShapes<GameReplies>()({
  start_check: ["null"],
  start_repair: ["null"],
  cancel_repair: ["null"],
  pick_directory: ["text", "null"],
  plan_directory: ["record"],
  apply_directory: ["null"],
  cancel_directory: ["null"],
  open_game_dir: ["null"],
});
