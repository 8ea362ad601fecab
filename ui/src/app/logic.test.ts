import { describe, expect, it } from "vitest";
import { stageFit } from "../widgets/stage";
import {
  drawRows,
  foldDelays,
  foldGoal,
  gooParticles,
  moreOpacity,
  nearness,
  pillTransform,
  readFolded,
  rowDepths,
  stackHeight,
  stepPill,
  tileColours,
  writeFolded,
} from "./logic";

function seeded(seed: number) {
  let x = seed;
  return () => {
    x = (x * 16807) % 2147483647;
    return x / 2147483647;
  };
}

describe("stage scaling", () => {
  it.each([
    [1000, 600, 2 / 3, 1500, 900, 1],
    [2000, 900, 1, 2000, 900, 2000 / 1500],
    [1500, 1200, 1, 1500, 1200, 1200 / 900],
    [3000, 1800, 2, 1500, 900, 1],
  ])("a %d × %d window", (width, height, fit, stageWidth, stageHeight, cover) => {
    const result = stageFit(width, height);
    expect(result.fit).toBeCloseTo(fit, 4);
    expect(result.width).toBeCloseTo(stageWidth, 6);
    expect(result.height).toBeCloseTo(stageHeight, 6);
    expect(result.cover).toBeCloseTo(cover, 6);
  });
});

describe("sidebar pill", () => {
  it("springs to its goal and stops there", () => {
    const pill = { y: 0, speed: 0, goal: 180 };
    let frames = 0;
    let highest = 0;
    while (stepPill(pill, 1 / 60) && frames < 600) {
      frames++;
      highest = Math.max(highest, pill.y);
    }
    expect(pill).toEqual({ y: 180, speed: 0, goal: 180 });
    expect(frames).toBeLessThan(120);
    // A light overshoot, no more.
    expect(highest).toBeGreaterThan(180);
    expect(highest).toBeLessThan(200);
  });

  it.each([
    [0, "translateY(12px) scale(1, 1)"],
    [760, "translateY(12px) scale(0.93, 1.2)"],
    [-100_000, "translateY(12px) scale(0.909, 1.26)"],
  ])("at speed %d it is drawn %s", (speed, transform) => {
    expect(pillTransform({ y: 12, speed, goal: 0 }).replace(/(\d\.\d{3})\d+/g, "$1")).toBe(transform);
  });
});

describe("pointer proximity", () => {
  it.each([
    [100, 100, 1, "1.000"],
    [139, 100, 1, "0.250"],
    [178, 100, 1, "0.000"],
    [300, 100, 1, "0.000"],
    // The sidebar drawn twice as large: 156 screen pixels are 78 layout pixels.
    [178, 100, 2, "0.250"],
  ])("pointer at %d, item at %d, scale %d: %s", (pointer, item, scale, near) => {
    expect(nearness(pointer, item, scale)).toBe(near);
  });
});

describe("goo burst", () => {
  it.each([
    ["linear-gradient(110deg,#59c173,#5d26c1)", ["#59c173", "#5d26c1"]],
    ["#3b82f6", ["#3b82f6"]],
    ["red", ["#5fe08f"]],
    ["#fff", ["#5fe08f"]],
  ])("colours of %s", (background, colours) => {
    expect(tileColours(background)).toEqual(colours);
  });

  it("keeps every drop 8 px inside the sidebar and takes the colours in turn", () => {
    const random = seeded(7);
    for (const left of [0, 10, 120]) {
      const drops = gooParticles({ left, top: 300, width: 200, height: 45 }, 240, ["#111111", "#222222"], random);
      expect(drops).toHaveLength(16);
      for (const drop of drops) {
        expect(drop.x + drop.dx).toBeGreaterThanOrEqual(8 - 1e-9);
        expect(drop.x + drop.dx).toBeLessThanOrEqual(232 + 1e-9);
        expect(drop.size).toBeGreaterThanOrEqual(9);
        expect(drop.size).toBeLessThanOrEqual(20);
      }
      expect(drops.slice(0, 3).map((drop) => drop.colour)).toEqual(["#111111", "#222222", "#111111"]);
    }
  });
});

describe("folding groups", () => {
  it.each([
    [6, 2, [1, 2, 0, 3, 4, 5]],
    [3, 0, [0, 1, 2]],
    [3, -1, [0, 1, 2]],
    [3, 2, [1, 2, 0]],
  ])("%d rows with row %d current stack as %j", (rows, current, depths) => {
    expect(rowDepths(rows, current)).toEqual(depths);
  });

  it.each([
    [true, false, 1],
    [true, true, 1],
    [false, true, 0.05],
    [false, false, 0],
  ])("folded %s, title hovered %s: goal %d", (folded, hovered, goal) => {
    expect(foldGoal(folded, hovered)).toBe(goal);
  });

  it.each([
    [true, true, [24, 0, 48]],
    [true, false, [0, 24, 48]],
    [false, true, [0, 0, 0]],
  ])("fold changed %s, folding %s: rows start %j ms later", (changed, folding, delays) => {
    expect(foldDelays([1, 0, 2], changed, folding)).toEqual(delays);
  });

  it("draws a folded group as a stack with the current row on top", () => {
    const depths = rowDepths(4, 1);
    const rows = drawRows([1, 1, 1, 1], depths, 0);
    const [second, top, third, fourth] = rows;
    expect(top).toMatchObject({ shift: -45, scale: 1, zIndex: 50, opacity: 1, content: 1, clip: null, upper: 0, lower: 45 });
    expect(second).toMatchObject({ shift: 6, zIndex: 49, content: 0 });
    expect(second?.opacity).toBeCloseTo(0.82);
    // The top row covers all of the layer under it but its lowest 6 px.
    expect(second?.clip).toBeCloseTo((45 - (51 - 45 * 0.94)) / 0.94);
    expect(third).toMatchObject({ zIndex: 48 });
    expect(third?.opacity).toBeCloseTo(0.64);
    expect(third?.lower).toBeCloseTo(57);
    // The fourth row lies at depth 3: hidden under the two layers.
    expect(fourth?.opacity).toBeCloseTo(0);
    expect(stackHeight([1, 1, 1, 1], depths)).toBeCloseTo(57);
    expect(moreOpacity([1, 1, 1, 1])).toBe(1);
  });

  it("leaves unfolded rows alone and shows the badge only as the last row folds", () => {
    expect(drawRows([0, 0], [0, 1], 0)).toEqual([null, null]);
    expect(stackHeight([0, 0], [0, 1])).toBeNull();
    expect(moreOpacity([1, 0.5, 1])).toBe(0.25);
    // A peek spreads the layers apart.
    expect(drawRows([1, 1], [0, 1], 1)[1]?.shift).toBe(10 - 45);
  });

  it.each([
    ['["nav.zorv"]', ["nav.zorv"]],
    ['["nav.zorv", 3, null, "nav.settings"]', ["nav.zorv", "nav.settings"]],
    ['{"nav.zorv": true}', []],
    ["not json", []],
    [null, []],
  ])("stored %s reads as %j", (stored, folded) => {
    expect(readFolded({ getItem: () => stored })).toEqual(folded);
  });

  it("survives a storage that refuses", () => {
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(readFolded(refusing)).toEqual([]);
    expect(() => writeFolded(refusing, ["nav.zorv"])).not.toThrow();
  });
});
