// The service a plain browser gets: the page's start-up loads it as its own chunk only when the
// shell's bridge is absent, so it can never stand in for the back end inside the launcher. It keeps
// its settings and accounts in memory and answers everything else with nothing.
import type { Service } from "../service/service";
import type { AccountsView, AppError, BootSnapshot, CommunityStatus, Config } from "../service/types";
import type { Assets } from "../widgets/assets/assets";

const refuse = (code: string): Promise<never> => Promise.reject<never>({ code, detail: null } satisfies AppError);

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

export function createDemoService(assets: Pick<Assets, "defaultSkin" | "defaultHead">): Service {
  let config = demoConfig();
  let accounts: AccountsView = {
    current: "Alex",
    accounts: [
      { name: "Alex", type: "MICROSOFT", state: "online", skin: assets.defaultSkin, head: assets.defaultHead },
      { name: "Builder", type: "OFFLINE", state: "signedOut", skin: null, head: null },
    ],
    storageFailure: false,
  };
  const root = "C:\\Users\\Player\\AppData\\Roaming\\.zorvclient-qel";
  const boot = (): BootSnapshot => ({
    version: "2.0.0",
    launcherBuildChannel: "stable",
    platform: "windows-x64",
    config,
    gameRoot: root,
    defaultRoot: root,
    rootOverridden: false,
    accounts,
    launch: null,
    logs: [],
    session: null,
  });
  const nothing = () => Promise.resolve(null);
  const offline: CommunityStatus = { mode: "offline", capabilities: [], account: null, supporter: null };

  const service: Service = {
    boot: async () => boot(),
    pageReady: nothing,
    saveConfig: async (next) => {
      // The channels change only through their own commands, as in the launcher.
      config = { ...next, gameChannel: config.gameChannel, launcherChannel: config.launcherChannel };
      return config;
    },
    setGameChannel: async (channel) => {
      config = { ...config, gameChannel: channel === "beta" ? "beta" : "stable" };
      return config.gameChannel;
    },
    setLauncherChannel: async (channel) => {
      config = { ...config, launcherChannel: channel === "beta" ? "beta" : "stable" };
      return config.launcherChannel;
    },
    resetSettings: async () => {
      config = { ...config, gameWindowTitle: "", memoryGb: 2, themeId: 0, glassStrength: 70 };
      return config;
    },
    openUrl: async (url) => {
      if (url.startsWith("https://")) window.open(url, "_blank", "noopener");
      return null;
    },
    machine: async () => ({ totalMemory: 17_179_869_184, recommendedGb: 4 }),
    ackSession: nothing,

    startCheck: nothing,
    startRepair: () => refuse("repair.noPlan"),
    cancelRepair: nothing,
    pickDirectory: nothing,
    planDirectory: async (target) => ({ target: target ?? root, problem: null }),
    applyDirectory: nothing,
    cancelDirectory: nothing,
    openGameDir: nothing,

    loginMicrosoft: () => refuse("login.cancelled"),
    cancelLogin: nothing,
    pickSkin: nothing,
    addOffline: async (name) => {
      accounts = {
        ...accounts,
        current: name,
        accounts: [...accounts.accounts.filter((entry) => entry.name !== name), { name, type: "OFFLINE", state: "signedOut", skin: null, head: null }],
      };
      return accounts;
    },
    switchAccount: async (name) => {
      accounts = { ...accounts, current: name };
      return accounts;
    },
    removeAccount: async (name) => {
      const rest = accounts.accounts.filter((entry) => entry.name !== name);
      accounts = { ...accounts, accounts: rest, current: accounts.current === name ? (rest[0]?.name ?? null) : accounts.current };
      return accounts;
    },

    startLaunch: nothing,
    prepareGame: nothing,
    cancelLaunch: nothing,
    playHistory: nothing,

    capes: async () => ({}),
    capeImage: () => refuse("cape.gone"),
    wearCape: async () => ({}),
    uploadCape: async () => ({}),
    renameCape: async () => ({}),
    deleteCape: async () => ({}),
    uploadAnimatedCape: async () => ({}),
    downloadCape: async () => false,
    skinLibrary: async () => ({}),
    skinAdd: async () => ({}),
    skinKeepOwn: async () => ({}),
    skinUpdate: async () => ({}),
    skinRemove: async () => ({}),
    skinWear: async () => ({}),

    communityStatus: async () => offline,
    communityActivity: nothing,
    bindBegin: async () => ({ state: "unsupported" }),
    bindCancel: nothing,
    bindSite: async () => ({ linked: false, accountHint: null }),
    bindSiteCancel: nothing,
    bindCodePreview: () => refuse("community.offline"),
    bindCodeConfirm: () => refuse("community.offline"),
    unlinkOnSite: async () => ({ unlinked: true }),
    redeemPreview: () => refuse("community.offline"),
    redeemCode: () => refuse("community.offline"),
    onlineCount: async () => 0,
    announcements: async () => ({ items: [] }),
    announcement: (id) => Promise.resolve({ id }),
    announcementImage: () => refuse("community.offline"),

    configOptions: nothing,
    configLibrary: nothing,
    configFavorites: nothing,
    configBackups: nothing,
    configFavorite: nothing,
    localProfiles: async () => [],
    useProfile: async () => [],
    installConfig: async (_kind, _id, title) => ({ name: title, profiles: [] }),
    serverList: async () => [],
    serverPing: async () => ({}),
    serverAdd: async () => [],
    serverRemove: async () => [],
    serverReorder: async () => [],
    packList: async () => [],
    packFiles: async () => ({ game: null, files: [] }),
    packUse: async () => [],
    installPack: () => refuse("pack.invalid"),
    openPacksFolder: nothing,

    musicList: async () => [],
    musicCover: () => refuse("music.noCover"),
    musicAudio: () => refuse("music.gone"),
    musicAdd: () => refuse("music.notAudio"),
    musicPick: nothing,
    musicRename: () => refuse("music.gone"),
    musicDelete: nothing,
    musicFavorite: nothing,
    musicFolder: nothing,
    musicDownload: () => refuse("music.badLink"),
    musicCancel: nothing,
    shotList: async () => [],
    shotThumbnail: () => refuse("shot.gone"),
    shotFull: () => refuse("shot.gone"),
    shotReveal: nothing,
    shotFolder: nothing,
    shotDelete: nothing,
    backdropImage: nothing,
    backdropSet: nothing,
    backdropClear: nothing,
    homeScene: nothing,

    checkUpdate: nothing,
    startUpdate: nothing,
    cancelUpdate: nothing,
    changelog: async () => [],
    exportDiagnostics: nothing,
    revealDiagnostics: nothing,
    openCrashReport: nothing,
    diagnostics: async () => [],

    // Nothing runs in the background here, so no event ever comes.
    subscribe: () => {},
    onMusic: () => () => {},
  };
  return service;
}
