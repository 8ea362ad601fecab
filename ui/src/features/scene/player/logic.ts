// The player figure's decisions, free of three.js so they can be tested with a clock in hand:
// which action shows, how long a blend lasts, when it fidgets or gets bored, and its springs.

export const ACTIONS = ["idle", "walk", "run", "wave", "cheer", "dance", "crouch", "sit", "rummage", "hit", "swim", "fly", "flaunt", "elytra"] as const;
export type ActionName = (typeof ACTIONS)[number];

export function isAction(name: string): name is ActionName {
  return (ACTIONS as readonly string[]).includes(name);
}

/** Anything unknown stands. */
export function actionOf(name: string | null | undefined): ActionName {
  return name && isAction(name) ? name : "idle";
}

export type Task = "rummage" | "run" | null;
export type Outcome = "found" | "empty";

export const BLEND_SHORT = 0.26;
export const BLEND_LONG = 0.46;
const LONG_BLENDS: readonly ActionName[] = ["swim", "fly", "sit", "rummage"];

/** Seconds a switch from one action to another takes to blend. */
export function blendLength(from: ActionName, to: ActionName): number {
  return LONG_BLENDS.includes(from) || LONG_BLENDS.includes(to) ? BLEND_LONG : BLEND_SHORT;
}

export const HOLD_AFTER_TASK_MS = 1100;
export const FIRST_FIDGET_MS = 5000;
export const FIRST_FIDGET_SWITCH_MS = 1200;
export const QUIET_BEFORE_FIDGET_MS = 3000;
export const NEXT_FIDGET_MIN_MS = 7000;
export const NEXT_FIDGET_MAX_MS = 14000;
export const NEXT_FIDGET_SWITCH_MS = 1500;
export const BORED_AFTER_MS = 45000;
export const BORED_SWITCH_MS = 4000;
export const SWING_S = 0.3;
export const DUCK_S = 0.42;
export const GREET_HOP_S = 0.38;
export const GREET_WAVE_S = 1.1;
export const FIDGET_FADE_S = 0.22;

const HOME_YAW = -0.42;
const STUDIO_YAW = -Math.PI + 0.38;
const YAWS: Partial<Record<ActionName, [home: number, studio: number]>> = {
  swim: [-1.25, -2.05],
  fly: [-0.85, -2.6],
  hit: [-0.42, -Math.PI - 0.62],
  sit: [-0.95, -2.25],
  rummage: [-0.45, -Math.PI + 0.7],
  flaunt: [-Math.PI + 0.8, -Math.PI + 0.38],
  elytra: [-Math.PI + 0.85, -Math.PI + 0.5],
};

/** The yaw the whole figure faces for an action, on the home page or in the wardrobe. */
export function facingYaw(action: ActionName, studio: boolean): number {
  const pair = YAWS[action];
  return studio ? (pair?.[1] ?? STUDIO_YAW) : (pair?.[0] ?? HOME_YAW);
}

/** The facing target: the action's yaw, the wardrobe turn and a little of the pointer. */
export function facingTarget(action: ActionName, studio: boolean, turn: number, pointerX: number): number {
  return studio ? facingYaw(action, true) + turn + 0.05 * pointerX : facingYaw(action, false) + 0.14 * pointerX;
}

export const FIDGETS = ["look", "stretch", "scratch", "shift", "tap", "cape", "inspect"] as const;
export type FidgetName = (typeof FIDGETS)[number];

/** Seconds a fidget lasts, how long it rises and how long it falls. */
export const FIDGET_TIMES: Record<FidgetName, [seconds: number, rise: number, fall: number]> = {
  look: [3.4, 0.45, 0.55],
  stretch: [2.7, 0.75, 0.8],
  scratch: [2.3, 0.4, 0.45],
  shift: [3.2, 0.7, 0.8],
  tap: [2.1, 0.3, 0.35],
  cape: [2.3, 0.45, 0.6],
  inspect: [2.8, 0.45, 0.5],
};

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

export function smoothstep(x: number): number {
  const t = clamp(x, 0, 1);
  return t * t * (3 - 2 * t);
}

export function mix(a: number, b: number, k: number): number {
  return a + (b - a) * k;
}

/** How much a fidget shows s seconds in, faded by the user's interruption. */
export function fidgetWeight(name: FidgetName, s: number, fade = 1): number {
  const [seconds, rise, fall] = FIDGET_TIMES[name];
  return smoothstep(s / rise) * smoothstep((seconds - s) / fall) * fade;
}

/** The next fidget: the forced one, the seven in turn, or a random other one; the cape one only with a cape. */
export function pickFidget(previous: FidgetName | null, forced: string | null, hasCape: boolean, random: () => number): FidgetName {
  const allowed = FIDGETS.filter((name) => name !== "cape" || hasCape);
  if (forced !== null) {
    if (forced !== "" && (FIDGETS as readonly string[]).includes(forced) && (forced !== "cape" || hasCape)) return forced as FidgetName;
    const at = previous === null ? -1 : allowed.indexOf(previous);
    return allowed[(at + 1) % allowed.length] ?? "look";
  }
  const others = allowed.filter((name) => name !== previous);
  return others[Math.min(others.length - 1, Math.floor(random() * others.length))] ?? "look";
}

/** The spring that turns the whole figure; without motion it jumps to its target. */
export interface Spring {
  value: number;
  speed: number;
}

export function stepFacing(spring: Spring, target: number, dt: number, motion: boolean): void {
  if (!motion) {
    spring.value = target;
    spring.speed = 0;
    return;
  }
  spring.speed += (-52 * (spring.value - target) - 10.4 * spring.speed) * dt;
  spring.value += spring.speed * dt;
}

/** The cape's kick spring, excited by adding to its acceleration. */
export function stepKick(spring: Spring, dt: number): void {
  spring.speed += (-90 * spring.value - 8 * spring.speed) * dt;
  spring.value += spring.speed * dt;
}

/** Eases a value towards its target at a rate, frame-rate independent. */
export function approach(value: number, target: number, rate: number, dt: number): number {
  return value + (target - value) * (1 - Math.exp(-rate * dt));
}

export function springAtRest(spring: Spring): boolean {
  return Math.abs(spring.speed) < 1e-3 && Math.abs(spring.value) < 1e-3;
}

/** Head yaw and the pitch it adds, from the eased pointer and the wardrobe weight. */
export function headLook(pointerX: number, pointerY: number, studioWeight: number): { yaw: number; pitch: number } {
  const yaw = mix(clamp(0.55 * pointerX, -0.6, 0.6), 0.62 + clamp(0.12 * pointerX, -0.12, 0.12), studioWeight);
  return { yaw, pitch: clamp(0.28 * pointerY, -0.3, 0.3) * (1 - 0.6 * studioWeight) };
}

/** The inertial blend's fade: how much of the old pose's offset is left at t of C seconds. */
export function blendOffset(t: number, length: number): number {
  return 1 - smoothstep(t / length);
}

/** How much of the carried velocity is added at t of C seconds (its time integral's shape). */
export function blendCarry(t: number, length: number): number {
  const left = Math.max(0, 1 - t / length);
  return t * left * left * left;
}

export const MAX_TURN_SPEED = 14;
export const MAX_SHIFT_SPEED = 30;

/** A joint's carried velocity: last frame's change over the frame time, less the new animation's own, clamped. */
export function carriedVelocity(last: number, before: number, frameSeconds: number, own: number, limit: number): number {
  if (!(frameSeconds < 0.12)) return 0;
  const raw = clamp((last - before) / Math.max(frameSeconds, 1 / 240), -limit, limit);
  return clamp(raw - own, -limit, limit);
}

export interface ChooserOptions {
  /** Milliseconds since some start. */
  now: () => number;
  random: () => number;
  motion: boolean;
  /** The fidget switch: null off, "" for all in turn, or one fidget's name. */
  fidgets: string | null;
  boredAfter: number;
}

export interface Blend {
  from: ActionName;
  to: ActionName;
  length: number;
  /** Seconds since the blend started. */
  t: number;
}

export interface FidgetRun {
  name: FidgetName;
  side: 1 | -1;
  /** Seconds since it started. */
  s: number;
  /** 1, falling to 0 once the user interrupts. */
  fade: number;
  fading: boolean;
}

/**
 * The figure's mind: which action it shows, its blend, hold, fidgets and boredom. The renderer calls
 * `step` once a frame; everything else is input.
 */
export class FigureChooser {
  user: ActionName = "idle";
  task: Task = null;
  shown: ActionName;
  bored = false;
  studio = false;
  studioWeight = 0;
  hasCape = false;
  /** The yard's task scene is running: the figure keeps its action. */
  yardBusy = false;
  /** Seconds the shown action has played. */
  played = 0;
  blend: Blend | null = null;
  fidget: FidgetRun | null = null;
  gestureBusy = false;
  private holdUntil = -Infinity;
  private lastInput: number;
  private nextFidgetAt: number;
  private previousFidget: FidgetName | null = null;
  private readonly options: ChooserOptions;

  constructor(options: ChooserOptions, action: ActionName = "idle") {
    this.options = options;
    this.user = action;
    this.shown = action;
    this.lastInput = options.now();
    this.nextFidgetAt = this.lastInput + (options.fidgets !== null ? FIRST_FIDGET_SWITCH_MS : FIRST_FIDGET_MS);
  }

  /** The action the figure is asked for now. */
  wanted(): ActionName {
    if (this.task !== null) return this.task;
    if (this.bored) return "sit";
    return this.user;
  }

  setAction(name: ActionName): void {
    if (name === this.user) return;
    this.user = name;
    this.bored = false;
  }

  setTask(task: Task): void {
    this.task = task;
  }

  setStudio(on: boolean): void {
    this.studio = on;
    if (on) this.bored = false;
  }

  /** A pointer move, press, key or wheel: ends boredom and fades a fidget. */
  input(): void {
    this.lastInput = this.options.now();
    this.bored = false;
    if (this.fidget && this.options.fidgets === null && !this.fidget.fading) this.fidget.fading = true;
  }

  /**
   * One frame's decisions. Returns the blend that started this frame, if any, so the renderer can
   * sample the new animation's own velocity.
   */
  step(dt: number): Blend | null {
    const now = this.options.now();
    let started: Blend | null = null;
    const wanted = this.wanted();
    if (wanted !== this.shown && now >= this.holdUntil && !this.yardBusy) {
      const from = this.shown;
      this.shown = wanted;
      this.played = 0;
      if (this.task !== null && this.task !== "rummage" && this.options.motion) this.holdUntil = now + HOLD_AFTER_TASK_MS;
      if (this.options.motion) started = this.blend = { from, to: wanted, length: blendLength(from, wanted), t: 0 };
    } else {
      this.played += this.options.motion ? dt : 0;
    }
    // Boredom.
    if (!this.bored && this.user === "idle" && this.task === null && !this.studio && this.options.motion && now - this.lastInput >= this.options.boredAfter) {
      this.bored = true;
    }
    if (this.blend && !started) {
      this.blend.t += dt;
      if (this.blend.t >= this.blend.length) this.blend = null;
    }
    this.studioWeight = approach(this.studioWeight, this.studio ? 1 : 0, 3.4, dt);
    this.stepFidget(dt, now);
    return started;
  }

  private stepFidget(dt: number, now: number): void {
    const run = this.fidget;
    if (run) {
      if (this.shown !== "idle" || this.studio || this.bored) {
        this.endFidget(now);
        return;
      }
      run.s += dt;
      if (run.fading) run.fade = Math.max(0, run.fade - dt / FIDGET_FADE_S);
      if (run.s >= FIDGET_TIMES[run.name][0] || run.fade <= 0) this.endFidget(now);
      return;
    }
    const forced = this.options.fidgets;
    const calm = this.shown === "idle" && this.wanted() === "idle" && !this.studio && this.studioWeight < 0.02 && !this.gestureBusy && this.blend === null && !this.yardBusy && this.options.motion;
    if (!calm || now < this.nextFidgetAt) return;
    if (forced === null && now - this.lastInput < QUIET_BEFORE_FIDGET_MS) return;
    const name = pickFidget(this.previousFidget, forced, this.hasCape, this.options.random);
    this.fidget = { name, side: this.options.random() < 0.5 ? -1 : 1, s: 0, fade: 1, fading: false };
    this.previousFidget = name;
  }

  private endFidget(now: number): void {
    this.fidget = null;
    const { fidgets, random } = this.options;
    this.nextFidgetAt = now + (fidgets !== null ? NEXT_FIDGET_SWITCH_MS : NEXT_FIDGET_MIN_MS + random() * (NEXT_FIDGET_MAX_MS - NEXT_FIDGET_MIN_MS));
  }

  /**
   * Milliseconds until the figure may change by itself (a fidget, or boredom), from now; Infinity
   * when nothing is coming. A loop that sleeps while settled wakes then.
   */
  nextChangeIn(): number {
    const now = this.options.now();
    const { motion, fidgets, boredAfter } = this.options;
    if (!motion) return Infinity;
    let at = Infinity;
    if (this.shown === "idle" && this.wanted() === "idle" && !this.studio) {
      at = Math.max(this.nextFidgetAt, fidgets !== null ? 0 : this.lastInput + QUIET_BEFORE_FIDGET_MS);
    }
    if (!this.bored && this.user === "idle" && this.task === null && !this.studio) at = Math.min(at, this.lastInput + boredAfter);
    return Math.max(0, at - now);
  }

  /** Nothing moves by itself: the loop may space its frames widely. */
  settled(): boolean {
    return this.fidget === null && this.blend === null && !this.studio && this.studioWeight < 0.001 && !MOVING.includes(this.shown);
  }
}

const MOVING: readonly ActionName[] = ["run", "hit", "walk", "swim", "fly", "rummage", "dance", "cheer", "flaunt", "elytra"];
