// Records that cross the bridge. Records owned by features that are not built yet stay loose:
// the page passes them on unread until their feature types them.

/** The back end's error value. A call the shell refuses before it runs rejects with a plain string. */
export interface AppError {
  code: string;
  detail: string | null;
}

/** What a rejected service promise carries. */
export type Failure = AppError | string;

export function isAppError(value: unknown): value is AppError {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.code === "string" && (record.detail === null || typeof record.detail === "string");
}

export type Channel = "stable" | "beta";
export type LanguageCode = "zh_cn" | "zh_tw" | "en_us" | "ja_jp";

/** The launcher settings; the back end sanitises every record it stores. */
export interface Config {
  gameWindowTitle: string;
  memoryGb: number;
  themeId: number;
  glassStrength: number;
  /** Empty until the user chose one. */
  language: LanguageCode | "";
  gameRoot: string;
  gameChannel: Channel;
  launcherChannel: Channel;
  avatarAction: string;
  windowWidth: number;
  windowHeight: number;
  fullscreen: boolean;
  jvmArgs: string;
  sceneDaylight: boolean;
  backdropFootX: number;
  backdropFootY: number;
  lowSpec: boolean;
  capeAccent: boolean;
  siteScene: boolean;
  tunedGc: boolean;
  welcomed: boolean;
}

export type AccountState = "signedOut" | "verifying" | "online" | "failed";

export interface AccountEntry {
  name: string;
  type: "MICROSOFT" | "OFFLINE";
  state: AccountState;
  skin: string | null;
  head: string | null;
}

export interface AccountsView {
  current: string | null;
  accounts: AccountEntry[];
  storageFailure: boolean;
}

export type LaunchEvent =
  | { type: "check"; done: number; total: number; file: string }
  | { type: "download"; percent: number; file: string; done: number; total: number; bytes: number; size: number }
  | { type: "package"; stage: "download" | "extract"; percent: number; bytes: number; size: number }
  | { type: "starting"; offline: boolean }
  | { type: "running" }
  | { type: "exited"; code: number | null }
  | { type: "failed"; code: string; detail: string | null }
  | { type: "log"; cls: string; text: string }
  | { type: "prepared"; ready: boolean };

export interface LogLine {
  cls: string;
  text: string;
}

export interface SessionSummary {
  /** Milliseconds since the epoch; also the session's identity on the page. */
  endedAt: number;
  seconds: number;
  code: number | null;
  server: string | null;
  servers: unknown;
  shots: unknown;
  crash: Record<string, unknown> | null;
}

export interface BootSnapshot {
  version: string;
  launcherBuildChannel: string;
  platform: string;
  config: Config;
  gameRoot: string;
  defaultRoot: string;
  rootOverridden: boolean;
  accounts: AccountsView;
  launch: LaunchEvent | null;
  logs: LogLine[];
  session: SessionSummary | null;
}

export interface MachineInfo {
  totalMemory: number | null;
  recommendedGb: number;
}

export type DirectoryMode = "move" | "useExisting" | "redownload";

/** A record tagged by "type"; its kinds belong to the subsystem that emits it. */
export interface Tagged {
  type: string;
  [key: string]: unknown;
}

export interface DirectoryPlan {
  target: string;
  problem?: string | null;
  current?: string;
  targetHasGame?: boolean;
  targetEmpty?: boolean;
  sourceEmpty?: boolean;
  [key: string]: unknown;
}

export type UpdateEvent =
  | { type: "progress"; percent: number; done: number; total: number }
  | { type: "verifying" }
  | { type: "restarting" }
  | { type: "failed"; code: string; detail: string | null }
  | { type: "cancelled" };

export interface UpdateCheck {
  required: boolean;
  [key: string]: unknown;
}

export interface PickedSkin {
  path: string;
  name: string;
}

export interface CommunityStatus {
  mode: "offline" | "busy" | "unlinked" | "unavailable" | "linked";
  capabilities: string[];
  account: Record<string, unknown> | null;
  supporter: ({ active: boolean } & Record<string, unknown>) | null;
}

export interface Announcement {
  id: string;
  popupVersion?: number;
  [key: string]: unknown;
}

export interface InstalledConfig {
  name: string;
  profiles: LocalProfile[];
}

export interface InstalledPack {
  kind: "resourcePack" | "shaderPack";
  name: string;
}

export interface Track {
  path: string;
  name: string;
  ext: string;
  bytes: number;
  addedAt: number;
  seconds: number | null;
  favorite: boolean;
}

export interface SceneInfo {
  endsAt?: number;
  [key: string]: unknown;
}

/** Page values sent with a diagnostics export. */
export type PageInfo = Record<string, string | number | boolean | null>;

export type CapeGroup = "basic" | "official" | "granted" | "animated" | "custom" | "builtin";

/** The frame layout of an animated cape; delays in hundredths of a second. */
export interface CapeAnimation {
  frames: number;
  frameWidth: number;
  frameHeight: number;
  delays: number[];
}

export interface CapeSlot {
  active: boolean;
  expiresAt: string | null;
  retainedUntil: string | null;
  periodEndsAt: string | null;
  uploadsUsed: number;
}

export interface CapeItem {
  key: string;
  group: CapeGroup;
  name: string;
  /** Identifies the current picture; pictures are cached by key and version. */
  version: string;
  hasImage: boolean;
  animation: CapeAnimation | null;
  wearable: boolean;
  /** Sent back as the expected revision of a rename, delete or animated upload. */
  revision: number | null;
  canUpload: boolean;
  blocked: boolean;
  bytes: number | null;
  addedAt: string | null;
  slot: CapeSlot | null;
}

export interface CapeManagement {
  canUpload: boolean;
  canManage: boolean;
  canWearCustom: boolean;
  canAdd: boolean;
  overLimit: boolean;
  used: number;
  limit: number;
  animatedEnabled: boolean;
  maxSlots: number;
  uploadsLimit: number;
}

/** The reply of every cape command. */
export interface CapesView {
  mode: "library" | "unbound" | "local" | "unavailable" | "unread";
  worn: string;
  items: CapeItem[];
  management: CapeManagement | null;
  uploaded: { key: string; deduplicated: boolean } | null;
}

// Replies the frame passes on unread; their features give them their shape.
export type SkinState = Record<string, unknown>;
export type PlayHistory = unknown;
export type LocalProfile = Record<string, unknown>;
export type ServerEntry = Record<string, unknown>;
export type ServerStatus = Record<string, unknown>;
export type PackEntry = Record<string, unknown>;
export type PackFiles = { game: unknown; files: unknown };
export type PickedTracks = unknown;
export type Shot = Record<string, unknown>;
export type ChangelogEntry = Record<string, unknown>;
