import type { ShellBridge } from "./bridge";
import type {
  AccountsView,
  Announcement,
  AppError,
  BootSnapshot,
  CapesView,
  ChangelogEntry,
  CommunityStatus,
  Config,
  DirectoryMode,
  DirectoryPlan,
  InstalledConfig,
  InstalledPack,
  LaunchEvent,
  LocalProfile,
  MachineInfo,
  PackEntry,
  PackFiles,
  PageInfo,
  PickedSkin,
  PickedTracks,
  PlayHistory,
  SceneInfo,
  ServerEntry,
  ServerStatus,
  SessionSummary,
  Shot,
  SkinState,
  Tagged,
  Track,
  UpdateCheck,
  UpdateEvent,
} from "./types";

/** Handlers for the eight events the application state listens to for the page's lifetime. */
export interface EventHandlers {
  launch(event: LaunchEvent): void;
  accounts(view: AccountsView): void;
  repair(event: Tagged): void;
  directory(event: Tagged): void;
  update(event: UpdateEvent): void;
  closeBlocked(): void;
  sessionEnded(summary: SessionSummary): void;
  leaving(leaving: boolean): void;
}

export interface SkinChanges {
  name?: string | null;
  slim?: boolean | null;
}

/**
 * One method per command, plus the two event methods. Every promise rejects with the back end's
 * AppError or with the shell's refusal text.
 */
export interface Service {
  boot(): Promise<BootSnapshot>;
  pageReady(): Promise<null>;
  saveConfig(config: Config): Promise<Config>;
  setGameChannel(channel: string): Promise<string>;
  setLauncherChannel(channel: string): Promise<string>;
  resetSettings(): Promise<Config>;
  openUrl(url: string): Promise<null>;
  machine(): Promise<MachineInfo>;
  ackSession(): Promise<null>;

  startCheck(): Promise<null>;
  startRepair(): Promise<null>;
  cancelRepair(): Promise<null>;
  pickDirectory(): Promise<string | null>;
  planDirectory(target: string | null): Promise<DirectoryPlan>;
  applyDirectory(mode: DirectoryMode, target: string): Promise<null>;
  cancelDirectory(): Promise<null>;
  openGameDir(): Promise<null>;

  loginMicrosoft(expected: string | null): Promise<AccountsView>;
  cancelLogin(): Promise<null>;
  pickSkin(): Promise<PickedSkin | null>;
  addOffline(name: string, skinPath: string | null): Promise<AccountsView>;
  switchAccount(name: string): Promise<AccountsView>;
  removeAccount(name: string): Promise<AccountsView>;

  /** Sends the page's current language with the server address. */
  startLaunch(server?: string | null): Promise<null>;
  prepareGame(): Promise<unknown>;
  cancelLaunch(): Promise<null>;
  playHistory(): Promise<PlayHistory>;

  capes(refresh: boolean): Promise<CapesView>;
  capeImage(key: string): Promise<string>;
  wearCape(key: string): Promise<CapesView>;
  uploadCape(account: string, name: string, pngBase64: string, requestId: string): Promise<CapesView>;
  renameCape(account: string, key: string, name: string, revision: number): Promise<CapesView>;
  deleteCape(account: string, key: string, revision: number): Promise<CapesView>;
  uploadAnimatedCape(
    account: string,
    key: string,
    pngBase64: string,
    frames: number,
    delays: number[],
    revision: number,
    requestId: string,
  ): Promise<CapesView>;
  downloadCape(account: string, key: string): Promise<boolean>;
  skinLibrary(): Promise<SkinState>;
  skinAdd(name: string, pngBase64: string, slim?: boolean | null): Promise<SkinState>;
  skinKeepOwn(): Promise<SkinState>;
  skinUpdate(id: string, changes: SkinChanges): Promise<SkinState>;
  skinRemove(id: string): Promise<SkinState>;
  skinWear(id: string): Promise<SkinState>;

  communityStatus(): Promise<CommunityStatus>;
  communityActivity(): Promise<unknown>;
  bindBegin(): Promise<{ state: string }>;
  bindCancel(): Promise<null>;
  bindSite(register: boolean): Promise<{ linked: boolean; accountHint?: string | null }>;
  bindSiteCancel(): Promise<null>;
  bindCodePreview(code: string): Promise<unknown>;
  bindCodeConfirm(): Promise<unknown>;
  unlinkOnSite(): Promise<{ unlinked: true }>;
  redeemPreview(code: string): Promise<unknown>;
  redeemCode(code: string, slot?: number | null): Promise<unknown>;
  onlineCount(): Promise<number>;
  announcements(language: string): Promise<{ items: Announcement[] }>;
  announcement(id: string, language: string): Promise<Announcement>;
  announcementImage(id: string, image: string): Promise<string>;

  configOptions(): Promise<unknown>;
  configLibrary(q: string, page: number, tag: string, version: string, sort: string): Promise<unknown>;
  configFavorites(q: string, page: number): Promise<unknown>;
  configBackups(q: string, page: number): Promise<unknown>;
  configFavorite(id: string, on: boolean): Promise<unknown>;
  localProfiles(): Promise<LocalProfile[]>;
  useProfile(id: string): Promise<LocalProfile[]>;
  /** Each call sends fresh random file and record ids. */
  installConfig(kind: string, id: string, title: string, activate: boolean): Promise<InstalledConfig>;
  serverList(): Promise<ServerEntry[]>;
  serverPing(address: string): Promise<ServerStatus>;
  serverAdd(name: string, address: string): Promise<ServerEntry[]>;
  serverRemove(address: string): Promise<ServerEntry[]>;
  serverReorder(addresses: string[]): Promise<ServerEntry[]>;
  packList(): Promise<PackEntry[]>;
  packFiles(pack: string | null, paths: string[]): Promise<PackFiles>;
  packUse(pack: string | null): Promise<PackEntry[]>;
  installPack(file: File): Promise<InstalledPack>;
  openPacksFolder(): Promise<null>;

  musicList(): Promise<Track[]>;
  musicCover(path: string): Promise<string>;
  /** An object URL of the song; the caller revokes it when the player lets go of it. */
  musicAudio(path: string): Promise<string>;
  musicAdd(file: File): Promise<Track>;
  musicPick(): Promise<PickedTracks | null>;
  musicRename(path: string, name: string): Promise<Track>;
  musicDelete(path: string): Promise<unknown>;
  musicFavorite(name: string, on: boolean): Promise<unknown>;
  musicFolder(): Promise<unknown>;
  musicDownload(url: string): Promise<null>;
  musicCancel(): Promise<null>;
  shotList(): Promise<Shot[]>;
  shotThumbnail(path: string): Promise<string>;
  shotFull(path: string): Promise<string>;
  shotReveal(path: string): Promise<unknown>;
  shotFolder(): Promise<unknown>;
  shotDelete(path: string): Promise<unknown>;
  backdropImage(): Promise<string | null>;
  backdropSet(path?: string | null): Promise<string | null>;
  backdropClear(): Promise<unknown>;
  homeScene(refresh: boolean): Promise<SceneInfo | null>;

  checkUpdate(): Promise<UpdateCheck | null>;
  startUpdate(): Promise<null>;
  cancelUpdate(): Promise<null>;
  changelog(): Promise<ChangelogEntry[]>;
  exportDiagnostics(page: PageInfo): Promise<string | null>;
  revealDiagnostics(): Promise<unknown>;
  openCrashReport(): Promise<unknown>;
  diagnostics(): Promise<string[]>;

  subscribe(handlers: EventHandlers): void;
  /** Returns a function that stops listening; it takes effect even if called before listening began. */
  onMusic(handler: (event: Tagged) => void): () => void;
}

export interface ServiceOptions {
  /** The page's current language code, sent with every launch. */
  language(): string;
  /** The web view's user agent; pictures take another route when it names Windows. */
  userAgent?: string;
  /** Fresh random UUIDs; crypto.randomUUID by default. */
  randomUUID?(): string;
}

/** The largest raw bodies the back end takes, and the key it refuses a larger one with. */
export const RAW_LIMITS = {
  install_pack: { limit: 1_073_741_824, tooLargeKey: "pack.tooLarge" },
  music_add: { limit: 314_572_800, tooLargeKey: "music.tooLarge" },
} as const;

/** The picture scheme in the form the shell uses on a web view that names Windows. */
const PICTURE_ORIGIN = "http://zorv.localhost";

export function audioType(path: string): string {
  const lower = path.toLowerCase();
  if (lower.endsWith(".wav")) return "audio/wav";
  if (lower.endsWith(".ogg")) return "audio/ogg";
  return "audio/mpeg";
}

/**
 * The "x-name" header value. A lone surrogate would make encodeURIComponent throw, so it is
 * replaced the way a UTF-8 encoder would replace it.
 */
export function encodeFileName(name: string): string {
  return encodeURIComponent(name.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD"));
}

export function pictureUrl(route: "thumb" | "shot" | "cover" | "backdrop", query: Record<string, string>): string {
  const parts = Object.entries(query).map(([key, value]) => `${key}=${encodeURIComponent(value)}`);
  return `${PICTURE_ORIGIN}/${route}?${parts.join("&")}`;
}

function tooLarge(code: string): AppError {
  return { code, detail: null };
}

// A shell may set its listening up asynchronously; accept a promise of the unlisten function too.
type Unlisten = (() => void) | PromiseLike<() => void>;

function stoppable(unlisten: Unlisten): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;
  if (typeof unlisten === "function") stop = unlisten;
  else
    void Promise.resolve(unlisten).then((fn) => {
      if (stopped) fn();
      else stop = fn;
    });
  return () => {
    if (stopped) return;
    stopped = true;
    stop?.();
  };
}

export function createService(bridge: ShellBridge, options: ServiceOptions): Service {
  const windows = (options.userAgent ?? navigator.userAgent).includes("Windows");
  const randomUUID = options.randomUUID ?? (() => crypto.randomUUID());

  // Replies are trusted to match the contract; the back end is the one that shapes them.
  const call = <T>(command: string, args: Record<string, unknown> = {}): Promise<T> =>
    bridge.invoke(command, args) as Promise<T>;

  const raw = <T>(command: keyof typeof RAW_LIMITS, file: File): Promise<T> => {
    // Refuse before the page hands a huge file to the transport; the back end checks again.
    const { limit, tooLargeKey } = RAW_LIMITS[command];
    if (file.size > limit) return Promise.reject(tooLarge(tooLargeKey));
    return bridge.invokeRaw(command, file, { "x-name": encodeFileName(file.name) }) as Promise<T>;
  };

  const onEvent = <T>(event: string, handler: (payload: T) => void) =>
    bridge.listen(event, (payload) => handler(payload as T));

  return {
    boot: () => call("boot"),
    pageReady: () => call("page_ready"),
    saveConfig: (config) => call("save_config", { config }),
    setGameChannel: (channel) => call("set_game_channel", { channel }),
    setLauncherChannel: (channel) => call("set_launcher_channel", { channel }),
    resetSettings: () => call("reset_settings"),
    openUrl: (url) => call("open_url", { url }),
    machine: () => call("machine"),
    ackSession: () => call("ack_session"),

    startCheck: () => call("start_check"),
    startRepair: () => call("start_repair"),
    cancelRepair: () => call("cancel_repair"),
    pickDirectory: () => call("pick_directory"),
    planDirectory: (target) => call("plan_directory", { target }),
    applyDirectory: (mode, target) => call("apply_directory", { mode, target }),
    cancelDirectory: () => call("cancel_directory"),
    openGameDir: () => call("open_game_dir"),

    loginMicrosoft: (expected) => call("login_microsoft", { expected }),
    cancelLogin: () => call("cancel_login"),
    pickSkin: () => call("pick_skin"),
    addOffline: (name, skinPath) => call("add_offline_account", { name, skinPath }),
    switchAccount: (name) => call("switch_account", { name }),
    removeAccount: (name) => call("remove_account", { name }),

    startLaunch: (server = null) => call("start_launch", { server, language: options.language() }),
    prepareGame: () => call("prepare_game"),
    cancelLaunch: () => call("cancel_launch"),
    playHistory: () => call("play_history"),

    capes: (refresh) => call("capes", { refresh }),
    capeImage: (key) => call("cape_image", { key }),
    wearCape: (key) => call("wear_cape", { key }),
    uploadCape: (account, name, pngBase64, requestId) =>
      call("upload_cape", { account, name, pngBase64, requestId }),
    renameCape: (account, key, name, revision) => call("rename_cape", { account, key, name, revision }),
    deleteCape: (account, key, revision) => call("delete_cape", { account, key, revision }),
    uploadAnimatedCape: (account, key, pngBase64, frames, delays, revision, requestId) =>
      call("upload_animated_cape", { account, key, pngBase64, frames, delays, revision, requestId }),
    downloadCape: (account, key) => call("download_cape", { account, key }),
    skinLibrary: () => call("skin_library"),
    skinAdd: (name, pngBase64, slim = null) => call("skin_add", { name, pngBase64, slim }),
    skinKeepOwn: () => call("skin_keep_own"),
    skinUpdate: (id, changes) =>
      call("skin_update", { id, name: changes.name ?? null, slim: changes.slim ?? null }),
    skinRemove: (id) => call("skin_remove", { id }),
    skinWear: (id) => call("skin_wear", { id }),

    communityStatus: () => call("community_status"),
    communityActivity: () => call("community_activity"),
    bindBegin: () => call("bind_begin"),
    bindCancel: () => call("bind_cancel"),
    bindSite: (register) => call("bind_site", { register }),
    bindSiteCancel: () => call("bind_site_cancel"),
    bindCodePreview: (code) => call("bind_code_preview", { code }),
    bindCodeConfirm: () => call("bind_code_confirm"),
    unlinkOnSite: () => call("unlink_site"),
    redeemPreview: (code) => call("redeem_preview", { code }),
    redeemCode: (code, slot = null) => call("redeem_code", { code, slot }),
    onlineCount: () => call("online_count"),
    announcements: (language) => call("announcements", { language }),
    announcement: (id, language) => call("announcement", { id, language }),
    announcementImage: (id, image) => call("announcement_image", { id, image }),

    configOptions: () => call("config_options"),
    configLibrary: (q, page, tag, version, sort) => call("config_library", { q, page, tag, version, sort }),
    configFavorites: (q, page) => call("config_favorites", { q, page }),
    configBackups: (q, page) => call("config_backups", { q, page }),
    configFavorite: (id, on) => call("config_favorite", { id, on }),
    localProfiles: () => call("local_profiles"),
    useProfile: (id) => call("use_profile", { id }),
    installConfig: (kind, id, title, activate) =>
      call("install_config", { kind, id, title, activate, fileId: randomUUID(), recordId: randomUUID() }),
    serverList: () => call("server_list"),
    serverPing: (address) => call("server_ping", { address }),
    serverAdd: (name, address) => call("server_add", { name, address }),
    serverRemove: (address) => call("server_remove", { address }),
    serverReorder: (addresses) => call("server_reorder", { addresses }),
    packList: () => call("pack_list"),
    packFiles: (pack, paths) => call("pack_files", { pack, paths }),
    packUse: (pack) => call("pack_use", { pack }),
    installPack: (file) => raw("install_pack", file),
    openPacksFolder: () => call("open_packs_folder"),

    musicList: () => call("music_list"),
    musicCover: (path) =>
      windows ? Promise.resolve(pictureUrl("cover", { path })) : call("music_cover", { path }),
    musicAudio: async (path) => {
      const bytes = await bridge.invokeBytes("music_audio", { path });
      return URL.createObjectURL(new Blob([bytes], { type: audioType(path) }));
    },
    musicAdd: (file) => raw("music_add", file),
    musicPick: () => call("music_pick"),
    musicRename: (path, name) => call("music_rename", { path, name }),
    musicDelete: (path) => call("music_delete", { path }),
    musicFavorite: (name, on) => call("music_favorite", { name, on }),
    musicFolder: () => call("music_folder"),
    musicDownload: (url) => call("music_download", { url }),
    musicCancel: () => call("music_cancel"),
    shotList: () => call("shot_list"),
    shotThumbnail: (path) =>
      windows ? Promise.resolve(pictureUrl("thumb", { path })) : call("shot_thumbnail", { path }),
    shotFull: (path) => (windows ? Promise.resolve(pictureUrl("shot", { path })) : call("shot_full", { path })),
    shotReveal: (path) => call("shot_reveal", { path }),
    shotFolder: () => call("shot_folder"),
    shotDelete: (path) => call("shot_delete", { path }),
    backdropImage: async () => {
      if (!windows) return call<string | null>("backdrop_image");
      const version = await call<number | null>("backdrop_version");
      return version === null ? null : pictureUrl("backdrop", { v: String(version) });
    },
    backdropSet: async (path = null) => {
      if (!windows) return call<string | null>("backdrop_set", { path });
      const version = await call<number | null>("backdrop_place", { path });
      return version === null ? null : pictureUrl("backdrop", { v: String(version) });
    },
    backdropClear: () => call("backdrop_clear"),
    homeScene: (refresh) => call("home_scene", { refresh }),

    checkUpdate: () => call("check_update"),
    startUpdate: () => call("start_update"),
    cancelUpdate: () => call("cancel_update"),
    changelog: () => call("changelog"),
    exportDiagnostics: (page) => call("export_diagnostics", { page }),
    revealDiagnostics: () => call("reveal_diagnostics"),
    openCrashReport: () => call("open_crash_report"),
    diagnostics: () => call("repair_diagnostics"),

    subscribe: (handlers) => {
      onEvent<LaunchEvent>("launch-event", (event) => handlers.launch(event));
      onEvent<AccountsView>("accounts-changed", (view) => handlers.accounts(view));
      onEvent<Tagged>("repair-event", (event) => handlers.repair(event));
      onEvent<Tagged>("directory-event", (event) => handlers.directory(event));
      onEvent<UpdateEvent>("update-event", (event) => handlers.update(event));
      onEvent<SessionSummary>("session-ended", (summary) => handlers.sessionEnded(summary));
      onEvent<boolean>("window-leaving", (leaving) => handlers.leaving(leaving));
      bridge.listen("close-blocked", () => handlers.closeBlocked());
    },
    onMusic: (handler) => {
      let stopped = false;
      const stop = stoppable(
        onEvent<Tagged>("music-event", (event) => {
          if (!stopped) handler(event);
        }),
      );
      return () => {
        stopped = true;
        stop();
      };
    },
  };
}
