// Support: the launcher update, the changelog, diagnostics and crash reports.
import { replyShapes } from "../shapes";

/** A launcher update on offer. */
export interface UpdateCheck {
  latestVersion: string;
  platform: string | null;
  /** The game may not start before this update is installed. */
  required: boolean;
  downloadUrl: string;
  sha256: string;
  size: number;
  /** Change lines shown on the update sheet. */
  changelog: string[];
  installer: { url: string; sha256: string; size: number } | null;
  currentVersion: string;
  /** The channel the update came from. */
  channel: string;
  currentChannel: string;
  installerSize: number | null;
}

/** The payload of "update-event". */
export type UpdateEvent =
  | { type: "progress"; percent: number; done: number; total: number }
  | { type: "verifying" }
  | { type: "restarting" }
  | { type: "failed"; code: string; detail: string | null }
  | { type: "cancelled" };

export interface ChangelogEntry {
  type: "add" | "fix" | "remove";
  text: string;
}

export interface SupportReplies {
  /** Null when no update is offered. */
  check_update: UpdateCheck | null;
  start_update: null;
  cancel_update: null;
  changelog: ChangelogEntry[];
  /** The saved file's path, or null when the dialog was cancelled. */
  export_diagnostics: string | null;
  reveal_diagnostics: null;
  open_crash_report: null;
  /** The game-file report's lines. */
  repair_diagnostics: string[];
}

/** The shapes of the replies above, checked against their types. */
export const SUPPORT_SHAPES = replyShapes<SupportReplies>()({
  check_update: ["record", "null"],
  start_update: ["null"],
  cancel_update: ["null"],
  changelog: ["list"],
  export_diagnostics: ["text", "null"],
  reveal_diagnostics: ["null"],
  open_crash_report: ["null"],
  repair_diagnostics: ["list"],
});
