import type { ShellBridge } from "./bridge";
import type { Command, EventName, EventPayloads, Reply } from "./commands";
import type { DirectoryMode } from "./records/game";
import type { AppError, Config, PageInfo } from "./types";

/** The name each event's handler takes in `EventHandlers`, as the contract names it. */
export const EVENT_HANDLERS = {
  "launch-event": "launch",
  "accounts-changed": "accounts",
  "repair-event": "repair",
  "directory-event": "directory",
  "update-event": "update",
  "session-ended": "sessionEnded",
  "window-leaving": "leaving",
  "close-blocked": "closeBlocked",
} as const satisfies { [E in Exclude<EventName, "music-event">]: string };

/** The events whose handlers take nothing. */
const WITHOUT_PAYLOAD: ReadonlySet<EventName> = new Set(["close-blocked"] satisfies { [E in EventName]: EventPayloads[E] extends null ? E : never }[EventName][]);

type FollowedEvent = keyof typeof EVENT_HANDLERS;

/**
 * Handlers for the events the page follows for its lifetime, by their handlers' names; the music
 * page follows "music-event" only while it is shown, through onMusic.
 */
export type EventHandlers = {
  [E in FollowedEvent as (typeof EVENT_HANDLERS)[E]]?: EventPayloads[E] extends null ? () => void : (payload: EventPayloads[E]) => void;
};

export interface SkinChanges {
  name?: string | null;
  slim?: boolean | null;
}

/** The promise of a command's reply, typed by the command's wire name. */
type Replied<C extends Command> = Promise<Reply<C>>;

/**
 * One method per command, plus the two event methods. Every promise rejects with the back end's
 * AppError or with the shell's refusal text.
 */
export interface Service {
  boot(): Replied<"boot">;
  pageReady(): Replied<"page_ready">;
  saveConfig(config: Config): Replied<"save_config">;
  setGameChannel(channel: string): Replied<"set_game_channel">;
  setLauncherChannel(channel: string): Replied<"set_launcher_channel">;
  resetSettings(): Replied<"reset_settings">;
  openUrl(url: string): Replied<"open_url">;
  machine(): Replied<"machine">;
  ackSession(): Replied<"ack_session">;

  startCheck(): Replied<"start_check">;
  startRepair(): Replied<"start_repair">;
  cancelRepair(): Replied<"cancel_repair">;
  /** The folder dialog, its window titled `title`. */
  pickDirectory(title: string): Replied<"pick_directory">;
  planDirectory(target: string | null): Replied<"plan_directory">;
  applyDirectory(mode: DirectoryMode, target: string): Replied<"apply_directory">;
  cancelDirectory(): Replied<"cancel_directory">;
  openGameDir(): Replied<"open_game_dir">;

  loginMicrosoft(expected: string | null): Replied<"login_microsoft">;
  cancelLogin(): Replied<"cancel_login">;
  pickSkin(title: string): Replied<"pick_skin">;
  addOffline(name: string, skinPath: string | null): Replied<"add_offline_account">;
  switchAccount(name: string): Replied<"switch_account">;
  removeAccount(name: string): Replied<"remove_account">;

  /** Sends the page's current language with the server address. */
  startLaunch(server?: string | null): Replied<"start_launch">;
  prepareGame(): Replied<"prepare_game">;
  cancelLaunch(): Replied<"cancel_launch">;
  playHistory(): Replied<"play_history">;

  capes(refresh: boolean): Replied<"capes">;
  capeImage(key: string): Replied<"cape_image">;
  wearCape(key: string): Replied<"wear_cape">;
  uploadCape(account: string, name: string, pngBase64: string, requestId: string): Replied<"upload_cape">;
  renameCape(account: string, key: string, name: string, revision: number): Replied<"rename_cape">;
  deleteCape(account: string, key: string, revision: number): Replied<"delete_cape">;
  uploadAnimatedCape(
    account: string,
    key: string,
    pngBase64: string,
    frames: number,
    delays: number[],
    revision: number,
    requestId: string,
  ): Replied<"upload_animated_cape">;
  downloadCape(account: string, key: string, title: string): Replied<"download_cape">;
  skinLibrary(): Replied<"skin_library">;
  skinAdd(name: string, pngBase64: string, slim?: boolean | null): Replied<"skin_add">;
  skinKeepOwn(): Replied<"skin_keep_own">;
  skinUpdate(id: string, changes: SkinChanges): Replied<"skin_update">;
  skinRemove(id: string): Replied<"skin_remove">;
  skinWear(id: string): Replied<"skin_wear">;

  communityStatus(): Replied<"community_status">;
  communityActivity(): Replied<"community_activity">;
  bindBegin(): Replied<"bind_begin">;
  bindCancel(): Replied<"bind_cancel">;
  bindSite(register: boolean): Replied<"bind_site">;
  bindSiteCancel(): Replied<"bind_site_cancel">;
  bindCodePreview(code: string): Replied<"bind_code_preview">;
  bindCodeConfirm(): Replied<"bind_code_confirm">;
  unlinkOnSite(): Replied<"unlink_site">;
  redeemPreview(code: string): Replied<"redeem_preview">;
  redeemCode(code: string, slot?: number | null): Replied<"redeem_code">;
  onlineCount(): Replied<"online_count">;
  announcements(language: string): Replied<"announcements">;
  announcement(id: string, language: string): Replied<"announcement">;
  announcementImage(id: string, image: string): Replied<"announcement_image">;

  configOptions(): Replied<"config_options">;
  configLibrary(q: string, page: number, tag: string, version: string, sort: string): Replied<"config_library">;
  configFavorites(q: string, page: number): Replied<"config_favorites">;
  configBackups(q: string, page: number): Replied<"config_backups">;
  configFavorite(id: string, on: boolean): Replied<"config_favorite">;
  localProfiles(): Replied<"local_profiles">;
  useProfile(id: string): Replied<"use_profile">;
  /** Each call sends fresh random file and record ids. */
  installConfig(kind: string, id: string, title: string, activate: boolean): Replied<"install_config">;
  serverList(): Replied<"server_list">;
  serverPing(address: string): Replied<"server_ping">;
  serverAdd(name: string, address: string): Replied<"server_add">;
  serverRemove(address: string): Replied<"server_remove">;
  serverReorder(addresses: string[]): Replied<"server_reorder">;
  packList(): Replied<"pack_list">;
  packFiles(pack: string | null, paths: string[]): Replied<"pack_files">;
  packUse(pack: string | null): Replied<"pack_use">;
  installPack(file: File): Replied<"install_pack">;
  openPacksFolder(): Replied<"open_packs_folder">;

  musicList(): Replied<"music_list">;
  /** A data URL, or on a web view that names Windows the picture scheme's address. */
  musicCover(path: string): Replied<"music_cover">;
  /** An object URL of the song's bytes; the caller revokes it when the player lets go of it. */
  musicAudio(path: string): Promise<string>;
  musicAdd(file: File): Replied<"music_add">;
  musicPick(title: string): Replied<"music_pick">;
  musicRename(path: string, name: string): Replied<"music_rename">;
  musicDelete(path: string): Replied<"music_delete">;
  musicFavorite(name: string, on: boolean): Replied<"music_favorite">;
  musicFolder(): Replied<"music_folder">;
  musicDownload(url: string): Replied<"music_download">;
  musicCancel(): Replied<"music_cancel">;
  shotList(): Replied<"shot_list">;
  shotThumbnail(path: string): Replied<"shot_thumbnail">;
  shotFull(path: string): Replied<"shot_full">;
  shotReveal(path: string): Replied<"shot_reveal">;
  shotFolder(): Replied<"shot_folder">;
  shotDelete(path: string): Replied<"shot_delete">;
  /** A data URL, or on a web view that names Windows the picture scheme's address; null for none. */
  backdropImage(): Replied<"backdrop_image">;
  /** A screenshot, or without a path the picture chosen in a dialog titled `title`. */
  backdropSet(path: string | null, title: string): Replied<"backdrop_set">;
  backdropClear(): Replied<"backdrop_clear">;
  homeScene(refresh: boolean): Replied<"home_scene">;

  checkUpdate(): Replied<"check_update">;
  startUpdate(): Replied<"start_update">;
  cancelUpdate(): Replied<"cancel_update">;
  changelog(): Replied<"changelog">;
  exportDiagnostics(page: PageInfo, title: string): Replied<"export_diagnostics">;
  revealDiagnostics(): Replied<"reveal_diagnostics">;
  openCrashReport(): Replied<"open_crash_report">;
  diagnostics(): Replied<"repair_diagnostics">;

  subscribe(handlers: EventHandlers): void;
  /** Returns a function that stops listening; it takes effect even if called before listening began. */
  onMusic(handler: (event: EventPayloads["music-event"]) => void): () => void;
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
  const call = <C extends Command>(command: C, args: Record<string, unknown> = {}): Promise<Reply<C>> =>
    bridge.invoke(command, args) as Promise<Reply<C>>;

  const raw = <C extends keyof typeof RAW_LIMITS>(command: C, file: File): Promise<Reply<C>> => {
    // Refuse before the page hands a huge file to the transport; the back end checks again.
    const { limit, tooLargeKey } = RAW_LIMITS[command];
    if (file.size > limit) return Promise.reject(tooLarge(tooLargeKey));
    return bridge.invokeRaw(command, file, { "x-name": encodeFileName(file.name) }) as Promise<Reply<C>>;
  };

  const onEvent = <E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void) =>
    bridge.listen(event, (payload) => handler(payload as EventPayloads[E]));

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
    pickDirectory: (title) => call("pick_directory", { dialogTitle: title }),
    planDirectory: (target) => call("plan_directory", { target }),
    applyDirectory: (mode, target) => call("apply_directory", { mode, target }),
    cancelDirectory: () => call("cancel_directory"),
    openGameDir: () => call("open_game_dir"),

    loginMicrosoft: (expected) => call("login_microsoft", { expected }),
    cancelLogin: () => call("cancel_login"),
    pickSkin: (title) => call("pick_skin", { dialogTitle: title }),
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
    downloadCape: (account, key, title) => call("download_cape", { account, key, dialogTitle: title }),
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
    musicPick: (title) => call("music_pick", { dialogTitle: title }),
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
      if (!windows) return call("backdrop_image");
      const version = await call("backdrop_version");
      return version === null ? null : pictureUrl("backdrop", { v: String(version) });
    },
    backdropSet: async (path, title) => {
      if (!windows) return call("backdrop_set", { path, dialogTitle: title });
      const version = await call("backdrop_place", { path, dialogTitle: title });
      return version === null ? null : pictureUrl("backdrop", { v: String(version) });
    },
    backdropClear: () => call("backdrop_clear"),
    homeScene: (refresh) => call("home_scene", { refresh }),

    checkUpdate: () => call("check_update"),
    startUpdate: () => call("start_update"),
    cancelUpdate: () => call("cancel_update"),
    changelog: () => call("changelog"),
    exportDiagnostics: (page, title) => call("export_diagnostics", { page, dialogTitle: title }),
    revealDiagnostics: () => call("reveal_diagnostics"),
    openCrashReport: () => call("open_crash_report"),
    diagnostics: () => call("repair_diagnostics"),

    subscribe: (handlers) => {
      for (const [event, name] of Object.entries(EVENT_HANDLERS) as [FollowedEvent, keyof EventHandlers][]) {
        const handler = handlers[name] as ((payload?: unknown) => void) | undefined;
        if (handler === undefined) continue;
        if (WITHOUT_PAYLOAD.has(event)) bridge.listen(event, () => handler());
        else onEvent(event, (payload) => handler(payload));
      }
    },
    onMusic: (handler) => {
      let stopped = false;
      const stop = stoppable(
        onEvent("music-event", (event) => {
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
