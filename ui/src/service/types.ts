// Records that cross the bridge and are shared by the whole page: the error value, the settings,
// the boot snapshot. Each subsystem's own records are in records/, one file each.
import type { AccountsView } from "./records/accounts";
import type { LaunchEvent, LogLine, SessionSummary } from "./records/launch";
import { replyShapes } from "./shapes";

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

/** A JSON value. */
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A JSON object that a site or service sent and the back end passed on; its type names the members the page reads. */
export interface SiteRecord {
  [key: string]: unknown;
}

/** A record tagged by "type", read without knowing all its kinds. */
export interface Tagged {
  type: string;
  [key: string]: unknown;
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
  /** Bytes, when the machine tells. */
  totalMemory: number | null;
  recommendedGb: number;
}

/** Page values sent with a diagnostics export. */
export type PageInfo = Record<string, string | number | boolean | null>;

export interface CoreReplies {
  boot: BootSnapshot;
  page_ready: null;
  save_config: Config;
  set_game_channel: Channel;
  set_launcher_channel: Channel;
  reset_settings: Config;
  open_url: null;
  machine: MachineInfo;
  ack_session: null;
}

/** The shapes of the replies above, checked against their types. */
export const CORE_SHAPES = replyShapes<CoreReplies>()({
  boot: ["record"],
  page_ready: ["null"],
  save_config: ["record"],
  set_game_channel: ["text"],
  set_launcher_channel: ["text"],
  reset_settings: ["record"],
  open_url: ["null"],
  machine: ["record"],
  ack_session: ["null"],
});
