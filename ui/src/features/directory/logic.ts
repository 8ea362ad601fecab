// The game folder change: its state, its changes on the back end's events, and what the sheet
// offers and shows, as plain functions.
import type { DirectoryMode, DirectoryPlan } from "../../service/records/game";
import type { Tagged } from "../../service/types";
import { closingSheet, type AppState, type ToastKind } from "../../state/logic";
import { errorText } from "../../texts/errors";
import type { Translate } from "../../texts/translate";

export type DirectoryState =
  | { phase: "idle" }
  | { phase: "moving"; label: string; percent: number | null; cancelling: boolean }
  | { phase: "failed"; message: string };

export interface DirectoryRecord {
  /** The plan the sheet shows; null before the first one. */
  plan: DirectoryPlan | null;
  run: DirectoryState;
}

export const INITIAL_DIRECTORY: DirectoryRecord = { plan: null, run: { phase: "idle" } };

/** The page state as the folder change sees it. */
export type WithDirectory = Pick<AppState, "sheet" | "gameRoot"> & { directory: DirectoryRecord };

/** A sheet may not be closed while the files move. */
export function holdsSheet(directory: DirectoryRecord): boolean {
  return directory.run.phase === "moving";
}

export interface DirectoryOutcome {
  change<S extends WithDirectory>(state: S): S;
  /** The toast the event asks for. */
  toast: { key: string; args: unknown[]; kind: ToastKind } | null;
  /** Whether the game now lives in another folder, so what was checked no longer holds. */
  moved: boolean;
}

function withRun<S extends WithDirectory>(state: S, run: DirectoryState): S {
  return { ...state, directory: { ...state.directory, run } };
}

export function directoryEvent(event: Tagged, t: Translate): DirectoryOutcome {
  switch (event.type) {
    case "progress": {
      const done = Number(event.done) || 0;
      const total = Number(event.total) || 0;
      const percent = event.stage === "copying" && total > 0 ? Math.round((done / total) * 100) : null;
      return {
        change: (state) => {
          const run = state.directory.run;
          const cancelling = run.phase === "moving" && run.cancelling;
          return withRun(state, { phase: "moving", label: `dir.stage.${String(event.stage)}`, percent, cancelling });
        },
        toast: null,
        moved: false,
      };
    }
    case "finished": {
      const result = (event.result ?? {}) as { oldRootKept?: string | null; cleanupFailed?: boolean };
      const kept = result.cleanupFailed === true && typeof result.oldRootKept === "string" && result.oldRootKept !== "";
      return {
        change: (state) => ({
          ...withRun(closingSheet<typeof state>("dir")(state), { phase: "idle" }),
          gameRoot: typeof event.gameRoot === "string" ? event.gameRoot : state.gameRoot,
        }),
        // Old files left behind are a failure of their own.
        toast: kept ? { key: "dir.oldKept", args: [result.oldRootKept], kind: "error" } : { key: "dir.done", args: [], kind: "info" },
        moved: true,
      };
    }
    case "failed":
      return {
        change: (state) => withRun(state, { phase: "failed", message: errorText(t, event) }),
        toast: null,
        moved: false,
      };
    default:
      return { change: (state) => state, toast: null, moved: false };
  }
}

// What the sheet offers and shows

export interface DirectoryOption {
  mode: DirectoryMode;
  title: string;
  detail: string;
  disabled: boolean;
}

/** What the options read of a plan; before the first plan there is none. */
type PlanFlags = Partial<Pick<DirectoryPlan, "targetHasGame" | "targetEmpty" | "sourceEmpty">>;

/** The three ways of changing, in their order, with what the plan allows. */
export function directoryOptions(plan: PlanFlags): DirectoryOption[] {
  const hasGame = plan.targetHasGame === true;
  const targetEmpty = plan.targetEmpty === true;
  const sourceEmpty = plan.sourceEmpty === true;
  return [
    {
      mode: "move",
      title: "dir.move",
      detail: sourceEmpty ? "dir.moveNoGame" : targetEmpty ? "dir.moveHint" : "dir.moveBlocked",
      disabled: sourceEmpty || !targetEmpty,
    },
    {
      mode: "useExisting",
      title: "dir.useExisting",
      detail: hasGame ? "dir.useExistingHint" : "dir.useExistingNone",
      disabled: !hasGame,
    },
    {
      mode: "redownload",
      title: "dir.redownload",
      detail: hasGame ? "dir.redownloadBlocked" : "dir.redownloadHint",
      disabled: hasGame,
    },
  ];
}

/** The selection for a newly planned target: the first option allowed, else the one held. */
export function selectionFor(options: DirectoryOption[], held: DirectoryMode): DirectoryMode {
  return options.find((option) => !option.disabled)?.mode ?? held;
}

export interface ProgressView {
  label: string;
  /** The percent shown, or null when the stage has none. */
  percent: number | null;
  /** The filled part of the bar, in percent: full while the stage has no count. */
  bar: number;
}

export function progressView(directory: DirectoryState): ProgressView | null {
  if (directory.phase !== "moving") return null;
  const percent = directory.percent === null ? null : Math.min(100, Math.max(0, directory.percent));
  return { label: directory.label, percent, bar: percent ?? 100 };
}
