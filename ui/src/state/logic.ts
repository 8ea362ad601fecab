// The frame's state record and its changes as plain functions: every change takes the state and
// gives the next one, so the rules can be checked without rendering anything. Each feature keeps
// its own record beside these keys (see slice.ts) and its rules in its own folder.
import type { AccountEntry, AccountsView } from "../service/records/accounts";
import type { BootSnapshot, Config } from "../service/types";
import type { PageId, PageMap, SheetId, ShortcutKey } from "./nav";

export type GuideStep = "language" | "account" | "link";

export type ToastKind = "info" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

/** What the whole frame and several features read: pages, sheets, settings, accounts, messages. */
export interface AppState {
  page: PageId;
  shownPage: PageId;
  config: Config;
  accounts: AccountsView;
  accountsOpen: boolean;
  sheet: SheetId | null;
  guide: GuideStep | null;
  toasts: Toast[];
  gameRoot: string;
  studio: boolean;
}

export type Change = (state: AppState) => AppState;

/** The guide opens by itself only on a first start: not welcomed and no account yet. */
export function initialGuide(config: Config, accounts: AccountsView, still: boolean): GuideStep | null {
  return !still && !config.welcomed && accounts.accounts.length === 0 ? "language" : null;
}

/** The start state; `page` is a declared page the preview switch asks for, "home" without one. */
export function initialState(boot: BootSnapshot, options: { still: boolean; page?: PageId | undefined }): AppState {
  const page = options.page ?? "home";
  return settle({
    page,
    shownPage: page,
    config: boot.config,
    accounts: boot.accounts,
    accountsOpen: false,
    sheet: null,
    guide: initialGuide(boot.config, boot.accounts, options.still),
    toasts: [],
    gameRoot: boot.gameRoot,
    studio: false,
  });
}

/** Holds after every change: a guide step with no sheet open shows the guide. */
export function settle<S extends AppState>(state: S): S {
  return state.guide !== null && state.sheet === null ? { ...state, sheet: "guide" } : state;
}

export function currentAccount(accounts: AccountsView): AccountEntry | null {
  return accounts.accounts.find((account) => account.name === accounts.current) ?? null;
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
export function closingSheet<S extends Pick<AppState, "sheet">>(sheet: SheetId): (state: S) => S {
  return (state) => (state.sheet === sheet ? { ...state, sheet: null } : state);
}

// Keyboard

export type KeyAction = { kind: "escape" } | { kind: "launch" } | { kind: "go"; page: PageId } | null;

export interface KeyPress extends ShortcutKey {
  repeat: boolean;
  isComposing: boolean;
  /** Whether the key was pressed in a field the user types into. */
  typing: boolean;
}

/** What a key press does, given the open sheet, the shown page, the guide, the wardrobe and the page keys. */
export function keyAction(
  press: KeyPress,
  state: Pick<AppState, "sheet" | "page" | "guide" | "studio">,
  pages: Pick<PageMap, "shortcutPage">,
): KeyAction {
  if (press.isComposing) return null;
  if (press.key === "Escape") return { kind: "escape" };
  if (state.sheet !== null || press.repeat) return null;
  if (press.key === "Enter" && press.ctrlKey && !press.altKey && !press.shiftKey && !press.metaKey) {
    return state.page === "home" && !state.studio && state.guide === null ? { kind: "launch" } : null;
  }
  if (press.typing) return null;
  const page = pages.shortcutPage(press);
  return page === null ? null : { kind: "go", page };
}
