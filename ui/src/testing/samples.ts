import type { PackEntry } from "../service/records/content";
import type { UpdateCheck } from "../service/records/support";
import type { BootSnapshot, Config } from "../service/types";

export function sampleConfig(changes: Partial<Config> = {}): Config {
  return {
    gameWindowTitle: "",
    memoryGb: 2,
    themeId: 0,
    glassStrength: 70,
    language: "",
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
    welcomed: false,
    ...changes,
  };
}

export function sampleBoot(changes: Partial<BootSnapshot> = {}): BootSnapshot {
  return {
    version: "2.0.9",
    launcherBuildChannel: "stable",
    platform: "linux-x64",
    config: sampleConfig({ memoryGb: 4, language: "en_us" }),
    gameRoot: "/home/player/.zorv/game",
    defaultRoot: "/home/player/.zorv/game",
    rootOverridden: false,
    accounts: {
      current: "Alex",
      accounts: [
        { name: "Alex", type: "MICROSOFT", state: "online", skin: null, head: null },
        { name: "Builder", type: "OFFLINE", state: "signedOut", skin: null, head: null },
      ],
      storageFailure: false,
    },
    launch: null,
    logs: [],
    session: null,
    ...changes,
  };
}

/** A ZIP pack of format 1 that is not enabled, with the changes given. */
export function samplePack(id: string, changes: Partial<PackEntry> = {}): PackEntry {
  return { id, description: "", format: 1, icon: null, folder: false, bytes: 3_145_728, enabled: null, ...changes };
}

/** A launcher update on offer: 2.1.0 on the stable channel, with an installer and tagged change lines. */
export function sampleUpdate(changes: Partial<UpdateCheck> = {}): UpdateCheck {
  return {
    latestVersion: "2.1.0",
    platform: "linux-x64",
    required: false,
    downloadUrl: "https://files.example.net/Zorv-2.1.0.AppImage",
    sha256: "a".repeat(64),
    size: 1000,
    changelog: ["[ADDED] Faster start", "[fixed]  Crash on exit", "Plain line"],
    installer: { url: "https://files.example.net/installer.AppImage", sha256: "a".repeat(64), size: 52_428_800 },
    currentVersion: "2.0.9",
    channel: "stable",
    currentChannel: "stable",
    installerSize: 52_428_800,
    ...changes,
  };
}
