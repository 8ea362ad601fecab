// Game content: profiles and the configs library, resource packs, the server list.
import type { Json, SiteRecord } from "../types";
import { replyShapes } from "../shapes";

export interface LocalProfile {
  /** The index entry's id; "default" for the default profile without one; empty without an id. */
  id: string;
  name: string;
  /** The game opens with this profile. */
  active: boolean;
  default: boolean;
  source: "local" | "community" | "backup";
  server: string;
}

/** The reply of "install_config". */
export interface InstalledConfig {
  name: string;
  profiles: LocalProfile[];
}

export interface Quota {
  used: number;
  limit: number;
}

/** One config of a listing, as the site sent it. */
export interface ConfigItem extends SiteRecord {
  id?: string;
  title?: string;
  description?: string;
  authorName?: string;
  authorBadges?: string[];
  clientVersion?: string;
  tags?: string[];
  likes?: number;
  favorites?: number;
  favorited?: boolean;
  /** False once the config was taken down. */
  available?: boolean;
  updatedAt?: string;
  createdAt?: string;
}

/** A page of the library, the favourites or the backups, as the site sent it. */
export interface ConfigListing extends SiteRecord {
  items?: ConfigItem[];
  totalPages?: number;
  favoriteQuota?: Quota;
  backupQuota?: Quota;
}

/** The library's options; a tag is its key, or an object naming it by "key", "id", "name" or "label". */
export interface ConfigOptions extends SiteRecord {
  tags?: Json[];
}

export interface ServerEntry {
  name: string;
  address: string;
  /** The server's icon as a data URL. */
  icon: string | null;
}

/** The reply of "server_ping"; offline: online false and every value null or empty. */
export interface ServerStatus {
  online: boolean;
  latencyMs: number | null;
  players: number | null;
  max: number | null;
  version: string;
  /** The description with section-sign colour codes. */
  motd: string;
  favicon: string | null;
}

export interface PackEntry {
  /** The file or folder name in the pack folder; the name the game uses. */
  id: string;
  description: string;
  format: number | null;
  /** The pack's icon as a data URL. */
  icon: string | null;
  folder: boolean;
  bytes: number;
  /** The place in the game's enabled list, 0 the highest; null when not enabled. */
  enabled: number | null;
}

export interface PackFile {
  path: string;
  /** A data URL for a picture, else the file's text. */
  data: string;
  fromPack: boolean;
}

/** The reply of "pack_files". */
export interface PackFiles {
  /** Whether the game jar could be opened. */
  game: boolean;
  /** Whether a game jar is there but could not be opened (damaged, cut short). */
  gameUnreadable: boolean;
  files: PackFile[];
}

/** The reply of "install_pack": where the pack now lies. */
export interface InstalledPack {
  kind: "resourcePack" | "shaderPack";
  name: string;
}

export interface ContentReplies {
  config_options: ConfigOptions;
  config_library: ConfigListing;
  config_favorites: ConfigListing;
  config_backups: ConfigListing;
  /** The site's answer, passed on. */
  config_favorite: SiteRecord;
  local_profiles: LocalProfile[];
  use_profile: LocalProfile[];
  install_config: InstalledConfig;
  server_list: ServerEntry[];
  server_ping: ServerStatus;
  server_add: ServerEntry[];
  server_remove: ServerEntry[];
  server_reorder: ServerEntry[];
  pack_list: PackEntry[];
  pack_files: PackFiles;
  pack_use: PackEntry[];
  install_pack: InstalledPack;
  open_packs_folder: null;
}

/** The shapes of the replies above, checked against their types. */
export const CONTENT_SHAPES = replyShapes<ContentReplies>()({
  config_options: ["record"],
  config_library: ["record"],
  config_favorites: ["record"],
  config_backups: ["record"],
  config_favorite: ["record"],
  local_profiles: ["list"],
  use_profile: ["list"],
  install_config: ["record"],
  server_list: ["list"],
  server_ping: ["record"],
  server_add: ["list"],
  server_remove: ["list"],
  server_reorder: ["list"],
  pack_list: ["list"],
  pack_files: ["record"],
  pack_use: ["list"],
  install_pack: ["record"],
  open_packs_folder: ["null"],
});
