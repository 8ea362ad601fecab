import { useMemo } from "react";
import type { LaunchEvent } from "../../service/records/launch";
import type { Config } from "../../service/types";
import { currentAccount } from "../../state/logic";
import { useApp, useSlice } from "../../state/provider";
import { makeRateMeter } from "../../state/rate";
import { defineSlice } from "../../state/slice";
import { createStore, useStore, type Store } from "../../state/store";
import type { Rate } from "../../texts/format";
import { createDiagnosticsExport } from "./diagnostics";
import { launchStateKey, launchStatusView, type LaunchStatusView } from "./launchView";
import { clampMemory, windowSize, type LogEntry } from "./logic";
import { createLogStore } from "./logStore";
import type { LaunchPort } from "./port";
import { createSessionController } from "./session";

export { LOG_FLUSH_MS } from "./logStore";

/** The values that change many times a second; each re-renders only its own readers. */
export interface LaunchStores {
  logLines: Store<LogEntry[]>;
  currentLaunch: Store<LaunchEvent | null>;
  launchRate: Store<Rate | null>;
}

/** The launch record as of the last change of its coarse kind; progress within a kind is in the stores. */
export interface LaunchRecord {
  event: LaunchEvent | null;
  key: string;
}

/**
 * The launch and the game settings: starting, following and cancelling a launch with its log, the
 * last session with the crash sheet, and the settings the game page changes through the back end.
 */
export const launchSlice = defineSlice({
  key: "launch",
  initial: ({ boot }): LaunchRecord => ({ event: boot.launch, key: launchStateKey(boot.launch) }),
  create(host) {
    const { service, t, boot } = host;
    const root = host.scope.document.documentElement;
    const log = createLogStore(host.scope);
    log.append(boot.logs);
    const stores: LaunchStores = {
      logLines: log.lines,
      currentLaunch: createStore<LaunchEvent | null>(boot.launch),
      launchRate: createStore<Rate | null>(null),
    };

    const meter = makeRateMeter();
    const setLaunch = (event: LaunchEvent | null) => {
      stores.currentLaunch.set(event);
      const bytes =
        event !== null && (event.type === "download" || (event.type === "package" && event.stage === "download")) ? event : null;
      if (bytes !== null && typeof bytes.bytes === "number") {
        stores.launchRate.set(meter.add(bytes.bytes, typeof bytes.size === "number" ? bytes.size : null, host.scope.performance.now()));
      } else {
        meter.reset();
        stores.launchRate.set(null);
      }
      const key = launchStateKey(event);
      if (key !== host.get().launch.key) host.update((s) => ({ ...s, launch: { event, key } }));
    };
    const launchIdle = () => launchStatusView(stores.currentLaunch.get(), t).state === "idle";

    const startLaunch = async (server: string | null = null) => {
      if (!launchIdle()) return;
      if (currentAccount(host.get().accounts) === null) {
        host.openSheet("add");
        return;
      }
      if (host.port("update").required()) {
        host.showError({ code: "launch.required", detail: null });
        host.openSheet("update");
        return;
      }
      log.clear();
      setLaunch({ type: "check", done: 0, total: 0, file: "" });
      try {
        await service.startLaunch(server);
      } catch (error) {
        setLaunch(null);
        host.showError(error);
      }
    };
    const cancelLaunch = () => service.cancelLaunch().catch(host.showError);

    // The game settings page's calls. Numbers are held to the limits the launcher stores before
    // they reach the page's copy of the settings.
    const setWindowSize = (side: "width" | "height", value: number) => {
      const { config } = host.get();
      const size = windowSize(config, side, value);
      if (size.windowWidth !== config.windowWidth || size.windowHeight !== config.windowHeight) host.patchConfig(size);
    };
    const setMemory = (gb: number) => {
      const memoryGb = clampMemory(gb);
      if (memoryGb !== host.get().config.memoryGb) host.patchConfig({ memoryGb });
    };
    const resetSettings = async () => {
      host.cancelSettings();
      try {
        const config = await service.resetSettings();
        host.change((s) => ({ ...s, config }));
        host.toast(t("game.settingsReset"));
      } catch (error) {
        host.showError(error);
      }
    };
    const setGameChannel = async (channel: string) => {
      const stored = await service.setGameChannel(channel);
      host.change((s) => ({ ...s, config: { ...s.config, gameChannel: stored as Config["gameChannel"] } }));
      host.emit("gameFilesChanged");
    };

    const session = createSessionController({ service, host, session: boot.session, scope: host.scope });

    // The crash sheet's fixes.
    const fixMemory = (gb: number) => {
      const memoryGb = clampMemory(gb);
      setMemory(memoryGb);
      host.closeSheet();
      host.toast(t("crash.memorySet", memoryGb));
    };
    const fixFiles = () => host.port("repair").startCheck();
    const openCrashReport = () => service.openCrashReport().catch(host.showError);

    const diagnostics = createDiagnosticsExport({
      service,
      scope: host.scope,
      dialogTitle: () => t("dialog.diagnostics"),
      saved: () => host.toast(t("diag.saved")),
      showError: host.showError,
    });

    // The dock's state is on the document for the style sheet.
    const reflectDock = () => {
      root.dataset.dock = launchStatusView(host.get().launch.event, t).state;
    };
    reflectDock();
    host.state.subscribe(reflectDock);

    const port: LaunchPort = {
      idle: launchIdle,
      current: stores.currentLaunch,
      describe: launchStatusView,
      start: startLaunch,
      history: { get: () => session.state.get().history, subscribe: (listener) => session.state.subscribe(listener) },
    };
    host.provide("launch", port);

    return {
      api: {
        stores,
        startLaunch,
        cancelLaunch,
        setWindowSize,
        setMemory,
        resetSettings,
        setGameChannel,
        session,
        fixMemory,
        fixFiles,
        openCrashReport,
        diagnostics,
        /** A screenshot of the last session, small, for its card. */
        shotThumbnail: (path: string) => service.shotThumbnail(path),
      },
      handlers: {
        launch(event) {
          if (event.type === "log") {
            log.push({ cls: event.cls, text: event.text });
            return;
          }
          if (event.type === "failed" && event.code === "launch.cancelled") setLaunch(null);
          else setLaunch(event);
        },
      },
      mount() {
        const stopSession = session.mount();
        return () => {
          stopSession();
          log.stop();
        };
      },
      preview(modal) {
        const crash = host.preview?.crash;
        if (modal !== "crash" || crash === undefined) return false;
        // The sheet opens by itself for a crashed session, as after a real crash.
        session.setSession(crash);
        return true;
      },
      shortcut(action) {
        if (action.kind !== "launch") return false;
        void startLaunch(null);
        return true;
      },
    };
  },
});

export function useLaunch() {
  const { record, api } = useSlice(launchSlice);
  return { launch: record, ...api };
}

/** The launch status of every launch record, with the download's rate. */
export function useLaunchView(): LaunchStatusView & { rate: Rate | null } {
  const { t } = useApp();
  const { stores } = useLaunch();
  const event = useStore(stores.currentLaunch);
  const rate = useStore(stores.launchRate);
  return useMemo(() => ({ ...launchStatusView(event, t), rate }), [event, rate, t]);
}
