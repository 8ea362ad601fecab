import { flushSync } from "react-dom";
import type { Service } from "../service/service";
import type { ShellWindowControls } from "../service/shellWindow";
import type {
  AccountEntry,
  AccountsView,
  BootSnapshot,
  Config,
  DirectoryMode,
  DirectoryPlan,
  LanguageCode,
  LaunchEvent,
  UpdateEvent,
} from "../service/types";
import { changeTintWith } from "../themes/pixelSwap";
import { applyAppearance, currentTheme, themeIndex, type ThemeName } from "../themes/themes";
import { errorText } from "../texts/errors";
import { effectiveLanguage, languageTag } from "../texts/languages";
import { makeTranslator, type Translate } from "../texts/translate";
import type { Assets } from "../widgets/assets/assets";
import { framePacer } from "../widgets/motion/framePacer";
import { animate } from "../widgets/motion/motion";
import { watchFrameRate } from "../widgets/motion/watchFrameRate";
import { createCapesController, type CapesHost } from "./capes/controller";
import { launchStateKey, launchStatusView } from "./launchView";
import {
  INITIAL_REPAIR,
  appendLogLines,
  canCloseSheet,
  checkRefused,
  checkStarted,
  currentAccount,
  directoryEvent,
  initialState,
  isUpdating,
  keyAction,
  repairEvent,
  repairRefused,
  repairStarted,
  settle,
  signInFailed,
  signedIn,
  updateEvent,
  withSheet,
  withToast,
  withoutToast,
  type AppState,
  type Change,
  type GuideStep,
  type LogEntry,
  type ToastKind,
} from "./logic";
import { isSheetId, isTextInput, type PageId, type SheetId } from "./nav";
import { makeRateMeter } from "./rate";
import { createSettingsSaver } from "./settingsSaver";
import { readStorage, writeStorage } from "./storage";
import { createStore, type Store } from "./store";
import { NO_SWITCHES, type PreviewSwitches } from "./switches";
import type { Rate } from "../texts/format";

export const TOAST_MS = 4_600;
export const LOG_FLUSH_MS = 100;
export const PAGE_LEAVE_MS = 110;
export const PAGE_SWITCH_MS = 100;
export const SHEET_OPEN_CLASS_MS = 260;
export const LOW_SPEC_SUGGESTED = "zorv.lowSpecSuggested";

/** The values that change many times a second; each re-renders only its own readers. */
export interface LaunchStores {
  logLines: Store<LogEntry[]>;
  currentLaunch: Store<LaunchEvent | null>;
  launchRate: Store<Rate | null>;
  updateProgress: Store<Extract<UpdateEvent, { type: "progress" }> | null>;
  updateRate: Store<Rate | null>;
}

/** The preview switches at start, with the samples their sheets show (outside the launcher only). */
export interface PreviewStart {
  switches: PreviewSwitches;
  /** A checked report for the repair sheets. */
  check?: unknown;
  /** A folder plan for the folder-change sheet. */
  plan?: DirectoryPlan;
}

export interface AppControllerOptions {
  service: Service;
  shell: ShellWindowControls;
  boot: BootSnapshot;
  assets: Assets;
  /** Whether animations run (off with "still" or reduced motion at load). */
  motion: boolean;
  /** The preview switch "still": no automatic sheets and no frame-rate watch. */
  still: boolean;
  /** The page's web storage, or null where there is none. */
  storage?: Storage | null;
  scope?: Window;
  /** Told the page's language whenever it changes; the service sends it with every launch. */
  languageChanged?(code: LanguageCode): void;
  /** The slow-drawing watch; tests give their own. */
  watchFrames?: typeof watchFrameRate;
  preview?: PreviewStart;
  /** Seams of the cape state for tests. */
  capes?: Partial<Pick<CapesHost, "now" | "randomUUID" | "prepare" | "celebrate" | "readAccent" | "applyAccent">>;
}

function hasCode(error: unknown, code: string): boolean {
  return typeof error === "object" && error !== null && (error as { code?: unknown }).code === code;
}

/**
 * The page's central state and its operations, independent of React: AppProvider renders from its
 * store, and tests drive it directly.
 */
export function createAppController(options: AppControllerOptions) {
  const { service: raw, shell, boot, motion, still } = options;
  const scope = options.scope ?? window;
  const document = scope.document;
  const root = document.documentElement;
  const storage = options.storage === undefined ? safeLocalStorage(scope) : options.storage;

  const switches = options.preview?.switches ?? NO_SWITCHES;
  const state = createStore<AppState>({
    ...initialState(boot, { still, page: switches.page ?? undefined }),
    accountsOpen: switches.acc,
  });
  const stores: LaunchStores = {
    logLines: createStore<LogEntry[]>([]),
    currentLaunch: createStore<LaunchEvent | null>(boot.launch),
    launchRate: createStore<Rate | null>(null),
    updateProgress: createStore<Extract<UpdateEvent, { type: "progress" }> | null>(null),
    updateRate: createStore<Rate | null>(null),
  };
  let nextLogId = 1;
  stores.logLines.set(appendLogLines([], boot.logs, nextLogId));
  nextLogId += boot.logs.length;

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
    exportDiagnostics: async (page) => {
      await saver.flush();
      return raw.exportDiagnostics(page);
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

  const openSheet = (sheet: SheetId) => change(withSheet(sheet));
  const setGuide = (step: GuideStep | null) => change((s) => ({ ...s, guide: step }));
  const finishGuide = () => {
    setGuide(null);
    patchConfig({ welcomed: true });
  };
  const cancelLogin = () => raw.cancelLogin().catch(showError);
  const closeSheet = () => {
    const s = get();
    if (s.sheet === null || !canCloseSheet(s)) return;
    if (s.sheet === "ms") void cancelLogin();
    if (s.sheet === "guide") finishGuide();
    change(withSheet(null));
  };

  // Launcher updates: only the answer of the latest check counts.

  let updateGeneration = 0;
  const runUpdateCheck = async (generation: number, announceNone: boolean, openSheetOnUpdate: boolean) => {
    const found = await raw.checkUpdate();
    if (generation !== updateGeneration) return;
    change((s) => ({ ...s, update: found }));
    if (found !== null) {
      if (openSheetOnUpdate && get().sheet === null) openSheet("update");
    } else if (announceNone) {
      toast(t("update.noChannelUpdate"));
    }
  };
  const setGameChannel = async (channel: string) => {
    const stored = await raw.setGameChannel(channel);
    change((s) => ({ ...s, config: { ...s.config, gameChannel: stored as Config["gameChannel"] }, repair: INITIAL_REPAIR }));
  };
  const setLauncherChannel = async (channel: string) => {
    const generation = ++updateGeneration;
    const stored = await raw.setLauncherChannel(channel);
    change((s) => ({ ...s, config: { ...s.config, launcherChannel: stored as Config["launcherChannel"] }, update: null }));
    await runUpdateCheck(generation, true, true);
  };
  const checkLauncherUpdate = async () => {
    const generation = ++updateGeneration;
    change((s) => ({ ...s, update: null }));
    await runUpdateCheck(generation, true, true);
  };
  /** On the beta channel the offer depends on the account, so a new account asks again. */
  const recheckForAccount = () => {
    const generation = ++updateGeneration;
    change((s) => ({
      ...s,
      update: null,
      sheet: s.sheet === "update" && !isUpdating(s.updateRun) ? null : s.sheet,
    }));
    const account = get().accounts.current;
    runUpdateCheck(generation, false, !still).catch((error: unknown) => {
      if (generation === updateGeneration && account !== null && get().accounts.current === account) showError(error);
    });
  };
  const startUpdate = async () => {
    change((s) => ({ ...s, updateRun: { phase: "downloading", percent: 0 } }));
    try {
      await raw.startUpdate();
    } catch (error) {
      change((s) => ({ ...s, updateRun: { phase: "failed", message: errorText(t, error) } }));
    }
  };
  const resetSettings = async () => {
    saver.cancel();
    try {
      const config = await raw.resetSettings();
      change((s) => ({ ...s, config }));
      toast(t("game.settingsReset"));
    } catch (error) {
      showError(error);
    }
  };

  // Accounts

  const setAccounts = (view: AccountsView) => {
    const before = get().accounts.current;
    change((s) => ({ ...s, accounts: view }));
    if (view.storageFailure) showError({ code: "account.storageFailure", detail: null });
    if (view.current !== before) accountChanged();
  };
  const accountChanged = () => {
    const s = get();
    if (s.config.launcherChannel === "beta") recheckForAccount();
    // The wardrobe and the capes belong to an account; without one the wardrobe closes.
    capes.accountChanged();
  };
  const switchAccount = async (name: string) => {
    try {
      setAccounts(await raw.switchAccount(name));
      change((s) => ({ ...s, accountsOpen: false }));
      toast(t("account.switched", name));
    } catch (error) {
      showError(error);
    }
  };
  const removeAccount = async (name: string) => {
    try {
      setAccounts(await raw.removeAccount(name));
      toast(t("account.removed", name));
      return true;
    } catch (error) {
      showError(error);
      return false;
    }
  };
  const addOffline = async (name: string, skinPath: string | null) => {
    try {
      setAccounts(await raw.addOffline(name, skinPath));
      change((s) => ({ ...s, accountsOpen: false, sheet: null }));
      return true;
    } catch (error) {
      showError(error);
      return false;
    }
  };
  const loginMicrosoft = async (expected: string | null) => {
    change((s) => ({ ...s, loginTarget: expected, sheet: "ms" }));
    try {
      const view = await raw.loginMicrosoft(expected);
      const before = get().accounts.current;
      change(signedIn(view));
      if (view.storageFailure) showError({ code: "account.storageFailure", detail: null });
      if (view.current !== before) accountChanged();
      toast(t("ms.success", view.current ?? ""));
    } catch (error) {
      change(signInFailed);
      showError(error);
    }
  };

  // Launch

  const launchMeter = makeRateMeter();
  let logBuffer: { cls: string; text: string }[] = [];
  let logTimer: ReturnType<typeof setTimeout> | null = null;
  const flushLogs = () => {
    logTimer = null;
    const lines = logBuffer;
    logBuffer = [];
    stores.logLines.set(appendLogLines(stores.logLines.get(), lines, nextLogId));
    nextLogId += lines.length;
  };
  const clearLogs = () => {
    if (logTimer !== null) clearTimeout(logTimer);
    logTimer = null;
    logBuffer = [];
    stores.logLines.set([]);
  };
  const setLaunch = (event: LaunchEvent | null) => {
    stores.currentLaunch.set(event);
    const bytes =
      event !== null && (event.type === "download" || (event.type === "package" && event.stage === "download")) ? event : null;
    if (bytes !== null && typeof bytes.bytes === "number") {
      stores.launchRate.set(launchMeter.add(bytes.bytes, typeof bytes.size === "number" ? bytes.size : null, scope.performance.now()));
    } else {
      launchMeter.reset();
      stores.launchRate.set(null);
    }
    const key = launchStateKey(event);
    if (key !== get().launchKey) change((s) => ({ ...s, launch: event, launchKey: key }));
  };
  const launchIdle = () => launchStatusView(stores.currentLaunch.get(), t).state === "idle";
  const startLaunch = async (server: string | null = null) => {
    if (!launchIdle()) return;
    const s = get();
    if (currentAccount(s.accounts) === null) {
      openSheet("add");
      return;
    }
    if (s.update?.required === true) {
      showError({ code: "launch.required", detail: null });
      openSheet("update");
      return;
    }
    clearLogs();
    setLaunch({ type: "check", done: 0, total: 0, file: "" });
    try {
      await service.startLaunch(server);
    } catch (error) {
      setLaunch(null);
      showError(error);
    }
  };
  const cancelLaunch = () => raw.cancelLaunch().catch(showError);

  // Check, repair and the game folder

  const startCheck = async () => {
    change(checkStarted);
    try {
      await raw.startCheck();
    } catch {
      change(checkRefused);
    }
  };
  const startRepair = async () => {
    change(repairStarted);
    try {
      await raw.startRepair();
    } catch (error) {
      change(repairRefused(error));
    }
  };
  const cancelRepair = async () => {
    change((s) => ({ ...s, repair: { ...s.repair, cancelling: true } }));
    await raw.cancelRepair().catch(showError);
  };
  const planDirectory = async (target: string | null) => {
    try {
      const plan = await raw.planDirectory(target);
      if (plan.problem) {
        toast(t(`dir.problem.${plan.problem}`), "error");
        return;
      }
      change((s) => ({ ...s, directoryPlan: plan, directory: { phase: "idle" }, sheet: "dir" }));
    } catch (error) {
      showError(error);
    }
  };
  const pickDirectory = async () => {
    try {
      const folder = await raw.pickDirectory();
      if (folder !== null) await planDirectory(folder);
    } catch (error) {
      showError(error);
    }
  };
  const applyDirectory = async (mode: DirectoryMode) => {
    const plan = get().directoryPlan;
    if (plan === null) return;
    change((s) => ({ ...s, directory: { phase: "moving", label: "dir.stage.preparing", percent: null, cancelling: false } }));
    try {
      await raw.applyDirectory(mode, plan.target);
    } catch (error) {
      change((s) => ({ ...s, directory: { phase: "failed", message: errorText(t, error) } }));
    }
  };

  // The wardrobe and the capes

  const capes = createCapesController({
    ...options.capes,
    service: raw,
    account: () => get().accounts.current,
    launchIdle,
    t,
    toast,
    showError,
    studio: () => get().studio,
    setStudio: (open) => change((s) => (s.studio === open ? s : { ...s, studio: open })),
    closeAccounts: () => change((s) => (s.accountsOpen ? { ...s, accountsOpen: false } : s)),
    capeAccent: () => get().config.capeAccent,
  });
  const { openStudio, closeStudio } = capes.operations;

  // Changelog

  let changelogGeneration = 0;
  const reloadChangelog = async () => {
    const generation = ++changelogGeneration;
    change((s) => ({ ...s, changelog: { status: "loading" } }));
    try {
      const entries = await raw.changelog();
      if (generation === changelogGeneration) change((s) => ({ ...s, changelog: { status: "ready", entries } }));
    } catch {
      if (generation === changelogGeneration) change((s) => ({ ...s, changelog: { status: "failed" } }));
    }
  };

  // Appearance

  const changeTint = (name: ThemeName, x: number | null, y: number | null) =>
    changeTintWith(name, x, y, {
      motion,
      // The new theme must be in place in the very frame the pixels cover the page.
      apply: () => flushSync(() => patchConfig({ themeId: themeIndex(name) })),
    });

  // Events

  const updateMeter = makeRateMeter();
  const handlers = {
    launch(event: LaunchEvent) {
      if (event.type === "log") {
        logBuffer.push({ cls: event.cls, text: event.text });
        logTimer ??= setTimeout(flushLogs, LOG_FLUSH_MS);
        return;
      }
      if (event.type === "failed" && event.code === "launch.cancelled") setLaunch(null);
      else setLaunch(event);
    },
    accounts: setAccounts,
    repair: (event: Parameters<typeof repairEvent>[0]) => change(repairEvent(event)),
    directory(event: Parameters<typeof directoryEvent>[0]) {
      const outcome = directoryEvent(event, t);
      change(outcome.change);
      if (outcome.toast) toast(t(outcome.toast.key, ...outcome.toast.args));
    },
    update(event: UpdateEvent) {
      if (event.type === "progress") {
        stores.updateProgress.set(event);
        stores.updateRate.set(updateMeter.add(event.done, event.total, scope.performance.now()));
      } else {
        stores.updateProgress.set(null);
        updateMeter.reset();
        stores.updateRate.set(null);
      }
      change(updateEvent(event, t));
    },
    closeBlocked: () => toast(t("window.closeBlocked")),
    sessionEnded: (summary: unknown) => scope.dispatchEvent(new CustomEvent("zorv-session", { detail: summary })),
    leaving(leavingNow: boolean) {
      root.toggleAttribute("data-leaving", leavingNow === true && motion);
      // The game watcher is about to destroy the window: nothing may still be waiting to be saved.
      if (leavingNow === true) void saver.flush();
    },
  };

  // The document reflects the state for the style sheet.

  let sheetClassTimer: ReturnType<typeof setTimeout> | null = null;
  const reflect = (s: AppState, previous: AppState | null) => {
    root.dataset.page = s.page;
    root.dataset.acc = s.accountsOpen ? "1" : "0";
    root.dataset.studio = s.studio ? "1" : "0";
    root.dataset.dock = launchStatusView(s.launch, t).state;
    root.lang = languageTag(language());
    applyAppearance(root, s.config, switches.tint);
    if (previous === null || previous.config.lowSpec !== s.config.lowSpec) framePacer.setLowSpec(s.config.lowSpec);
    if (previous?.config.language !== s.config.language) options.languageChanged?.(language());
    if (previous?.config.capeAccent !== s.config.capeAccent) capes.refreshAccent();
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
    );
    if (action === null) return;
    if (action.kind === "escape") {
      const focused = document.activeElement;
      if (focused instanceof HTMLElement) focused.blur();
      if (get().sheet !== null) closeSheet();
      else capes.escape();
      return;
    }
    event.preventDefault();
    if (action.kind === "launch") {
      void startLaunch(null);
      return;
    }
    closeStudio();
    go(action.page);
  };

  /** The states the preview switches ask for at start. */
  const startPreview = () => {
    // The wardrobe opens as asked, whatever the launch or the account panel show.
    if (switches.studio && get().accounts.current !== null) change((s) => ({ ...s, studio: true }));
    const modal = switches.modal;
    if (modal === null) return;
    if (modal === "updating") {
      const total = 41_943_040;
      const progress = { type: "progress" as const, percent: 62, done: Math.round(total * 0.62), total };
      stores.updateProgress.set(progress);
      change((s) => ({ ...s, updateRun: { phase: "downloading", percent: 62 }, sheet: "update" }));
    } else if (modal === "guide") {
      setGuide("language");
    } else if (modal.startsWith("repair") && isSheetId(modal)) {
      change((s) => ({ ...s, repair: { ...INITIAL_REPAIR, phase: "checked", check: options.preview?.check ?? null }, sheet: modal }));
      raw.startCheck().catch(() => {});
    } else if (modal === "dir" && options.preview?.plan !== undefined) {
      const plan = options.preview.plan;
      change((s) => ({ ...s, directoryPlan: plan, directory: { phase: "idle" }, sheet: "dir" }));
    } else if (isSheetId(modal)) {
      openSheet(modal);
    }
  };

  let mounted: (() => void) | null = null;
  let markStarted = () => {};
  /** Resolves when the state listens to the back end; background reads wait for it. */
  const started = new Promise<void>((resolve) => (markStarted = resolve));

  /** Starts listening and asks the back end for what the page shows after its first paint. */
  const mount = () => {
    if (mounted) return mounted;
    raw.subscribe(handlers);
    raw.pageReady().catch(() => {});
    void reloadChangelog();
    const generation = ++updateGeneration;
    // A failed first check stays silent: the user asked for nothing.
    runUpdateCheck(generation, false, !still).catch(() => {});
    if (boot.accounts.storageFailure) showError({ code: "account.storageFailure", detail: null });

    let stopWatch = () => {};
    if (!still && readStorage(storage, LOW_SPEC_SUGGESTED) !== "1") {
      stopWatch = (options.watchFrames ?? watchFrameRate)((fps) => {
        if (get().config.lowSpec) return;
        writeStorage(storage, LOW_SPEC_SUGGESTED, "1");
        toast(t("lowspec.suggest", fps));
      }, scope);
    }
    const onHidden = () => {
      if (document.visibilityState === "hidden") void saver.flush();
    };
    const onPageHide = () => void saver.flush();
    const onFocus = () => capes.windowFocused();
    scope.addEventListener("keydown", onKey);
    scope.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onHidden);
    scope.addEventListener("pagehide", onPageHide);
    capes.accountChanged();
    startPreview();
    markStarted();
    mounted = () => {
      stopWatch();
      scope.removeEventListener("keydown", onKey);
      scope.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onHidden);
      scope.removeEventListener("pagehide", onPageHide);
      toastTimers.forEach((timer) => clearTimeout(timer));
      toastTimers.clear();
      if (pendingSwitch !== null) clearTimeout(pendingSwitch);
      if (logTimer !== null) clearTimeout(logTimer);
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
    stores,
    service,
    assets: options.assets,
    boot,
    motion,
    still,
    t,
    translatorFor,
    language,
    window: windowControls,
    mount,
    started,
    go,
    changeTint,
    setAction: (name: string) => patchConfig({ avatarAction: name }),
    setLanguage: (code: LanguageCode) => patchConfig({ language: code }),
    tint: (): ThemeName => currentTheme(get().config.themeId, switches.tint),
    switches,
    capeController: capes,
    ...capes.operations,
    patchConfig,
    flushSettings: () => saver.flush(),
    setGameChannel,
    setLauncherChannel,
    checkLauncherUpdate,
    resetSettings,
    toggleAccounts: () => change((s) => ({ ...s, accountsOpen: !s.accountsOpen })),
    switchAccount,
    removeAccount,
    loginMicrosoft,
    cancelLogin,
    addOffline,
    setAccounts,
    openSheet,
    closeSheet,
    setGuide,
    finishGuide,
    startLaunch,
    cancelLaunch,
    toast,
    showError,
    reloadChangelog,
    startUpdate,
    startCheck,
    startRepair,
    cancelRepair,
    planDirectory,
    pickDirectory,
    applyDirectory,
    skinOf: (account: AccountEntry | null) => account?.skin ?? options.assets.defaultSkin,
    headOf: (account: AccountEntry | null) => account?.head ?? options.assets.defaultHead,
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
