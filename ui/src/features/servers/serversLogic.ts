// The servers page's rules, apart from React: signal bars, the ping trail, matching the play
// history, the day of the last game and the order after a drop.
import type { ServerEntry, ServerStatus } from "../../service/records/content";
import type { PlayedServer } from "../../service/records/launch";

export const TRAIL_LENGTH = 12;
export const ARM_MS = 3_200;
const DAY_MS = 86_400_000;

export const OFFLINE: ServerStatus = { online: false, latencyMs: null, players: null, max: null, version: "", motd: "", favicon: null };

/** 0 (no latency) to 5 bars. */
export function signalLevel(latencyMs: number | null): number {
  if (latencyMs === null) return 0;
  if (latencyMs < 150) return 5;
  if (latencyMs < 300) return 4;
  if (latencyMs < 600) return 3;
  if (latencyMs < 1_000) return 2;
  return 1;
}

/** The last latencies of each server (lower-cased address), for the life of the page. */
export type PingTrails = Map<string, number[]>;

export function recordPing(trails: PingTrails, address: string, status: ServerStatus): void {
  if (!status.online || status.latencyMs === null) return;
  const key = address.toLowerCase();
  const trail = [...(trails.get(key) ?? []), status.latencyMs];
  trails.set(key, trail.slice(-TRAIL_LENGTH));
}

export interface TrailPicture {
  points: string;
  count: number;
  average: number;
  min: number;
  max: number;
}

/** The polyline of a trail in a 40 × 14 box; null below 2 samples. */
export function trailPicture(trail: readonly number[]): TrailPicture | null {
  if (trail.length < 2) return null;
  const min = Math.min(...trail);
  const max = Math.max(...trail);
  const span = Math.max(max - min, 1);
  const points = trail
    .map((latency, i) => `${((i / (trail.length - 1)) * 40).toFixed(1)},${(12 - ((latency - min) / span) * 10).toFixed(1)}`)
    .join(" ");
  const average = Math.round(trail.reduce((sum, value) => sum + value, 0) / trail.length);
  return { points, count: trail.length, average, min, max };
}

function normalAddress(address: string): string {
  const lower = address.trim().toLowerCase();
  return lower.endsWith(":25565") ? lower.slice(0, -":25565".length) : lower;
}

/** The history's record of a listed address: the same address, else a subdomain either way. */
export function playedOn(servers: readonly PlayedServer[], address: string): PlayedServer | null {
  const wanted = normalAddress(address);
  const exact = servers.find((server) => normalAddress(server.address) === wanted);
  if (exact) return exact;
  return (
    servers.find((server) => {
      const played = normalAddress(server.address);
      return played.endsWith(`.${wanted}`) || wanted.endsWith(`.${played}`);
    }) ?? null
  );
}

/** Whole days from the last game to today's local midnight, rounded up. */
export function daysSince(lastPlayed: number, now: Date = new Date()): number {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  return Math.ceil((midnight - lastPlayed) / DAY_MS);
}

/** Minutes to show for a play time: at least one. */
export function playedMinutes(seconds: number): number {
  return Math.max(1, Math.round(seconds / 60));
}

export interface DropTarget {
  address: string;
  after: boolean;
}

/** The list after dropping the dragged entry before or after the target; null when nothing moves. */
export function droppedOrder<T extends Pick<ServerEntry, "address">>(list: readonly T[], dragged: string, target: DropTarget): T[] | null {
  const moving = list.find((entry) => entry.address === dragged);
  if (!moving || dragged === target.address) return null;
  const rest = list.filter((entry) => entry !== moving);
  const at = rest.findIndex((entry) => entry.address === target.address);
  if (at < 0) return null;
  const order = [...rest];
  order.splice(target.after ? at + 1 : at, 0, moving);
  return order.every((entry, i) => entry === list[i]) ? null : order;
}
