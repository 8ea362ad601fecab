import { describe, expect, it } from "vitest";
import { FigureChooser, type ActionName } from "./logic";
import {
  FROZEN_AT,
  RummageState,
  YARD,
  backOut,
  band,
  blockScale,
  cartX,
  chooseWithYard,
  laid,
  lidAngle,
  ramp,
  rummagePose,
  searchEnd,
  taskWithYard,
  yardPhase,
  yardPlace,
  type YardEvent,
  type YardPhase,
} from "./yardTimeline";

const close = (value: number, expected: number, digits = 3) => expect(value).toBeCloseTo(expected, digits);

describe("the yard's easing", () => {
  it.each([
    [-30, 0],
    [-24, 0],
    [-20, 0.5],
    [-16, 1],
    [0, 1],
    [26, 1],
    [30, 0.5],
    [34, 0],
    [40, 0],
  ])("band(%s) = %s: the yard thins out between −24 and −16 and between 26 and 34", (x, expected) => {
    close(band(x), expected);
  });

  it("ramps, and eases out past its end before settling", () => {
    expect([ramp(-1, 0, 2), ramp(1, 0, 2), ramp(5, 0, 2)]).toEqual([0, 0.5, 1]);
    close(backOut(0, 1.6), 0);
    close(backOut(1, 1.6), 1);
    const peak = Math.max(...Array.from({ length: 101 }, (_, i) => backOut(i / 100, 0.9)));
    expect(peak).toBeGreaterThan(1);
    expect(peak).toBeLessThan(1.2);
  });

  it.each([
    ["a pose", 4.45, false, null],
    ["a task still running", Infinity, true, null],
    ["a task released after 1 s", 3.15, true, 1],
    ["a task released after 5 s", 5, true, 5],
  ] as const)("ends the search of %s at %s s", (_, expected, task, release) => {
    close(searchEnd(task, release), expected, 6);
  });
});

describe("the props on the timeline", () => {
  const R = 4.45;

  it("rolls the cart in from the right, past the middle, to rest, and out to the left", () => {
    close(cartX(0, R), 46);
    close(cartX(YARD.arriveAt, R), 46);
    const arriving = Array.from({ length: 120 }, (_, i) => cartX(YARD.arriveAt + (i / 120) * YARD.arriveFor, R));
    expect(Math.min(...arriving)).toBeLessThan(0);
    close(cartX(YARD.arriveAt + YARD.arriveFor, R), 0);
    close(cartX(R + YARD.leaveAt, R), 0);
    close(cartX(R + YARD.leaveAt + YARD.leaveFor / 2, R), -11.5);
    close(cartX(R + YARD.leaveAt + YARD.leaveFor, R), -46);
  });

  it("lays the track segment by segment and takes it up after the ending", () => {
    for (let i = 0; i < 4; i++) {
      expect(laid(i, i * YARD.layEach, R)).toBe(0);
      close(laid(i, i * YARD.layEach + YARD.layFor, R), 1);
      close(laid(i, R + YARD.clearAt + i * YARD.layEach + YARD.layFor, R), 0);
    }
    // The third segment is still above ground when the first has landed.
    const early = yardPlace(0.2, R, true, 1);
    expect(early.segments.map((segment) => segment.shown)).toEqual([true, true, true, false]);
    expect(early.segments[2]!.y).toBeGreaterThan(-15);
    const resting = yardPlace(2, R, true, 1);
    for (const segment of resting.segments) {
      close(segment.y, -15);
      close(segment.scale, 1);
    }
    close(resting.trackShadow, 0.8);
  });

  it("opens the lid for the search and closes it after R", () => {
    expect(lidAngle(1, R)).toBeCloseTo(0);
    close(lidAngle(3, R), -1.8);
    close(lidAngle(R + YARD.lidCloseAt + YARD.lidCloseFor, R), 0);
  });

  it("brings up the block only when found, spinning in, and puts it away", () => {
    expect(blockScale(R + 1, R, false, 1)).toBe(0);
    close(blockScale(R + 1, R, true, 1), 1);
    close(blockScale(R + 1, R, true, 0.5), 0.5);
    close(blockScale(R + YARD.putAwayAt + YARD.putAwayFor, R, true, 1), 0);
    const place = yardPlace(R + YARD.iconAt, R, true, 1);
    close(place.block.yaw, 2 * Math.PI + 0.2 * Math.sin(5 * (R + YARD.iconAt)));
  });

  it("bobs and rocks the cart only while it moves or settles, and fades its shadow at the band's edge", () => {
    const rolling = yardPlace(YARD.arriveAt + 0.3, R, true, 1);
    expect(rolling.cart.shown).toBe(true);
    expect(rolling.cart.wheels).toBeCloseTo(-rolling.cart.x / 2);
    const resting = yardPlace(3.5, R, true, 1);
    expect(resting.cart.bob).toBe(0);
    expect(Math.abs(resting.cart.roll)).toBeLessThan(1e-3);
    close(resting.cartShadow, 1);
    const gone = yardPlace(R + YARD.leaveAt + YARD.leaveFor, R, true, 1);
    expect(gone.cart.shown).toBe(false);
    expect(yardPlace(0.1, R, true, 1).cart.shown).toBe(false);
    // Leaving: the shadow thins as the cart passes −16 .. −24.
    const leaving = yardPlace(R + YARD.leaveAt + 0.85, R, true, 1);
    expect(leaving.cart.x).toBeLessThan(-16);
    expect(leaving.cart.x).toBeGreaterThan(-24);
    expect(leaving.cartShadow).toBeGreaterThan(0);
    expect(leaving.cartShadow).toBeLessThan(1);
  });

  it.each([
    [0.2, "lay"],
    [1, "arrive"],
    [3, "search"],
    [R + 0.5, "found"],
    [R + 2, "leave"],
    [R + 3, "rest"],
  ] as const)("at %s s the phase is %s", (t, phase) => {
    expect(yardPhase(t, R, true)).toBe(phase);
  });
});

describe("the rummage pose", () => {
  const R = 4.45;

  it("stands, bends over the chest, digs, and straightens after R", () => {
    const standing = rummagePose(0.2, R, true);
    expect(standing.lean).toBe(0);
    close(standing.leftArmX, 0);
    const bent = rummagePose(2.2, R, true);
    expect(bent.lean).toBeGreaterThan(0.7);
    expect(bent.back).toBeCloseTo(1.4);
    // The arms dig in turn.
    expect(Math.sign(bent.leftArmX - bent.rightArmX)).not.toBe(0);
    // The pulse plunges the right hand 1.9 s into each 2.9 s of search.
    const plunge = rummagePose(YARD.searchFrom + 1.9 + 0.275, R, true);
    close(plunge.plunge, 2.3, 2);
    expect(rummagePose(YARD.searchFrom + 1, R, true).plunge).toBe(0);
    const after = rummagePose(R + YARD.endsAfter, R, true);
    expect(after.lean).toBe(0);
    expect(after.lift).toBe(0);
  });

  it("lifts the block and hops when found, shrugs when empty", () => {
    const found = rummagePose(R + 0.69, R, true);
    close(found.lift, 1);
    close(found.hop, 2.2, 2);
    expect(found.headPitch).toBeLessThan(0);
    expect(rummagePose(R + 0.69, R, false).hop).toBe(0);
    const shrug = rummagePose(R + 0.9, R, false);
    close(shrug.leftArmOut, 0.6);
    close(shrug.rightArmOut, 0.6);
    close(shrug.headRoll, 0.12);
    expect(shrug.lift).toBe(0);
  });

  it("turns the head after the cart as it arrives and leaves, the body a little", () => {
    const arriving = rummagePose(0.75, R, true);
    expect(arriving.headWeight).toBeGreaterThan(0.9);
    expect(arriving.headYaw).toBeGreaterThan(0.5);
    close(arriving.bodyYaw, 0.15 * arriving.headYaw * arriving.headWeight);
    const leaving = rummagePose(R + YARD.leaveAt + 0.9, R, true);
    expect(leaving.headYaw).toBeLessThan(-0.5);
  });
});

/** A figure's mind and its yard on a clock the test moves, stepped at 60 frames a second. */
function figure(action: ActionName, motion = true) {
  let now = 0;
  const mind = new FigureChooser({ now: () => now, random: () => 0.5, motion, fidgets: null, boredAfter: 1e9 }, action);
  const yard = new RummageState(motion);
  if (mind.shown === "rummage") yard.start(false);
  const events: { at: number; event: YardEvent }[] = [];
  const phases: { at: number; clock: number; phase: YardPhase | null; shown: ActionName }[] = [];
  const run = (seconds: number) => {
    const end = now + seconds * 1000;
    while (now < end - 1e-6) {
      now += 1000 / 60;
      chooseWithYard(mind, yard, 1 / 60);
      for (const event of yard.events()) events.push({ at: yard.clock, event });
      const phase = yard.phase(mind.shown === "rummage");
      if (phases.at(-1)?.phase !== phase) phases.push({ at: now / 1000, clock: yard.clock, phase, shown: mind.shown });
    }
  };
  return { mind, yard, run, events, phases, task: (task: "rummage" | null, outcome?: "found" | "empty") => taskWithYard(mind, yard, task, outcome) };
}

describe("the task scene", () => {
  it("searches until 3.15 s for a check that ends after 1 s, then ends found with the block's moments", () => {
    const f = figure("idle");
    f.task("rummage");
    f.run(1);
    expect(f.mind.shown).toBe("rummage");
    expect(f.yard.running(true)).toBe(true);
    f.task(null, "found");
    // The figure is held: the user's idle waits for the scene.
    f.run(3);
    expect(f.mind.shown).toBe("rummage");
    f.run(4);
    expect(f.phases.map((entry) => entry.phase)).toEqual(["lay", "arrive", "search", "found", "leave", "rest", null]);
    const foundAt = f.phases.find((entry) => entry.phase === "found")!;
    close(foundAt.clock, 3.15, 1);
    // Released at its end: the figure turns back to idle at once.
    const rest = f.phases.find((entry) => entry.phase === "rest")!;
    close(rest.clock, 3.15 + YARD.endsAfter, 1);
    expect(f.mind.shown).toBe("idle");
    expect(f.events.map(({ event }) => event)).toEqual([
      { sparkles: 26, kick: 2.2 },
      { sparkles: 0, kick: 2.4 },
      { sparkles: 10, kick: 0 },
    ]);
    close(f.events[0]!.at, 3.15 + YARD.sparkleAt, 1);
  });

  it("shrugs without a block or sparkles when the launch fails", () => {
    const f = figure("idle");
    f.task("rummage");
    f.run(4);
    f.task(null, "empty");
    close(f.yard.R, 4, 1);
    f.run(1);
    expect(f.yard.phase(true)).toBe("empty");
    f.run(5);
    expect(f.events).toEqual([]);
    expect(f.phases.map((entry) => entry.phase)).toContain("empty");
    expect(f.phases.map((entry) => entry.phase)).not.toContain("found");
  });

  it("waits in its search for as long as the task runs", () => {
    const f = figure("idle");
    f.task("rummage");
    f.run(30);
    expect(f.yard.phase(true)).toBe("search");
    expect(f.yard.running(true)).toBe(true);
  });

  it("takes a new task that comes during the ending after its rest", () => {
    const f = figure("idle");
    f.task("rummage");
    f.run(2);
    f.task(null, "found");
    f.run(1.5);
    f.task("rummage");
    f.run(5);
    // Back in a new scene, as a task, searching until released.
    expect(f.yard.task).toBe(true);
    expect(f.yard.release).toBeNull();
    expect(f.mind.shown).toBe("rummage");
    expect(f.yard.clock).toBeLessThan(3);
  });
});

describe("rummage as the figure's action", () => {
  it("loops as a pose: search until 4.45 s, ending, 1.4 s rest, replay", () => {
    const f = figure("rummage");
    f.run(12);
    const clocks = f.phases.map((entry) => [entry.phase, Math.round(entry.clock * 10) / 10]);
    expect(clocks.slice(0, 8)).toEqual([
      ["lay", 0],
      ["arrive", 0.4],
      ["search", 1.9],
      ["found", 4.5],
      ["leave", 5.5],
      ["rest", 7.4],
      ["lay", 0],
      ["arrive", 0.4],
    ]);
    // Played as a pose it never holds the figure.
    expect(f.yard.task).toBe(false);
  });

  it("becomes the task when one comes before R, and the next replay is one when it comes after", () => {
    const before = figure("rummage");
    before.run(2);
    before.task("rummage");
    expect(before.yard.R).toBe(Infinity);
    before.run(8);
    expect(before.yard.phase(true)).toBe("search");

    const after = figure("rummage");
    after.run(5);
    after.task("rummage");
    expect(after.yard.task).toBe(false);
    after.run(4.5);
    expect(after.yard.task).toBe(true);
    expect(after.yard.running(true)).toBe(true);
  });

  it("holds a frozen search at 2.85 s without motion and makes no sparkles", () => {
    const f = figure("rummage", false);
    f.run(2);
    expect(f.yard.clock).toBe(FROZEN_AT);
    expect(f.yard.phase(true)).toBe("search");
    f.task("rummage");
    f.task(null, "found");
    f.run(8);
    expect(f.yard.clock).toBe(FROZEN_AT);
    expect(f.events).toEqual([]);
    expect(f.yard.running(true)).toBe(false);
    // Presence goes at once when the figure turns to another action.
    f.mind.setAction("idle");
    f.run(0.1);
    expect(f.yard.presence).toBe(0);
  });

  it("lets the yard fade out over 0.3 s after the figure leaves rummage", () => {
    const f = figure("rummage");
    f.run(1);
    f.mind.setAction("wave");
    f.run(0.15);
    expect(f.yard.presence).toBeGreaterThan(0.3);
    expect(f.yard.presence).toBeLessThan(0.7);
    f.run(0.2);
    expect(f.yard.presence).toBe(0);
    expect(f.yard.phase(false)).toBeNull();
  });
});
