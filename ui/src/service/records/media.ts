// Media: music, screenshots, the backdrop and the home scene.
import { replyShapes } from "../shapes";

export interface Track {
  /** The file's path; the page sends it back to name the track. */
  path: string;
  /** The file name without its extension; the name shown and the key of favourites. */
  name: string;
  ext: string;
  bytes: number;
  addedAt: number;
  /** The duration in seconds; null when it cannot be read. */
  seconds: number | null;
  favorite: boolean;
}

/** The reply of "music_pick". */
export interface PickedTracks {
  tracks: Track[];
  /** Chosen files that were not added. */
  skipped: number;
}

/** The payload of "music-event", about a song download. */
export type MusicEvent =
  | { type: "title"; title: string }
  | { type: "progress"; done: number; total: number | null; speed: number | null }
  | { type: "converting" }
  | { type: "finished"; track: Track | null; existed: boolean }
  | { type: "failed"; code: string; detail: string | null }
  | { type: "cancelled" };

export interface Shot {
  path: string;
  name: string;
  /** Milliseconds since the epoch. */
  takenAt: number;
  bytes: number;
}

/** The website's home scene, with its photo. */
export interface SceneInfo {
  id: string;
  revision: number;
  /** Milliseconds since the epoch; null means no end. */
  endsAt: number | null;
  footX: number;
  footY: number;
  /** A figure action name, or null. */
  action: string | null;
  caption: string | null;
  photoType: string;
  /** The photo as a data URL. */
  photo: string;
}

export interface MediaReplies {
  music_list: Track[];
  /** The cover as a data URL. */
  music_cover: string;
  /** The song file's bytes. */
  music_audio: ArrayBuffer;
  music_add: Track;
  /** Null when the dialog was cancelled. */
  music_pick: PickedTracks | null;
  music_rename: Track;
  music_delete: null;
  music_favorite: null;
  music_folder: null;
  music_download: null;
  music_cancel: null;
  shot_list: Shot[];
  /** Pictures as data URLs. */
  shot_thumbnail: string;
  shot_full: string;
  shot_reveal: null;
  shot_folder: null;
  shot_delete: null;
  /** The backdrop as a data URL, or its version number on a web view that names Windows; null for none. */
  backdrop_image: string | null;
  backdrop_version: number | null;
  backdrop_set: string | null;
  backdrop_place: number | null;
  backdrop_clear: null;
  home_scene: SceneInfo | null;
}

/** The shapes of the replies above, checked against their types. */
export const MEDIA_SHAPES = replyShapes<MediaReplies>()({
  music_list: ["list"],
  music_cover: ["text"],
  music_audio: ["bytes"],
  music_add: ["record"],
  music_pick: ["record", "null"],
  music_rename: ["record"],
  music_delete: ["null"],
  music_favorite: ["null"],
  music_folder: ["null"],
  music_download: ["null"],
  music_cancel: ["null"],
  shot_list: ["list"],
  shot_thumbnail: ["text"],
  shot_full: ["text"],
  shot_reveal: ["null"],
  shot_folder: ["null"],
  shot_delete: ["null"],
  backdrop_image: ["text", "null"],
  backdrop_version: ["number", "null"],
  backdrop_set: ["text", "null"],
  backdrop_place: ["number", "null"],
  backdrop_clear: ["null"],
  home_scene: ["record", "null"],
});
