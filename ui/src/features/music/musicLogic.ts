// The music page's rules: times, the info line, the hue of a song, merging added songs, and the
// running download as its events change it.
import type { MusicEvent, Track } from "../../service/records/media";
import { formatBytes } from "../../texts/format";

export const ARM_MS = 3200;
export const FLASH_MS = 1800;
export const LINK_MAX = 2048;
export const NAME_MAX = 120;

/** m:ss below an hour, h:mm:ss from one; fractions dropped, negatives as 0. */
export function clockTime(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const s = String(whole % 60).padStart(2, "0");
  const minutes = Math.floor(whole / 60);
  if (minutes < 60) return `${minutes}:${s}`;
  return `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, "0")}:${s}`;
}

/** Length, size and the kind (unless mp3) of a song that is not playing. */
export function infoLine(track: Track): string {
  const parts: string[] = [];
  if (track.seconds) parts.push(clockTime(track.seconds));
  parts.push(formatBytes(track.bytes));
  if (track.ext !== "mp3") parts.push(track.ext.toUpperCase());
  return parts.join(" · ");
}

/** A colour of the song's own, from its name. */
export function songHue(name: string): number {
  let h = 0;
  for (const c of name) h = (Math.imul(h, 31) + c.codePointAt(0)!) >>> 0;
  return h % 360;
}

/** The added songs on top in their order, without their older rows further down. */
export function mergeTracks(list: readonly Track[], added: readonly Track[]): Track[] {
  const paths = new Set(added.map((track) => track.path));
  return [...added, ...list.filter((track) => !paths.has(track.path))];
}

/** The player's position against the song's length, for the seek bar. */
export function playLength(duration: number, seconds: number | null): number {
  if (Number.isFinite(duration) && duration > 0) return duration;
  return seconds ?? 0;
}

export function barPercent(position: number, length: number): number {
  return length > 0 ? Math.min(100, (position / length) * 100) : 0;
}

/** The time a press on the seek bar asks for. */
export function seekTime(pointerX: number, bar: { left: number; width: number }, length: number): number | null {
  if (length <= 0 || bar.width <= 0) return null;
  return Math.min(length, Math.max(0, ((pointerX - bar.left) / bar.width) * length));
}

export interface Download {
  title: string | null;
  done: number;
  total: number | null;
  speed: number | null;
  converting: boolean;
}

export const INITIAL_DOWNLOAD: Download = { title: null, done: 0, total: null, speed: null, converting: false };

/** What a "music-event" does to the download shown; null once it has closed. */
export function applyMusicEvent(download: Download | null, event: MusicEvent): Download | null {
  const current = download ?? INITIAL_DOWNLOAD;
  switch (event.type) {
    case "title":
      return { ...current, title: event.title };
    case "progress":
      return { ...current, done: event.done, total: event.total, speed: event.speed };
    case "converting":
      return { ...current, converting: true };
    default:
      return null;
  }
}

export function downloadPercent(download: Download): number | null {
  if (download.total === null || download.total === 0) return null;
  return Math.min(100, (download.done / download.total) * 100);
}

/** "done / total · speed/s", with only the parts known. */
export function progressText(download: Download): string {
  const parts: string[] = [];
  if (download.done > 0)
    parts.push(download.total !== null ? `${formatBytes(download.done)} / ${formatBytes(download.total)}` : formatBytes(download.done));
  if (download.speed) parts.push(`${formatBytes(download.speed)}/s`);
  return parts.join(" · ");
}
