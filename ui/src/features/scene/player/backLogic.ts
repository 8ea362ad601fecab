// What the figure wears on its back and when: cape or wings, how far each has faded, the elytra
// action's timeline and its events, and the rows a worn-away cape sheds from. Free of three.js.
import { clamp } from "./logic";

export type BackEquipment = "cape" | "elytra" | null;

/** The back for checks: equipment, presence values (0 shown .. 1 gone), and the dissolve's state. */
export interface BackDescription {
  equipment: BackEquipment;
  cape: number;
  wings: number;
  capeVisible: boolean;
  wingsVisible: boolean;
  elytraArt: boolean;
  arrived: number;
  particles: number;
  frame: number;
}

/** Seconds a cape or its wings take to appear or go. */
export const PRESENCE_S = 0.32;
/** Seconds a cape takes to dissolve out, or in over the one before it. */
export const DISSOLVE_S = 0.34;
export const EROSION_PER_UNIT = 70;
export const ELYTRA_CYCLE_S = 8;
export const FLAUNT_CYCLE_S = 7;
const RAMP_S = 0.75;

export function backEquipment(capeLoaded: boolean, action: string, wingArt: boolean): BackEquipment {
  if (!capeLoaded) return null;
  return action === "fly" && wingArt ? "elytra" : "cape";
}

/** Presence targets: 0 shown, 1 gone. */
export function presenceTargets(equipment: BackEquipment): { cape: number; wings: number } {
  return { cape: equipment === "cape" ? 0 : 1, wings: equipment === "elytra" ? 0 : 1 };
}

/** A presence value moved towards its target; at once without motion. */
export function stepPresence(value: number, target: number, dt: number, motion: boolean): number {
  if (!motion) return target;
  const step = dt / PRESENCE_S;
  return value < target ? Math.min(target, value + step) : Math.max(target, value - step);
}

function ramp(t: number, start: number, length = RAMP_S): number {
  return clamp((t - start) / length, 0, 1);
}

/** The elytra action's presence values t seconds into its cycle: the cape goes, wings come and go, the cape returns. */
export function elytraPresence(t: number): { cape: number; wings: number } {
  const c = ((t % ELYTRA_CYCLE_S) + ELYTRA_CYCLE_S) % ELYTRA_CYCLE_S;
  return {
    cape: ramp(c, 0.7) * (1 - ramp(c, 5.95)),
    wings: 1 - ramp(c, 0.95) * (1 - ramp(c, 5.8)),
  };
}

export type BackEvent =
  | { kind: "edge" }
  | { kind: "kick"; amount: number }
  | { kind: "particles"; count: number; rows: [number, number] | null; spread: number; palette: boolean };

interface TimedEvent {
  at: number;
  events: BackEvent[];
}

const ELYTRA_EVENTS: TimedEvent[] = [
  { at: 0, events: [{ kind: "edge" }] },
  {
    at: 0.75,
    events: [
      { kind: "particles", count: 24, rows: [9, 15], spread: 10, palette: true },
      { kind: "kick", amount: 1.6 },
    ],
  },
  { at: 6.05, events: [{ kind: "particles", count: 12, rows: [0, 8], spread: 8, palette: true }] },
  { at: 6.7, events: [{ kind: "kick", amount: 3 }] },
];

// The flaunt's twirl runs from 2.75 s for 1.05 s; the cape sheds a few pixels at 80 % of it.
const FLAUNT_EVENTS: TimedEvent[] = [{ at: 2.75 + 0.8 * 1.05, events: [{ kind: "particles", count: 14, rows: null, spread: 10, palette: false }] }];

/**
 * The events of an action's cycle that fall in (from, to], in seconds since the action started;
 * pass a `from` just below 0 on the action's first frame so its events at 0 fire. Each event fires
 * once at most, however long the step.
 */
export function cycleEvents(action: string, from: number, to: number): BackEvent[] {
  const table = action === "elytra" ? ELYTRA_EVENTS : action === "flaunt" ? FLAUNT_EVENTS : null;
  if (!table || to <= from) return [];
  const cycle = action === "elytra" ? ELYTRA_CYCLE_S : FLAUNT_CYCLE_S;
  const out: BackEvent[] = [];
  for (const { at, events } of table) {
    const next = (Math.floor((from - at) / cycle) + 1) * cycle + at;
    if (next >= 0 && next <= to) out.push(...events);
  }
  return out;
}

/** The rows around the worn edge that an erosion to x sheds from: three above to two below. */
export function erosionRows(x: number): [number, number] {
  const row = clamp(Math.round((1 - (x - 0.225) / 0.55) * 16), 0, 15);
  return [Math.max(0, row - 3), Math.min(15, row + 2)];
}

/** Whole particles for a growth of the erosion, and the fraction carried to the next. */
export function erosionParticles(growth: number, carried: number): { count: number; carry: number } {
  const total = Math.max(0, growth) * EROSION_PER_UNIT + carried;
  const count = Math.floor(total);
  return { count, carry: total - count };
}
