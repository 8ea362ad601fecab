// The yard's timeline, free of three.js: where every prop stands at a moment of the scene, the
// figure's rummage pose as plain numbers, and the scene's own state (clock, release, outcome).
import { clamp, smoothstep, type Blend, type FigureChooser, type Outcome, type Task } from "./logic";

/** Seconds; the ones after R count from the moment the search ends. */
export const YARD = {
  layEach: 0.09,
  layFor: 0.22,
  arriveAt: 0.35,
  arriveFor: 1.2,
  lidOpenAt: 1.55,
  lidOpenFor: 0.3,
  bendAt: 1.45,
  bendFor: 0.45,
  searchFrom: 1.85,
  minSearch: 1.3,
  poseSearch: 2.6,
  riseFor: 0.5,
  iconAt: 0.1,
  iconFor: 0.28,
  sparkleAt: 0.32,
  lidCloseAt: 0.25,
  lidCloseFor: 0.3,
  hopAt: 0.5,
  hopFor: 0.38,
  waveAt: 0.45,
  leaveAt: 1,
  leaveFor: 1.4,
  putAwayAt: 2.3,
  putAwayFor: 0.35,
  clearAt: 2.4,
  endsAfter: 2.95,
  restAfter: 1.4,
} as const;

/** Where the scene freezes without motion: in the middle of the search. */
export const FROZEN_AT = 2.85;
/** Presence falls to nothing over this long once rummage is no longer shown. */
export const PRESENCE_FALL = 0.3;
export const SEGMENTS = [32, 16, 0, -16] as const;
export const GROUND_Y = -16;
export const YARD_Z = 12;

export function ramp(t: number, start: number, length: number): number {
  return clamp((t - start) / length, 0, 1);
}

export function square(x: number): number {
  return x * x;
}

/** An ease-out that overshoots by about k / 10 before it settles. */
export function backOut(x: number, k: number): number {
  const y = x - 1;
  return 1 + (k + 1) * y * y * y + k * y * y;
}

export function smooth(a: number, b: number, x: number): number {
  return smoothstep((x - a) / (b - a));
}

/** The visible stretch of the yard across the screen. */
export function band(x: number): number {
  return smooth(-24, -16, x) * (1 - smooth(26, 34, x));
}

/** The moment the search ends: a task's release, but never before its shortest search. */
export function searchEnd(task: boolean, release: number | null): number {
  if (!task) return YARD.searchFrom + YARD.poseSearch;
  if (release === null) return Infinity;
  return Math.max(release, YARD.searchFrom + YARD.minSearch);
}

/** The cart rolls in from the right, overshoots a little, rests at 0 and leaves to the left. */
export function cartX(t: number, R: number): number {
  const leaving = ramp(t, R + YARD.leaveAt, YARD.leaveFor);
  if (t >= R + YARD.leaveAt) return -46 * square(leaving);
  return 46 * (1 - backOut(ramp(t, YARD.arriveAt, YARD.arriveFor), 0.9));
}

/** How far track segment i is laid: drops in with a bounce, is taken up after the ending. */
export function laid(i: number, t: number, R: number): number {
  const down = backOut(ramp(t, i * YARD.layEach, YARD.layFor), 1.6);
  return down * (1 - square(ramp(t, R + YARD.clearAt + i * YARD.layEach, YARD.layFor)));
}

export function lidAngle(t: number, R: number): number {
  return -1.8 * backOut(ramp(t, YARD.lidOpenAt, YARD.lidOpenFor), 1.2) * (1 - square(ramp(t, R + YARD.lidCloseAt, YARD.lidCloseFor)));
}

export function blockScale(t: number, R: number, found: boolean, presence: number): number {
  if (!found) return 0;
  return backOut(ramp(t, R + YARD.iconAt, YARD.iconFor), 1.7) * (1 - square(ramp(t, R + YARD.putAwayAt, YARD.putAwayFor))) * presence;
}

export function blockYaw(t: number, R: number): number {
  return (1 - ramp(t, R + YARD.iconAt, 1.6 * YARD.iconFor)) * 2 * Math.PI + 0.2 * Math.sin(5 * t);
}

export type YardPhase = "lay" | "arrive" | "search" | "found" | "empty" | "leave" | "rest";

export function yardPhase(t: number, R: number, found: boolean): YardPhase {
  if (t < YARD.arriveAt) return "lay";
  if (t < YARD.searchFrom) return "arrive";
  if (t < R) return "search";
  if (t < R + YARD.leaveAt) return found ? "found" : "empty";
  if (t < R + YARD.endsAfter) return "leave";
  return "rest";
}

export interface SegmentPlace {
  shown: boolean;
  laid: number;
  y: number;
  scale: number;
}

/** Everything the props need for one moment, in the yard's own units. */
export interface YardPlace {
  visible: boolean;
  fade: number;
  segments: SegmentPlace[];
  trackShadow: number;
  cart: { shown: boolean; x: number; bob: number; roll: number; wheels: number };
  lid: number;
  cartShadow: number;
  block: { scale: number; yaw: number };
}

export function yardPlace(t: number, R: number, found: boolean, presence: number): YardPlace {
  const segments = SEGMENTS.map((_, i) => {
    const value = laid(i, t, R);
    return { shown: value > 0.002, laid: value, y: -15 + (1 - Math.min(value, 1)) * 5, scale: Math.max(0.002, 0.45 + 0.55 * value) };
  });
  const x = cartX(t, R);
  const leaveStart = R + YARD.leaveAt;
  const leaveEnd = leaveStart + YARD.leaveFor;
  const rolling = (t >= YARD.arriveAt && t < YARD.arriveAt + YARD.arriveFor) || (t >= leaveStart && t < leaveEnd);
  let roll = 0;
  const settle = YARD.arriveAt + 0.7 * YARD.arriveFor;
  if (t >= settle) {
    const s = t - settle;
    roll += 0.05 * Math.exp(-6 * s) * Math.sin(15 * s);
  }
  const closed = R + YARD.lidCloseAt + YARD.lidCloseFor;
  if (t >= closed) {
    const s = t - closed;
    roll += 0.025 * Math.exp(-9 * s) * Math.sin(24 * s);
  }
  roll -= 0.03 * Math.sin(Math.PI * ramp(t, leaveStart, 0.35));
  return {
    visible: presence > 0,
    fade: presence,
    segments,
    trackShadow: (0.8 * segments.reduce((sum, segment) => sum + segment.laid, 0)) / segments.length,
    cart: { shown: t >= YARD.arriveAt && t < leaveEnd, x, bob: rolling ? 0.18 * Math.abs(Math.sin((x * Math.PI) / 8)) : 0, roll, wheels: -x / 2 },
    lid: lidAngle(t, R),
    cartShadow: band(x),
    block: { scale: blockScale(t, R, found, presence), yaw: blockYaw(t, R) },
  };
}

/** The search's pulse: a dip into the chest 1.9 s into every 2.9 s of searching. */
export function searchPulse(t: number): number {
  if (t < YARD.searchFrom) return 0;
  const u = (t - YARD.searchFrom) % 2.9;
  if (u < 1.9 || u >= 2.45) return 0;
  return Math.sin((Math.PI * (u - 1.9)) / 0.55) ** 2;
}

/** The figure's rummage pose as joint values (radians, units), laid over a standing pose. */
export interface RummagePose {
  /** Forward lean about a pivot 4 below the root, the shift back, and the roll. */
  lean: number;
  back: number;
  roll: number;
  /** Arm pitches (negative is forward), their sideways opening (outwards positive) and the right hand's plunge. */
  leftArmX: number;
  rightArmX: number;
  leftArmOut: number;
  rightArmOut: number;
  plunge: number;
  /** How much the right arm is lifted to `rightArmLift` instead (the found block held high). */
  lift: number;
  rightArmLift: number;
  headPitch: number;
  headYaw: number;
  /** Weight of the head's turn to `headYaw`. */
  headWeight: number;
  headRoll: number;
  /** Added to the head's yaw (the empty ending's shake). */
  headShake: number;
  bodyYaw: number;
  hop: number;
}

export function rummagePose(t: number, R: number, found: boolean): RummagePose {
  const B = smoothstep(ramp(t, YARD.bendAt, YARD.bendFor)) * (1 - smoothstep(ramp(t, R, YARD.riseFor)));
  const pulse = searchPulse(t) * B;
  const dig = 0.42 * Math.sin(8.4 * t);
  const pose: RummagePose = {
    lean: (0.86 + 0.04 * Math.sin(4.2 * t) - 0.12 * pulse) * B,
    back: 1.4 * B,
    roll: 0.03 * Math.sin(4.2 * t) * B,
    leftArmX: (-0.86 - 0.5 + dig) * B,
    rightArmX: (-0.86 - 0.5 - dig) * B,
    leftArmOut: 0,
    rightArmOut: 0,
    plunge: 2.3 * pulse,
    lift: 0,
    rightArmLift: -2.5,
    headPitch: (0.24 - 0.45 * pulse) * B,
    headYaw: 0,
    headWeight: 0,
    headRoll: 0,
    headShake: 0,
    bodyYaw: 0,
    hop: 0,
  };
  if (Number.isFinite(R) && t >= R) {
    const s = t - R;
    if (found) {
      const w = smoothstep(ramp(t, R, 0.45)) * (1 - smoothstep(ramp(t, R + YARD.putAwayAt, 0.4)));
      pose.lift = w;
      pose.rightArmLift = -2.5 + 0.35 * Math.sin(9 * s) * ramp(t, R + YARD.waveAt, 0.3);
      pose.leftArmOut += 0.25 * w;
      pose.headPitch -= 0.3 * w;
      pose.hop = 2.2 * Math.sin(Math.PI * ramp(t, R + YARD.hopAt, YARD.hopFor));
      const turn = smoothstep(ramp(t, R + 0.2, 0.25)) * (1 - smoothstep(ramp(t, R + YARD.leaveAt - 0.25, 0.25)));
      pose.headYaw = -0.35;
      pose.headWeight = turn;
    } else {
      const w = smoothstep(ramp(t, R + 0.3, 0.3)) * (1 - smoothstep(ramp(t, R + 1.5, 0.4)));
      pose.leftArmOut += 0.6 * w;
      pose.rightArmOut += 0.6 * w;
      pose.leftArmX += -0.55 * w;
      pose.rightArmX += -0.55 * w;
      pose.headRoll = 0.12 * w;
      pose.headShake = 0.28 * Math.sin(10 * s) * w;
    }
  }
  // The head follows the cart in and out.
  const follow =
    smoothstep(ramp(t, 0.25, 0.4)) * (1 - smoothstep(ramp(t, YARD.bendAt, 0.3))) +
    smoothstep(ramp(t, R + YARD.leaveAt, 0.4)) * (1 - smoothstep(ramp(t, R + YARD.endsAfter - 0.4, 0.4)));
  if (follow > 0) {
    const toward = clamp(Math.atan2(cartX(t, R), 12), -1, 1);
    if (follow >= pose.headWeight) {
      pose.headYaw = toward;
      pose.headWeight = follow;
    }
    pose.bodyYaw = 0.15 * toward * follow;
  }
  return pose;
}

/** One-shot moments of a found ending: sparkles and cape kicks. */
export interface YardEvent {
  sparkles: number;
  kick: number;
}

/**
 * The scene's own state. The renderer asks it once a frame to move on (`advance`), reads the
 * moment and outcome from it, and tells it of tasks (`setTask`) and switches (`start`).
 */
export class RummageState {
  clock = 0;
  release: number | null = null;
  found = true;
  task = false;
  nextAsTask = false;
  presence = 0;
  /** Counts the scene's starts, so the renderer can repaint the block on each. */
  starts = 0;
  private sparkled = false;
  private hopped = false;
  private putAway = false;
  private readonly motion: boolean;

  constructor(motion: boolean) {
    this.motion = motion;
  }

  /** The scene starts over: at once, or frozen mid-search without motion. */
  start(task: boolean): void {
    this.clock = this.motion ? 0 : FROZEN_AT;
    this.release = null;
    this.found = true;
    this.task = task;
    this.nextAsTask = false;
    this.sparkled = this.hopped = this.putAway = false;
    this.starts++;
  }

  get R(): number {
    return searchEnd(this.task, this.release);
  }

  get end(): number {
    return this.R + YARD.endsAfter;
  }

  /** The task scene holds the figure: no switch, no deactivation, the page moves the figure. */
  running(shown: boolean): boolean {
    return shown && this.task && this.motion && this.clock < this.end;
  }

  phase(shown: boolean): YardPhase | null {
    return shown || this.presence > 0 ? yardPhase(this.clock, this.R, this.found) : null;
  }

  /** A task arrives while rummage may be shown: ends a running search or turns a pose into the task. */
  setTask(shown: boolean, task: Task, outcome: Outcome | undefined): void {
    if (!shown) return;
    if (this.task && this.release === null && task !== "rummage") {
      this.release = this.clock;
      this.found = outcome === "found";
      return;
    }
    if (task !== "rummage") return;
    if (!this.task) {
      if (this.clock < this.R) this.task = true;
      else this.nextAsTask = true;
    } else if (this.release !== null) {
      // A new task while the last one's ending plays: it comes next.
      this.nextAsTask = true;
    }
  }

  /** Presence, replay and clock for one frame of dt seconds. */
  advance(dt: number, shown: boolean): void {
    if (shown) this.presence = 1;
    else this.presence = this.motion ? Math.max(0, this.presence - dt / PRESENCE_FALL) : 0;
    // A scene still shown after its rest plays again: a pose loops, a queued task takes its turn.
    if (shown && this.motion && this.clock >= this.end + YARD.restAfter) this.start(this.nextAsTask);
    if (shown && this.motion) this.clock += dt;
  }

  /** The one-shot moments passed since the last call (found endings with motion only). */
  events(): YardEvent[] {
    const R = this.R;
    if (!this.motion || !this.found || !Number.isFinite(R)) return [];
    const out: YardEvent[] = [];
    const t = this.clock;
    if (!this.sparkled && t >= R + YARD.sparkleAt) {
      this.sparkled = true;
      out.push({ sparkles: 26, kick: 2.2 });
    }
    if (!this.hopped && t >= R + YARD.hopAt) {
      this.hopped = true;
      out.push({ sparkles: 0, kick: 2.4 });
    }
    if (!this.putAway && t >= R + YARD.putAwayAt + 0.7 * YARD.putAwayFor) {
      this.putAway = true;
      out.push({ sparkles: 10, kick: 0 });
    }
    return out;
  }
}

/**
 * The start of a frame for a figure with a yard: the chooser decides (held while the task scene
 * runs), a switch to rummage starts the scene, and the scene's clock moves on.
 */
export function chooseWithYard(chooser: FigureChooser, rummage: RummageState, dt: number): Blend | null {
  const was = chooser.shown;
  chooser.yardBusy = rummage.running(was === "rummage");
  const started = chooser.step(dt);
  if (chooser.shown === "rummage" && was !== "rummage") rummage.start(chooser.task === "rummage");
  rummage.advance(dt, chooser.shown === "rummage");
  return started;
}

/** A task for a figure with a yard: the scene hears of it first, then the chooser. */
export function taskWithYard(chooser: FigureChooser, rummage: RummageState, task: Task, outcome?: Outcome): void {
  rummage.setTask(chooser.shown === "rummage", task, outcome);
  chooser.setTask(task);
}
