import type { Track } from "../../service/records/media";

const listeners = new Set<(tracks: Track[]) => void>();

/** Listens for songs added by a drop; returns the function that stops listening. */
export function onTracksAdded(listener: (tracks: Track[]) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function publishTracksAdded(tracks: Track[]): void {
  for (const listener of [...listeners]) listener(tracks);
}

/** The name other pages use for the same subscription. */
export const addedTracks = { subscribe: onTracksAdded, publish: publishTracksAdded };
