/**
 * One animated value of a folding panel. It is changed in place on every animation frame, outside
 * React, so a frame allocates nothing.
 */
export interface FoldSpring {
  at: number;
  speed: number;
  goal: number;
  /** A goal that takes over once the time reaches queuedAt. */
  queued: number | null;
  queuedAt: number;
}

export interface SpringTuning {
  stiffness: number;
  damping: number;
}

export interface SpringBounds {
  low: number;
  high: number;
}

const SUB_STEPS_PER_SECOND = 240;
const LONGEST_STEP = 0.034;

export function makeFoldSpring(value = 0): FoldSpring {
  return { at: value, speed: 0, goal: value, queued: null, queuedAt: 0 };
}

/** Folding (towards 1) is stiffer and better damped than unfolding. */
export function defaultTuning(goal: number): SpringTuning {
  return goal >= 0.5 ? { stiffness: 196, damping: 28 } : { stiffness: 180, damping: 17 };
}

/** Sets a goal that applies from the time `at` on. */
export function queueGoal(spring: FoldSpring, goal: number, at: number): void {
  spring.queued = goal;
  spring.queuedAt = at;
}

/** Puts the value at once where it should be, with nothing left to animate. */
export function jumpSpring(spring: FoldSpring, value: number): void {
  spring.at = value;
  spring.goal = value;
  spring.speed = 0;
  spring.queued = null;
}

/**
 * Advances the spring by dt seconds at the time now (ms, for the queue); returns whether it still
 * moves. Fixed 240 Hz sub-steps keep the motion the same at any frame rate.
 */
export function stepFoldSpring(
  spring: FoldSpring,
  now: number,
  dt: number,
  tuning?: SpringTuning,
  bounds: SpringBounds = { low: -0.12, high: 1 },
): boolean {
  let waiting = false;
  if (spring.queued !== null) {
    if (now >= spring.queuedAt) {
      spring.goal = spring.queued;
      spring.queued = null;
    } else {
      waiting = true;
    }
  }
  const { stiffness, damping } = tuning ?? defaultTuning(spring.goal);
  const step = Math.min(Math.max(dt, 0), LONGEST_STEP);
  const count = Math.max(1, Math.ceil(step * SUB_STEPS_PER_SECOND));
  const sub = step / count;
  for (let i = 0; i < count; i++) {
    spring.speed += (-stiffness * (spring.at - spring.goal) - damping * spring.speed) * sub;
    spring.at += spring.speed * sub;
    if (spring.at > bounds.high) {
      spring.at = bounds.high;
      spring.speed = Math.min(spring.speed, 0);
    } else if (spring.at < bounds.low) {
      spring.at = bounds.low;
      spring.speed = Math.max(spring.speed, 0);
    }
  }
  if (Math.abs(spring.at - spring.goal) < 0.0006 && Math.abs(spring.speed) < 0.006) {
    spring.at = spring.goal;
    spring.speed = 0;
    return waiting;
  }
  return true;
}

/** The same record under the name some pages use. */
export type SpringStepper = FoldSpring;
