import type { EventHandlers, Service } from "../service/service";
import type { ShellWindowControls } from "../service/shellWindow";
import type { AccountEntry } from "../service/records/accounts";
import type { BootSnapshot, Config, LanguageCode } from "../service/types";
import { applyAppearance } from "../themes/themes";
import { errorText } from "../texts/errors";
import { effectiveLanguage, languageTag } from "../texts/languages";
import { makeTranslator, type Translate } from "../texts/translate";
import type { Assets } from "../widgets/assets/assets";
import { framePacer } from "../widgets/motion/framePacer";
import { animate } from "../widgets/motion/motion";
import {
  initialState,
  keyAction,
  settle,
  withSheet,
  withToast,
  withoutToast,
  type AppState,
  type Change,
  type GuideStep,
  type ToastKind,
} from "./logic";
import { isTextInput, pageMap, type PageId, type SheetId } from "./nav";
import type { PortName, Ports, SignalName, Signals } from "./ports";
import { createSettingsSaver } from "./settingsSaver";
import type { Feature, FrameHost, PreviewStart, Slice, SliceParts } from "./slice";
import { createStore } from "./store";
import { NO_SWITCHES } from "./switches";

export const TOAST_MS = 4_600;
export const PAGE_LEAVE_MS = 110;
export const PAGE_SWITCH_MS = 100;
export const SHEET_OPEN_CLASS_MS = 260;

export interface AppControllerOptions {
  service: Service;
  shell: ShellWindowControls;
  boot: BootSnapshot;
  assets: Assets;
  /** Whether animations run (off with "still" or reduced motion at load). */
  motion: boolean;
  /** The preview switch "still": no automatic sheets and no frame-rate watch. */
  still: boolean;
  /** Every feature of the page; their slices start in this order. */
  features: readonly Feature[];
  /** The page's web storage, or null where there is none. */
  storage?: Storage | null;
  scope?: Window;
  /** Told the page's language whenever it changes; the service sends it with every launch. */
  languageChanged?(code: LanguageCode): void;
  preview?: PreviewStart;
}

function hasCode(error: unknown, code: string): boolean {
  return typeof error === "object" && error !== null && (error as { code?: unknown }).code === code;
}

type AnyHandler = (...args: unknown[]) => void;

/** One handler per followed event that passes it to every slice that follows it, in the slices' order. */
function composeHandlers(all: readonly EventHandlers[]): EventHandlers {
  const composed: Record<string, AnyHandler> = {};
  for (const name of new Set(all.flatMap((handlers) => Object.keys(handlers)))) {
    const followers = all.flatMap((handlers) => (handlers as Record<string, AnyHandler | undefined>)[name] ?? []);
    composed[name] = (...args) => followers.forEach((handler) => handler(...args));
  }
  return composed as EventHandlers;
}

/**
 * The page's state and its operations, independent of React: the frame (pages, sheets, toasts,
 * settings, the keyboard, the window) composed with the slices of the features. AppProvider
 * renders from its store, and tests drive it directly.
 */
export function createAppController(options: AppControllerOptions) {
  const { service: raw, shell, boot, motion, still } = options;
  const scope = options.scope ?? window;
  const document = scope.document;
  const root = document.documentElement;
  const storage = options.storage === undefined ? safeLocalStorage(scope) : options.storage;

  const switches = options.preview?.switches ?? NO_SWITCHES;
  const start = { boot, still, switches };
  const layout = pageMap(options.features);
  const slices = options.features.flatMap((feature) => (feature.slice ? [feature.slice] : []));
  const records: Record<string, unknown> = {};
  for (const slice of slices) {
    if (Object.hasOwn(records, slice.key)) throw new Error(`two slices under the key ${slice.key}`);
    if (slice.initial) records[slice.key] = slice.initial(start);
  }
  const state = createStore<AppState>({
    ...initialState(boot, { still, page: switches.page !== null && layout.isPage(switches.page) ? switches.page : undefined }),
    accountsOpen: switches.acc,
    ...records,
  });

  const get = () => state.get();
  const change = (next: Change) => state.set(settle(next(state.get())));

  const translators = new Map<LanguageCode, Translate>();
  const translatorFor = (code: LanguageCode): Translate => {
    let translator = translators.get(code);
    if (!translator) {
      translator = makeTranslator(code);
      translators.set(code, translator);
    }
    return translator;
  };
  const language = (): LanguageCode => effectiveLanguage(get().config.language);
  /** Always in the current language; components take translatorFor(language) so they follow it. */
  const t: Translate = (key, ...args) => translatorFor(language())(key, ...args);

  // Settings

  const saver = createSettingsSaver({
    current: () => get().config,
    save: (config) => raw.saveConfig(config),
    failed: (error) => showError(error),
  });

  const patchConfig = (changes: Partial<Config>) => {
    change((s) => ({ ...s, config: { ...s.config, ...changes } }));
    saver.schedule();
  };

  // Anything that reads the stored settings waits for the last change to be saved first.
  const service: Service = {
    ...raw,
    startLaunch: async (server) => {
      await saver.flush();
      return raw.startLaunch(server);
    },
    prepareGame: async () => {
      await saver.flush();
      return raw.prepareGame();
    },
    exportDiagnostics: async (page, title) => {
      await saver.flush();
      return raw.exportDiagnostics(page, title);
    },
  };

  // Messages

  let nextToastId = 1;
  const toastTimers = new Set<ReturnType<typeof setTimeout>>();
  const toast = (text: string, kind: ToastKind = "info") => {
    const id = nextToastId++;
    change(withToast({ id, kind, text }));
    const timer = setTimeout(() => {
      toastTimers.delete(timer);
      change(withoutToast(id));
    }, TOAST_MS);
    toastTimers.add(timer);
  };
  function showError(error: unknown) {
    // A cancellation the user asked for is no error.
    if (hasCode(error, "login.cancelled") || hasCode(error, "launch.cancelled")) return;
    toast(errorText(t, error), "error");
  }

  /** Opens an address in the desktop's browser; a refusal shows as an error toast. */
  const openUrl = (url: string): Promise<void> => service.openUrl(url).then(() => {}, showError);

  // Navigation

  let pendingSwitch: ReturnType<typeof setTimeout> | null = null;
  let leaving: Animation[] = [];
  const showPage = (page: PageId) => change((s) => ({ ...s, shownPage: page }));
  const go = (page: PageId) => {
    if (page === get().page) return;
    change((s) => ({ ...s, page }));
    if (pendingSwitch !== null) clearTimeout(pendingSwitch);
    pendingSwitch = null;
    leaving.forEach((animation) => animation.cancel());
    leaving = [];
    if (!motion) {
      showPage(page);
      return;
    }
    const view = document.querySelector(`.view[data-v="${get().shownPage}"]`);
    view?.querySelectorAll(".st").forEach((element) => {
      const glass = element.classList.contains("glass") || hasBackdropFilter(scope, element);
      const keyframes: Keyframe[] = glass
        ? [
            { opacity: 1, transform: "none" },
            { opacity: 0, transform: "translateY(-6px)" },
          ]
        : [
            { opacity: 1, transform: "none", filter: "blur(0)" },
            { opacity: 0, transform: "translateY(-6px)", filter: "blur(6px)" },
          ];
      const animation = animate(element, keyframes, { duration: PAGE_LEAVE_MS, easing: "ease-in", fill: "forwards" });
      if (animation) leaving.push(animation);
    });
    pendingSwitch = setTimeout(() => {
      pendingSwitch = null;
      leaving.forEach((animation) => animation.cancel());
      leaving = [];
      showPage(page);
    }, PAGE_SWITCH_MS);
  };

  // Sheets and the guide

  const parts: SliceParts<unknown>[] = [];

  // A sheet that opens by itself (an update, an announcement, a crash report) gives way to the
  // sheets the player asks for: offered while another sheet is open, it waits until no sheet is
  // open; shown when the player asks for another, it waits again until that one has closed. Each
  // opens only while it is still wanted.
  interface Offer {
    sheet: SheetId;
    wanted(): boolean;
  }
  let offers: Offer[] = [];
  let shownOffer: Offer | null = null;
  const openOffered = () => {
    while (get().sheet === null && offers.length > 0) {
      const [next, ...rest] = offers as [Offer, ...Offer[]];
      offers = rest;
      if (!next.wanted()) continue;
      shownOffer = next;
      change(withSheet(next.sheet));
    }
  };
  const offerSheet = (sheet: SheetId, wanted: () => boolean = () => true) => {
    if (get().sheet === sheet) return;
    offers = [...offers.filter((offer) => offer.sheet !== sheet), { sheet, wanted }];
    openOffered();
  };
  const openSheet = (sheet: SheetId) => {
    const shown = shownOffer;
    // Asked for now, it no longer waits to open by itself.
    offers = offers.filter((offer) => offer.sheet !== sheet);
    if (shown !== null && get().sheet === shown.sheet && sheet !== shown.sheet) offers = [shown, ...offers];
    shownOffer = null;
    change(withSheet(sheet));
  };
  const setGuide = (step: GuideStep | null) => change((s) => ({ ...s, guide: step }));
  const finishGuide = () => {
    setGuide(null);
    patchConfig({ welcomed: true });
  };
  const closeSheet = () => {
    const sheet = get().sheet;
    // A sheet stays while files move, a repair runs or an update is being applied, unless it has
    // nothing to do with that work (a notice, whose one button must close it).
    if (sheet === null || (!layout.closesWhileHeld(sheet) && parts.some((part) => part.holdsSheet?.() === true))) return;
    parts.forEach((part) => part.sheetClosing?.(sheet));
    if (sheet === "guide") finishGuide();
    change(withSheet(null));
  };

  // Ports and signals between the slices

  const ports = new Map<PortName, unknown>();
  const listeners = new Map<SignalName, Set<(...args: never) => void>>();
  const provide = <K extends PortName>(name: K, port: Ports[K]) => {
    if (ports.has(name)) throw new Error(`the port ${String(name)} has two providers`);
    ports.set(name, port);
  };
  const port = <K extends PortName>(name: K): Ports[K] => {
    if (!ports.has(name)) throw new Error(`no feature provides the port ${String(name)}`);
    return ports.get(name) as Ports[K];
  };
  const emit = <K extends SignalName>(name: K, ...args: Signals[K]) => {
    for (const listener of [...(listeners.get(name) ?? [])]) (listener as (...values: Signals[K]) => void)(...args);
  };
  const on = <K extends SignalName>(name: K, listener: (...args: Signals[K]) => void) => {
    const set = listeners.get(name) ?? new Set();
    listeners.set(name, set);
    set.add(listener);
    return () => void set.delete(listener);
  };

  // The document reflects the state for the style sheet.

  let sheetClassTimer: ReturnType<typeof setTimeout> | null = null;
  const reflect = (s: AppState, previous: AppState | null) => {
    root.dataset.page = s.page;
    root.dataset.acc = s.accountsOpen ? "1" : "0";
    root.dataset.studio = s.studio ? "1" : "0";
    root.lang = languageTag(language());
    applyAppearance(root, s.config, switches.tint);
    if (previous === null || previous.config.lowSpec !== s.config.lowSpec) framePacer.setLowSpec(s.config.lowSpec);
    if (previous?.config.language !== s.config.language) options.languageChanged?.(language());
    if (s.sheet !== null) {
      if (sheetClassTimer !== null) clearTimeout(sheetClassTimer);
      sheetClassTimer = null;
      root.classList.add("sheet-open");
    } else if (root.classList.contains("sheet-open") && sheetClassTimer === null) {
      if (!motion) root.classList.remove("sheet-open");
      else
        sheetClassTimer = setTimeout(() => {
          sheetClassTimer = null;
          if (get().sheet === null) root.classList.remove("sheet-open");
        }, SHEET_OPEN_CLASS_MS);
    }
  };
  let reflected: AppState | null = null;
  state.subscribe(() => {
    const s = get();
    reflect(s, reflected);
    reflected = s;
  });
  // Once no sheet is open, the next sheet that waits to open by itself opens.
  state.subscribe(() => {
    if (get().sheet !== null) return;
    shownOffer = null;
    openOffered();
  });

  // The slices

  const frame: FrameHost = {
    state,
    change,
    boot,
    assets: options.assets,
    service,
    motion,
    still,
    scope,
    storage,
    switches,
    preview: options.preview,
    layout,
    t,
    language,
    toast,
    showError,
    openUrl,
    go,
    openSheet,
    offerSheet,
    closeSheet,
    setGuide,
    patchConfig,
    flushSettings: () => saver.flush(),
    cancelSettings: () => saver.cancel(),
    emit,
    on,
    provide,
    port,
  };
  const sliceParts = new Map<string, SliceParts<unknown>>();
  for (const slice of slices) {
    const made = slice.start(frame);
    parts.push(made);
    sliceParts.set(slice.key, made);
  }

  // Events the frame itself follows.
  const handlers = composeHandlers([
    ...parts.flatMap((part) => (part.handlers ? [part.handlers] : [])),
    {
      // A refusal, not a success.
      closeBlocked: () => toast(t("window.closeBlocked"), "error"),
      sessionEnded: (summary) => scope.dispatchEvent(new CustomEvent("zorv-session", { detail: summary })),
      leaving(leavingNow: boolean) {
        root.toggleAttribute("data-leaving", leavingNow === true && motion);
        // The game watcher is about to destroy the window: nothing may still be waiting to be saved.
        if (leavingNow === true) void saver.flush();
      },
    },
  ]);

  // Keyboard

  const onKey = (event: KeyboardEvent) => {
    const action = keyAction(
      {
        ctrlKey: event.ctrlKey,
        altKey: event.altKey,
        metaKey: event.metaKey,
        shiftKey: event.shiftKey,
        key: event.key,
        code: event.code,
        repeat: event.repeat,
        isComposing: event.isComposing,
        typing: isTextInput(event),
      },
      get(),
      layout,
    );
    if (action === null) return;
    if (action.kind === "escape") {
      // Escape closes what is open, which gives the focus back (modal.ts); it never drops the focus
      // to the body, as a sheet that cannot be closed would otherwise have it.
      if (get().sheet !== null) closeSheet();
      else parts.some((part) => part.shortcut?.(action) === true);
      return;
    }
    event.preventDefault();
    if (action.kind === "launch") {
      parts.some((part) => part.shortcut?.(action) === true);
      return;
    }
    parts.forEach((part) => part.shortcut?.(action));
    go(action.page);
  };

  /** The states the preview switch "modal" asks for at start. */
  const startPreview = () => {
    const modal = switches.modal;
    if (modal === null || parts.some((part) => part.preview?.(modal) === true)) return;
    if (modal === "guide") setGuide("language");
    else if (layout.isSheet(modal)) openSheet(modal);
  };

  let mounted: (() => void) | null = null;

  /** Starts listening and asks the back end for what the page shows after its first paint. */
  const mount = () => {
    if (mounted) return mounted;
    raw.subscribe(handlers);
    raw.pageReady().catch(() => {});
    const stops = parts.map((part) => part.mount?.() ?? (() => {}));
    const onHidden = () => {
      if (document.visibilityState === "hidden") void saver.flush();
    };
    const onPageHide = () => void saver.flush();
    scope.addEventListener("keydown", onKey);
    document.addEventListener("visibilitychange", onHidden);
    scope.addEventListener("pagehide", onPageHide);
    startPreview();
    mounted = () => {
      stops.forEach((stop) => stop());
      scope.removeEventListener("keydown", onKey);
      document.removeEventListener("visibilitychange", onHidden);
      scope.removeEventListener("pagehide", onPageHide);
      toastTimers.forEach((timer) => clearTimeout(timer));
      toastTimers.clear();
      if (pendingSwitch !== null) clearTimeout(pendingSwitch);
      if (sheetClassTimer !== null) clearTimeout(sheetClassTimer);
      saver.cancel();
    };
    return mounted;
  };

  reflect(get(), null);
  reflected = get();

  const windowControls = {
    minimize: async () => {
      await saver.flush();
      await shell.minimize();
    },
    toggleMaximize: () => shell.toggleMaximize(),
    /** The back end may refuse or hide instead; settings are saved either way. */
    close: async () => {
      await saver.flush();
      await shell.close();
    },
    startDragging: () => shell.startDragging(),
    isMaximized: () => shell.isMaximized(),
    onStateChanged: shell.onStateChanged,
  };

  return {
    state,
    service,
    /** The pages, sheets and shortcuts the features declare. */
    layout,
    assets: options.assets,
    boot,
    motion,
    still,
    switches,
    t,
    translatorFor,
    language,
    window: windowControls,
    mount,
    go,
    setLanguage: (code: LanguageCode) => patchConfig({ language: code }),
    setAction: (name: string) => patchConfig({ avatarAction: name }),
    patchConfig,
    flushSettings: () => saver.flush(),
    toggleAccounts: () => change((s) => ({ ...s, accountsOpen: !s.accountsOpen })),
    openSheet,
    closeSheet,
    setGuide,
    finishGuide,
    toast,
    showError,
    openUrl,
    skinOf: (account: AccountEntry | null) => account?.skin ?? options.assets.defaultSkin,
    headOf: (account: AccountEntry | null) => account?.head ?? options.assets.defaultHead,
    port,
    /** A slice's operations, found by its key. */
    slice<K extends string, S, Api>(definition: Slice<K, S, Api>): Api {
      const made = sliceParts.get(definition.key);
      if (made === undefined) throw new Error(`no slice under the key ${definition.key}`);
      return made.api as Api;
    },
    /** A slice's record in the page state. */
    record<K extends string, S, Api>(definition: Slice<K, S, Api>): S {
      return (get() as AppState & Record<K, S>)[definition.key];
    },
  };
}

export type AppController = ReturnType<typeof createAppController>;

function hasBackdropFilter(scope: Window, element: Element): boolean {
  const style = scope.getComputedStyle(element);
  const filter = style.backdropFilter || style.getPropertyValue("-webkit-backdrop-filter");
  return filter !== "" && filter !== "none";
}

function safeLocalStorage(scope: Window): Storage | null {
  try {
    return scope.localStorage;
  } catch {
    return null;
  }
}
