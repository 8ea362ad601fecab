import { describe, expect, it } from "vitest";
import {
  FigureChooser,
  blendCarry,
  blendLength,
  blendOffset,
  carriedVelocity,
  facingYaw,
  fidgetWeight,
  headLook,
  pickFidget,
  stepFacing,
  stepKick,
  type ActionName,
  type ChooserOptions,
  type FidgetName,
} from "./logic";

/** A chooser on a clock the test moves, stepped at 60 frames a second. */
function chooser(options: Partial<ChooserOptions> = {}, action: ActionName = "idle") {
  let now = 0;
  let seed = 7;
  const random = () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
  const mind = new FigureChooser({ now: () => now, random, motion: true, fidgets: null, boredAfter: 45000, ...options }, action);
  const run = (ms: number, each: (at: number) => void = () => {}) => {
    const end = now + ms;
    while (now < end) {
      now = Math.min(end, now + 1000 / 60);
      mind.step(1 / 60);
      each(now);
    }
  };
  return { mind, run, at: () => now };
}

describe("the shown action", () => {
  it.each([
    ["idle", "swim", 0.46],
    ["idle", "wave", 0.26],
    ["sit", "walk", 0.46],
    ["rummage", "idle", 0.46],
    ["run", "hit", 0.26],
  ] as const)("blends %s to %s over %s s on the clock", (from, to, seconds) => {
    expect(blendLength(from, to)).toBe(seconds);
    const { mind, run } = chooser({}, from);
    run(100);
    mind.setAction(to);
    let lasted = 0;
    run(1000, () => {
      if (mind.blend) lasted += 1 / 60;
    });
    expect(mind.shown).toBe(to);
    expect(lasted).toBeGreaterThan(seconds - 2 / 60);
    expect(lasted).toBeLessThan(seconds + 2 / 60);
  });

  it("holds the run of a finished task for 1.1 s before going back", () => {
    const { mind, run } = chooser();
    mind.setTask("run");
    run(20);
    expect(mind.shown).toBe("run");
    mind.setTask(null);
    run(1050);
    expect(mind.shown).toBe("run");
    run(100);
    expect(mind.shown).toBe("idle");
  });

  it("keeps its action while the yard's task scene runs, and a task beats boredom and the user's choice", () => {
    const { mind, run } = chooser({ boredAfter: 4000 });
    run(4100);
    expect(mind.shown).toBe("sit");
    mind.setTask("rummage");
    run(20);
    expect(mind.shown).toBe("rummage");
    mind.yardBusy = true;
    mind.setTask(null);
    run(500);
    expect(mind.shown).toBe("rummage");
  });

  it("switches at once without motion", () => {
    const { mind, run } = chooser({ motion: false });
    mind.setAction("swim");
    run(20);
    expect(mind.shown).toBe("swim");
    expect(mind.blend).toBeNull();
  });
});

describe("boredom", () => {
  it("sits after the quiet time and stands at the next input", () => {
    const { mind, run } = chooser();
    run(44900);
    expect(mind.bored).toBe(false);
    run(200);
    expect(mind.bored).toBe(true);
    run(500);
    expect(mind.shown).toBe("sit");
    mind.input();
    run(600);
    expect(mind.shown).toBe("idle");
  });

  it.each([
    ["the wardrobe", (mind: FigureChooser) => mind.setStudio(true)],
    ["another action", (mind: FigureChooser) => mind.setAction("walk")],
    ["a task", (mind: FigureChooser) => mind.setTask("rummage")],
  ])("never comes in %s", (_, change) => {
    const { mind, run } = chooser({ boredAfter: 4000 });
    change(mind);
    run(5000);
    expect(mind.bored).toBe(false);
  });

  it("comes after 4 s with the bored switch", () => {
    const { mind, run } = chooser({ boredAfter: 4000 });
    run(4050);
    expect(mind.bored).toBe(true);
  });
});

describe("fidgets", () => {
  it("wait 5 s and a quiet pointer, then never repeat the last one", () => {
    const { mind, run } = chooser({ boredAfter: Infinity });
    const seen: FidgetName[] = [];
    const starts: number[] = [];
    run(200000, (at) => {
      if (mind.fidget && mind.fidget.s === 0) {
        seen.push(mind.fidget.name);
        starts.push(at);
      }
      // The pointer moves every 2 s for the first 20 s.
      if (at < 20000 && at % 2000 < 17) mind.input();
    });
    // The last move is at 18 s, so the first fidget waits until 21 s.
    expect(starts[0]).toBeGreaterThanOrEqual(21000);
    expect(starts[0]).toBeLessThan(21100);
    expect(seen.length).toBeGreaterThan(8);
    for (let i = 1; i < seen.length; i++) expect(seen[i]).not.toBe(seen[i - 1]);
    expect(seen).not.toContain("cape");
  });

  it("play in turn with the fidget switch, skipping the cape one without a cape", () => {
    const { mind, run } = chooser({ fidgets: "" });
    const seen: FidgetName[] = [];
    run(60000, () => {
      if (mind.fidget && mind.fidget.s === 0) seen.push(mind.fidget.name);
      mind.input();
    });
    expect(seen.slice(0, 7)).toEqual(["look", "stretch", "scratch", "shift", "tap", "inspect", "look"]);
  });

  it("fade out over 0.22 s once the user moves", () => {
    const { mind, run } = chooser({ fidgets: null });
    run(5100);
    expect(mind.fidget).not.toBeNull();
    mind.input();
    run(150);
    expect(mind.fidget?.fade).toBeGreaterThan(0);
    run(100);
    expect(mind.fidget).toBeNull();
  });

  it("pick a cape fidget only with a cape, and the forced one when given", () => {
    const random = () => 0.99;
    expect(pickFidget("inspect", null, false, random)).toBe("tap");
    expect(pickFidget("tap", null, true, random)).toBe("inspect");
    expect(pickFidget("look", "cape", true, random)).toBe("cape");
    expect(pickFidget("look", "cape", false, random)).toBe("stretch");
  });

  it("rise and fall smoothly inside their length", () => {
    expect(fidgetWeight("look", 0)).toBe(0);
    expect(fidgetWeight("look", 1.7)).toBe(1);
    expect(fidgetWeight("look", 3.4)).toBe(0);
    expect(fidgetWeight("look", 1.7, 0.5)).toBe(0.5);
  });
});

describe("the wake-up time of a sleeping figure", () => {
  it("is the first fidget, then each next one, and never comes while nothing is due", () => {
    const { mind, run } = chooser();
    expect(mind.nextChangeIn()).toBe(5000);
    // A pointer move at 4 s pushes the fidget to the end of the quiet time.
    run(4000);
    mind.input();
    expect(mind.nextChangeIn()).toBeCloseTo(3000, 0);
    // Whenever the loop wakes at the time it was given, the fidget starts in that frame.
    run(mind.nextChangeIn() + 1);
    expect(mind.fidget).not.toBeNull();
    expect(mind.settled()).toBe(false);
    const still = chooser({ motion: false }).mind;
    expect(still.nextChangeIn()).toBe(Infinity);
  });

  it("is boredom when the fidgets are further off, and nothing in the wardrobe or under a task", () => {
    const { mind } = chooser({ boredAfter: 4000 });
    expect(mind.nextChangeIn()).toBe(4000);
    mind.setStudio(true);
    expect(mind.nextChangeIn()).toBe(Infinity);
    mind.setStudio(false);
    mind.setTask("run");
    expect(mind.nextChangeIn()).toBe(Infinity);
  });
});

describe("facing and springs", () => {
  it.each([
    ["swim", false, -1.25],
    ["swim", true, -2.05],
    ["walk", false, -0.42],
    ["walk", true, -Math.PI + 0.38],
    ["hit", true, -Math.PI - 0.62],
  ] as const)("%s faces its yaw (wardrobe %s)", (action, studio, yaw) => {
    expect(facingYaw(action, studio)).toBeCloseTo(yaw, 9);
  });

  it("the facing spring settles on its target without wild overshoot, and jumps without motion", () => {
    const spring = { value: 0, speed: 0 };
    let peak = 0;
    for (let i = 0; i < 240; i++) {
      stepFacing(spring, 1, 1 / 60, true);
      peak = Math.max(peak, spring.value);
    }
    expect(spring.value).toBeCloseTo(1, 3);
    expect(peak).toBeLessThan(1.15);
    stepFacing(spring, -2, 1 / 60, false);
    expect(spring.value).toBe(-2);
  });

  it("a kick rings and dies away", () => {
    const kick = { value: 0, speed: 5.2 };
    let high = 0;
    for (let i = 0; i < 600; i++) {
      stepKick(kick, 1 / 60);
      high = Math.max(high, Math.abs(kick.value));
    }
    expect(high).toBeGreaterThan(0.2);
    expect(Math.abs(kick.value)).toBeLessThan(1e-3);
  });

  it("the head looks towards the pointer at home and over the shoulder in the wardrobe", () => {
    expect(headLook(2, 0, 0).yaw).toBeCloseTo(0.6);
    expect(headLook(0, 0, 1).yaw).toBeCloseTo(0.62);
    expect(headLook(0, 1, 1).pitch).toBeCloseTo(0.28 * 0.4);
  });
});

describe("the inertial blend", () => {
  it("starts from the old pose and carries no velocity at its end", () => {
    expect(blendOffset(0, 0.26)).toBe(1);
    expect(blendOffset(0.26, 0.26)).toBe(0);
    expect(blendCarry(0, 0.46)).toBe(0);
    expect(blendCarry(0.46, 0.46)).toBe(0);
    expect(blendCarry(0.1, 0.46)).toBeGreaterThan(0);
  });

  it.each([
    [0, 0.5, 1 / 60, 0, 14, 14],
    [0, 0.1, 1 / 60, 0, 14, 6],
    [0, 0.1, 1 / 60, 2, 14, 4],
    [0, 0.1, 0.2, 0, 14, 0],
    [0, -1, 1 / 60, 20, 30, -30],
  ])("carries velocity from %s to %s over %s s, less %s, within %s", (before, last, frame, own, limit, expected) => {
    expect(carriedVelocity(last, before, frame, own, limit)).toBeCloseTo(expected, 6);
  });
});
