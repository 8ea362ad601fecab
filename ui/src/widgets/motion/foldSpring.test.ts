import { describe, expect, it } from "vitest";
import { defaultTuning, jumpSpring, makeFoldSpring, queueGoal, stepFoldSpring, type FoldSpring } from "./foldSpring";

/** Steps at a frame rate for a time; returns the values seen and how many frames it moved. */
function run(spring: FoldSpring, fps: number, seconds: number, start = 0) {
  const dt = 1 / fps;
  const seen: number[] = [];
  let moving = 0;
  for (let frame = 1; frame <= Math.round(seconds * fps); frame++) {
    if (stepFoldSpring(spring, start + frame * dt * 1000, dt)) moving = frame;
    seen.push(spring.at);
  }
  return { seen, moving };
}

describe("fold spring", () => {
  it.each([
    [1, { stiffness: 196, damping: 28 }],
    [0.5, { stiffness: 196, damping: 28 }],
    [0.05, { stiffness: 180, damping: 17 }],
    [0, { stiffness: 180, damping: 17 }],
  ])("goal %d is tuned %j", (goal, tuning) => {
    expect(defaultTuning(goal)).toEqual(tuning);
  });

  it("moves the same at 30, 60 and 144 frames a second", () => {
    const at = [30, 60, 144].map((fps) => {
      const spring = makeFoldSpring();
      spring.goal = 1;
      run(spring, fps, 0.3);
      return spring.at;
    });
    expect(at[0]).toBeCloseTo(at[1] as number, 3);
    expect(at[2]).toBeCloseTo(at[1] as number, 2);
  });

  it("stays inside its bounds and settles exactly on the goal", () => {
    const spring = makeFoldSpring();
    spring.goal = 1;
    const { seen, moving } = run(spring, 60, 3);
    expect(Math.max(...seen)).toBeLessThanOrEqual(1);
    expect(moving).toBeLessThan(180);
    expect(spring).toMatchObject({ at: 1, speed: 0 });
    // Unfolding undershoots zero, but never below the lower bound.
    spring.goal = 0;
    const back = run(spring, 60, 3);
    expect(Math.min(...back.seen)).toBeGreaterThanOrEqual(-0.12);
    expect(Math.min(...back.seen)).toBeLessThan(0);
    expect(spring.at).toBe(0);
  });

  it("treats a long pause between frames as one short step", () => {
    const long = makeFoldSpring();
    long.goal = 1;
    stepFoldSpring(long, 0, 2);
    const short = makeFoldSpring();
    short.goal = 1;
    stepFoldSpring(short, 0, 0.034);
    expect(long.at).toBe(short.at);
    // A clock that went backwards moves nothing.
    const still = makeFoldSpring(0.4);
    still.goal = 1;
    stepFoldSpring(still, 0, -1);
    expect(still.at).toBe(0.4);
  });

  it("waits for a queued goal and counts as moving meanwhile", () => {
    const spring = makeFoldSpring();
    queueGoal(spring, 1, 100);
    expect(stepFoldSpring(spring, 50, 0.016)).toBe(true);
    expect(spring).toMatchObject({ at: 0, goal: 0, queued: 1 });
    stepFoldSpring(spring, 100, 0.016);
    expect(spring.goal).toBe(1);
    expect(spring.queued).toBeNull();
    expect(spring.at).toBeGreaterThan(0);
  });

  it("jumps without animating", () => {
    const spring = makeFoldSpring();
    queueGoal(spring, 1, 500);
    spring.speed = 3;
    jumpSpring(spring, 0.7);
    expect(spring).toEqual({ at: 0.7, speed: 0, goal: 0.7, queued: null, queuedAt: 500 });
    expect(stepFoldSpring(spring, 0, 0.016)).toBe(false);
  });
});
