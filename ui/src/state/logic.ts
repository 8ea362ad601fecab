// The central state's record and its changes as plain functions: every change takes the state and
// gives the next one, so the rules can be checked without rendering anything.
import type {
  AccountEntry,
  AccountsView,
  BootSnapshot,
  ChangelogEntry,
  Config,
  DirectoryPlan,
  LaunchEvent,
  Tagged,
  UpdateCheck,
  UpdateEvent,
} from "../service/types";
import { errorText } from "../texts/errors";
import type { Translate } from "../texts/translate";
import { launchStateKey } from "./launchView";
import { isPageId, shortcutPage, type PageId, type SheetId, type ShortcutKey } from "./nav";

export type GuideStep = "language" | "account" | "link";

export type ToastKind = "info" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export type ChangelogState = { status: "loading" } | { status: "ready"; entries: ChangelogEntry[] } | { status: "failed" };

export type UpdateRun =
  | { phase: "idle" }
  | { phase: "downloading"; percent: number }
  | { phase: "verifying" }
  | { phase: "restarting" }
  | { phase: "failed"; message: string };

export type RepairPhase = "ready" | "checking" | "checked" | "checkFailed" | "repairing" | "finished";
export type RepairNotice = "cancelled" | "filesChanged" | "expired";

/** A repair's outcome as the repair sheets read it; the back end's record has more keys. */
export interface RepairResult {
  outcome: string;
  planChange: string | null;
  failure: string | null;
  repaired: number;
  skipped: number;
  notAttempted: number;
  receiptDeferred: boolean;
  latest: unknown;
  requiredBytes: number;
  availableBytes: number;
  [key: string]: unknown;
}

export interface RepairState {
  phase: RepairPhase;
  notice: RepairNotice | null;
  scanDone: number;
  scanTotal: number;
  failure: string | null;
  check: unknown;
  progress: unknown;
  result: RepairResult | null;
  cancelling: boolean;
}

export type DirectoryState =
  | { phase: "idle" }
  | { phase: "moving"; label: string; percent: number | null; cancelling: boolean }
  | { phase: "failed"; message: string };

export interface AppState {
  page: PageId;
  shownPage: PageId;
  config: Config;
  accounts: AccountsView;
  accountsOpen: boolean;
  sheet: SheetId | null;
  guide: GuideStep | null;
  toasts: Toast[];
  changelog: ChangelogState;
  update: UpdateCheck | null;
  updateRun: UpdateRun;
  gameRoot: string;
  repair: RepairState;
  directoryPlan: DirectoryPlan | null;
  directory: DirectoryState;
  loginTarget: string | null;
  /** The launch record as of the last change of its coarse kind; progress within a kind is in the stores. */
  launch: LaunchEvent | null;
  launchKey: string;
  studio: boolean;
}

export type Change = (state: AppState) => AppState;

export const INITIAL_REPAIR: RepairState = {
  phase: "ready",
  notice: null,
  scanDone: 0,
  scanTotal: 0,
  failure: null,
  check: null,
  progress: null,
  result: null,
  cancelling: false,
};

/** The guide opens by itself only on a first start: not welcomed and no account yet. */
export function initialGuide(config: Config, accounts: AccountsView, still: boolean): GuideStep | null {
  return !still && !config.welcomed && accounts.accounts.length === 0 ? "language" : null;
}

export function initialState(boot: BootSnapshot, options: { still: boolean; page?: string }): AppState {
  const page = options.page !== undefined && isPageId(options.page) ? options.page : "home";
  const launch = boot.launch;
  return settle({
    page,
    shownPage: page,
    config: boot.config,
    accounts: boot.accounts,
    accountsOpen: false,
    sheet: null,
    guide: initialGuide(boot.config, boot.accounts, options.still),
    toasts: [],
    changelog: { status: "loading" },
    update: null,
    updateRun: { phase: "idle" },
    gameRoot: boot.gameRoot,
    repair: INITIAL_REPAIR,
    directoryPlan: null,
    directory: { phase: "idle" },
    loginTarget: null,
    launch,
    launchKey: launchStateKey(launch),
    studio: false,
  });
}

/** Holds after every change: a guide step with no sheet open shows the guide. */
export function settle(state: AppState): AppState {
  return state.guide !== null && state.sheet === null ? { ...state, sheet: "guide" } : state;
}

/** A sheet may not be closed while files move or an update is being applied. */
export function canCloseSheet(state: Pick<AppState, "repair" | "directory" | "updateRun">): boolean {
  if (state.repair.phase === "repairing") return false;
  if (state.directory.phase === "moving") return false;
  return state.updateRun.phase !== "verifying" && state.updateRun.phase !== "restarting";
}

/** Whether an update is being downloaded, checked or applied. */
export function isUpdating(run: UpdateRun): boolean {
  return run.phase === "downloading" || run.phase === "verifying" || run.phase === "restarting";
}

export function currentAccount(accounts: AccountsView): AccountEntry | null {
  return accounts.accounts.find((account) => account.name === accounts.current) ?? null;
}

/** The text key that names an account's kind and sign-in state. */
export function kindKey(account: Pick<AccountEntry, "type" | "state">): string {
  if (account.type === "OFFLINE") return "account.offline";
  switch (account.state) {
    case "online":
      return "account.online";
    case "verifying":
      return "account.verifying";
    case "failed":
      return "account.failed";
    default:
      return "account.signedOut";
  }
}

const TOASTS_SHOWN = 3;

export function withToast(toast: Toast): Change {
  return (state) => ({ ...state, toasts: [...state.toasts.slice(-(TOASTS_SHOWN - 1)), toast] });
}

export function withoutToast(id: number): Change {
  return (state) => {
    const toasts = state.toasts.filter((toast) => toast.id !== id);
    return toasts.length === state.toasts.length ? state : { ...state, toasts };
  };
}

export function withSheet(sheet: SheetId | null): Change {
  return (state) => ({ ...state, sheet });
}

/** A sheet is replaced only if it is still the open one: a late reply leaves a newer sheet alone. */
export function closingSheet(sheet: SheetId): Change {
  return (state) => (state.sheet === sheet ? { ...state, sheet: null } : state);
}

/** A finished Microsoft sign-in: the guide moves on from its account step. */
export function signedIn(view: AccountsView): Change {
  return (state) => ({
    ...closingSheet("ms")(state),
    accounts: view,
    accountsOpen: false,
    loginTarget: null,
    guide: state.guide === "account" ? "link" : state.guide,
  });
}

export function signInFailed(state: AppState): AppState {
  return { ...closingSheet("ms")(state), loginTarget: null };
}

// Check and repair

/** Which sheet an event's repair state wants, if it may take the screen. */
function repairSheet(state: AppState, wanted: SheetId): SheetId | null {
  return state.sheet === null || state.sheet.startsWith("repair-") ? wanted : state.sheet;
}

export function repairEvent(event: Tagged): Change {
  return (state) => {
    const repair = state.repair;
    switch (event.type) {
      case "scanning":
        return { ...state, repair: { ...repair, scanDone: Number(event.done) || 0, scanTotal: Number(event.total) || 0 } };
      case "checked":
        return {
          ...state,
          repair: { ...repair, phase: "checked", check: event.result ?? null, failure: null, cancelling: false },
          sheet: state.sheet === "repair-start" || state.sheet === null ? "repair-result" : state.sheet,
        };
      case "checkFailed":
        return { ...state, repair: { ...repair, phase: "checkFailed", failure: String(event.failure ?? "unknown"), cancelling: false } };
      case "checkCancelled":
        return { ...state, repair: { ...repair, phase: "ready", notice: "cancelled", cancelling: false } };
      case "progress":
        return { ...state, repair: { ...repair, progress: event.progress ?? null } };
      case "finished": {
        const result = (event.result ?? {}) as RepairResult;
        if (result.outcome === "planChanged") {
          if (result.planChange === "files" && result.latest) {
            return {
              ...state,
              repair: { ...repair, phase: "checked", check: result.latest, notice: "filesChanged", cancelling: false },
              sheet: repairSheet(state, "repair-result"),
            };
          }
          return { ...state, repair: { ...INITIAL_REPAIR, notice: "expired" }, sheet: repairSheet(state, "repair-start") };
        }
        return {
          ...state,
          repair: { ...repair, phase: "finished", result, check: result.latest ?? repair.check, cancelling: false },
          sheet: repairSheet(state, "repair-done"),
        };
      }
      default:
        return state;
    }
  };
}

export function checkStarted(state: AppState): AppState {
  return { ...state, repair: { ...INITIAL_REPAIR, phase: "checking" }, sheet: "repair-start" };
}

export function checkRefused(state: AppState): AppState {
  return { ...state, repair: { ...INITIAL_REPAIR, phase: "checkFailed", failure: "busy" } };
}

export function repairStarted(state: AppState): AppState {
  return {
    ...state,
    repair: { ...state.repair, phase: "repairing", progress: null, result: null, notice: null, cancelling: false },
    sheet: "repair-run",
  };
}

/** A refused "start_repair" ends as a failed result with the refusal's failure code. */
export function repairRefused(error: unknown): Change {
  const code = typeof error === "object" && error !== null ? (error as { code?: unknown }).code : undefined;
  const failure = typeof code === "string" && code.startsWith("repair.failure.") ? code.slice("repair.failure.".length) : "unknown";
  const result: RepairResult = {
    outcome: "failed",
    planChange: null,
    failure,
    repaired: 0,
    skipped: 0,
    notAttempted: 0,
    receiptDeferred: false,
    latest: null,
    requiredBytes: 0,
    availableBytes: 0,
  };
  return (state) => ({ ...state, repair: { ...state.repair, phase: "finished", result, cancelling: false }, sheet: "repair-done" });
}

// Game folder change

export interface DirectoryOutcome {
  change: Change;
  /** The toast the event asks for. */
  toast: { key: string; args: unknown[] } | null;
}

export function directoryEvent(event: Tagged, t: Translate): DirectoryOutcome {
  switch (event.type) {
    case "progress": {
      const done = Number(event.done) || 0;
      const total = Number(event.total) || 0;
      const percent = event.stage === "copying" && total > 0 ? Math.round((done / total) * 100) : null;
      return {
        change: (state) => ({
          ...state,
          directory: {
            phase: "moving",
            label: `dir.stage.${String(event.stage)}`,
            percent,
            cancelling: state.directory.phase === "moving" && state.directory.cancelling,
          },
        }),
        toast: null,
      };
    }
    case "finished": {
      const result = (event.result ?? {}) as { oldRootKept?: string | null; cleanupFailed?: boolean };
      const kept = result.cleanupFailed === true && typeof result.oldRootKept === "string" && result.oldRootKept !== "";
      return {
        change: (state) => ({
          ...closingSheet("dir")(state),
          directory: { phase: "idle" },
          gameRoot: typeof event.gameRoot === "string" ? event.gameRoot : state.gameRoot,
          repair: INITIAL_REPAIR,
        }),
        toast: kept ? { key: "dir.oldKept", args: [result.oldRootKept] } : { key: "dir.done", args: [] },
      };
    }
    case "failed":
      return {
        change: (state) => ({ ...state, directory: { phase: "failed", message: errorText(t, event) } }),
        toast: null,
      };
    default:
      return { change: (state) => state, toast: null };
  }
}

// Launcher update

export function updateEvent(event: UpdateEvent, t: Translate): Change {
  return (state) => {
    const run = state.updateRun;
    switch (event.type) {
      case "progress":
        return run.phase === "downloading" ? state : { ...state, updateRun: { phase: "downloading", percent: event.percent } };
      case "verifying":
      case "restarting":
        return { ...state, updateRun: { phase: event.type } };
      case "failed":
        return { ...state, updateRun: { phase: "failed", message: errorText(t, event) } };
      case "cancelled":
        return { ...state, updateRun: { phase: "idle" } };
      default:
        return state;
    }
  };
}

// Launch log

export interface LogEntry {
  id: number;
  cls: string;
  text: string;
}

export const LOG_LIMIT = 2000;

/** Appends a batch of lines with ids from `firstId` on, keeping the last 2000. */
export function appendLogLines(current: readonly LogEntry[], lines: readonly { cls: string; text: string }[], firstId: number): LogEntry[] {
  const added = lines.map((line, index) => ({ id: firstId + index, cls: line.cls, text: line.text }));
  return [...current, ...added].slice(-LOG_LIMIT);
}

// Keyboard

export type KeyAction = { kind: "escape" } | { kind: "launch" } | { kind: "go"; page: PageId } | null;

export interface KeyPress extends ShortcutKey {
  repeat: boolean;
  isComposing: boolean;
  /** Whether the key was pressed in a field the user types into. */
  typing: boolean;
}

/** What a key press does, given the open sheet, the shown page, the guide and the wardrobe. */
export function keyAction(press: KeyPress, state: Pick<AppState, "sheet" | "page" | "guide" | "studio">): KeyAction {
  if (press.isComposing) return null;
  if (press.key === "Escape") return { kind: "escape" };
  if (state.sheet !== null || press.repeat) return null;
  if (press.key === "Enter" && press.ctrlKey && !press.altKey && !press.shiftKey && !press.metaKey) {
    return state.page === "home" && !state.studio && state.guide === null ? { kind: "launch" } : null;
  }
  if (press.typing) return null;
  const page = shortcutPage(press);
  return page === null ? null : { kind: "go", page };
}
