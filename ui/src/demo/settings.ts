// Start-up, settings and the small system calls.
import type { Service } from "../service/service";
import type { LogLine } from "../service/records/launch";
import type { BootSnapshot, Config } from "../service/types";
import type { DemoContext } from "./context";
import { RECOMMENDED_GB, launchAtStart, sampleSession } from "./launch";

export const DEMO_ROOT = "C:\\Users\\Player\\AppData\\Roaming\\.zorvclient";

/** The launcher's default settings, with the demo's memory, language and a finished guide. */
export function demoConfig(): Config {
  return {
    gameWindowTitle: "",
    memoryGb: 4,
    themeId: 0,
    glassStrength: 70,
    language: "zh_cn",
    gameRoot: "",
    gameChannel: "stable",
    launcherChannel: "stable",
    avatarAction: "idle",
    windowWidth: 0,
    windowHeight: 0,
    fullscreen: false,
    jvmArgs: "",
    sceneDaylight: true,
    backdropFootX: 0.625,
    backdropFootY: 0.78,
    lowSpec: false,
    capeAccent: false,
    siteScene: true,
    tunedGc: true,
    welcomed: true,
  };
}

export const BOOT_LOGS: LogLine[] = [
  { cls: "l-info", text: "INFO Zorv Launcher 2.0.0 (stable, windows-x64)" },
  { cls: "l-info", text: "INFO Launch identity: username=Alex, type=Microsoft" },
  { cls: "l-info", text: "INFO Checking game files" },
  { cls: "l-warn", text: "WARN Microsoft sign-in is unreachable; starting with the saved session" },
  { cls: "l-cmd", text: "CMD javaw.exe -Xmx4G -Xms4G -cp libraries\\* net.minecraft.client.main.Main --username Alex" },
  { cls: "l-info", text: "OUT [Client thread/INFO]: Setting user: Alex" },
  { cls: "l-info", text: "OUT [Client thread/INFO]: LWJGL Version: 2.9.4" },
  { cls: "l-err", text: "ERR [Sound Library Loader/WARN]: Sound device busy, retrying" },
  { cls: "l-err", text: "ERROR Game exited with code 0 after 41 seconds" },
];

export function settingsDemo(context: DemoContext) {
  const { state } = context;
  const boot = (): BootSnapshot => ({
    version: "2.0.0",
    launcherBuildChannel: "stable",
    platform: "windows-x64",
    config: state.config,
    gameRoot: state.gameRoot,
    defaultRoot: DEMO_ROOT,
    rootOverridden: false,
    accounts: state.accounts,
    launch: launchAtStart(context.switches.state),
    logs: BOOT_LOGS,
    session: sampleSession(context.switches.session === "crash"),
  });
  const channel = (value: string) => (value === "beta" ? "beta" : "stable");

  return {
    boot: () => context.reply(0, boot),
    pageReady: () => context.reply(0, null),
    saveConfig: (next) =>
      context.reply(0, () => {
        // The channels change only through their own commands, as in the launcher.
        state.config = { ...next, gameChannel: state.config.gameChannel, launcherChannel: state.config.launcherChannel };
        return state.config;
      }),
    setGameChannel: (value) =>
      context.reply(0, () => {
        state.config = { ...state.config, gameChannel: channel(value) };
        return state.config.gameChannel;
      }),
    setLauncherChannel: (value) =>
      context.reply(0, () => {
        state.config = { ...state.config, launcherChannel: channel(value) };
        return state.config.launcherChannel;
      }),
    resetSettings: () =>
      context.reply(0, () => {
        state.config = { ...state.config, gameWindowTitle: "", memoryGb: 2, themeId: 0, glassStrength: 70 };
        return state.config;
      }),
    openUrl: (url) =>
      context.reply(0, () => {
        // Only secure web addresses: a page may not hand the browser a script or file address.
        if (/^https:\/\//i.test(url)) window.open(url, "_blank", "noopener,noreferrer");
        return null;
      }),
    machine: () => context.reply(0, { totalMemory: 17_179_869_184, recommendedGb: RECOMMENDED_GB }),
    ackSession: () => context.reply(0, null),
  } satisfies Partial<Service>;
}
