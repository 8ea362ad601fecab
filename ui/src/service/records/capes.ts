// Capes and skins.
import { replyShapes } from "../shapes";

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

/** One skin of the library. */
export interface SkinItem {
  id: string;
  name: string;
  /** The arm model in effect: true for slim arms. */
  slim: boolean;
  addedAt: number;
  /** The picture as a data URL. */
  image: string;
}

/** The reply of every skin command: the library and what the current account wears. */
export interface SkinState {
  items: SkinItem[];
  /** The id of the listed skin the current account wears now. */
  worn: string | null;
  /** The current account's own skin picture as a data URL. */
  own: string | null;
  ownSlim: boolean;
  account: "MICROSOFT" | "OFFLINE" | null;
  /** 60 or more skins are listed. */
  full: boolean;
}

export interface CapeReplies {
  capes: CapesView;
  /** The picture as a data URL. */
  cape_image: string;
  wear_cape: CapesView;
  upload_cape: CapesView;
  rename_cape: CapesView;
  delete_cape: CapesView;
  upload_animated_cape: CapesView;
  /** True when the picture was saved, false when the dialog was cancelled. */
  download_cape: boolean;
  skin_library: SkinState;
  skin_add: SkinState;
  skin_keep_own: SkinState;
  skin_update: SkinState;
  skin_remove: SkinState;
  skin_wear: SkinState;
}

/** The shapes of the replies above, checked against their types. */
export const CAPES_SHAPES = replyShapes<CapeReplies>()({
  capes: ["record"],
  cape_image: ["text"],
  wear_cape: ["record"],
  upload_cape: ["record"],
  rename_cape: ["record"],
  delete_cape: ["record"],
  upload_animated_cape: ["record"],
  download_cape: ["bool"],
  skin_library: ["record"],
  skin_add: ["record"],
  skin_keep_own: ["record"],
  skin_update: ["record"],
  skin_remove: ["record"],
  skin_wear: ["record"],
});
