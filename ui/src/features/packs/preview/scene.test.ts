import { describe, expect, it } from "vitest";
import {
  BLOCK_KINDS,
  armLag,
  boxUv,
  buildIsland,
  dragLook,
  dragBegun,
  drawnBow,
  elapsedTicks,
  equipStep,
  frameDue,
  hotbar,
  orbitPosition,
  pose,
  previewRequest,
  releaseSwings,
  screenPoint,
  sheetEntries,
  wheelDistance,
  wheelSlot,
  type Equip,
} from "./scene";

describe("the island and what a look needs", () => {
  it("builds the same island every time, with the bed walled in and the bridge on fire", () => {
    const island = buildIsland();
    expect(buildIsland()).toEqual(island);
    const at = (x: number, y: number, z: number) => island.get(`${x},${y},${z}`);
    expect(at(-1, 0, -3)).toEqual({ kind: "bedFoot", position: [-1, 0, -3], turn: 270 });
    expect(at(0, 0, -3)?.kind).toBe("bedHead");
    // The defence: wool next to the bed, planks outside it, obsidian on the outer edges' corners.
    expect(at(1, 0, -3)?.kind).toBe("wool");
    expect(at(2, 0, -3)?.kind).toBe("planks");
    expect(at(3, 3, -3)?.kind).toBe("obsidian");
    expect(at(3, 0, -3)?.kind).toBe("endStone");
    expect(at(0, 1, -3)?.kind).toBe("wool");
    expect(at(-6, 3, 1)?.kind).toBe("glass");
    expect(at(-6, 1, 2)).toEqual({ kind: "ladder", position: [-6, 1, 2], turn: 180 });
    expect(at(11, 0, 2)?.kind).toBe("fire");
    expect([7, 8, 9, 10, 11, 12].every((x) => at(x, -1, 2)?.kind === "wool")).toBe(true);
    // The ore blocks replace the grass they stand in.
    expect(at(-3, -1, 2)?.kind).toBe("iron");
    expect(at(-2, -1, 2)?.kind).toBe("gold");
    // Grass tops the ellipse, with dirt right under it and stone deeper down.
    expect(at(0, -1, 0)?.kind).toBe("grass");
    expect(at(0, -2, 0)?.kind).toBe("dirt");
    expect(at(0, -5, 0)?.kind).toBe("stone");
    expect(at(8, -1, 6)).toBeUndefined();
  });

  it("asks for every model once and the pictures the HUD, fire and armour need", () => {
    const request = previewRequest();
    expect(new Set(request.models).size).toBe(request.models.length);
    for (const kind of Object.values(BLOCK_KINDS)) expect(request.models).toContain(kind.model);
    for (const tool of ["item/wooden_sword", "item/stone_pickaxe", "item/iron_sword", "item/diamond_pickaxe", "item/bow_pulling_2", "item/emerald"])
      expect(request.models).toContain(tool);
    expect(request.pictures.slice(0, 5)).toEqual(["gui/widgets", "gui/icons", "font/ascii", "blocks/fire_layer_0", "blocks/fire_layer_1"]);
    expect(request.pictures).toContain("models/armor/leather_layer_2_overlay");
    expect(request.pictures).toHaveLength(15);
    const sheet = sheetEntries();
    expect(sheet).toHaveLength(33);
    expect(sheet[0]).toEqual({ model: "item/wooden_sword" });
    expect(sheet.slice(-3)).toEqual([{ picture: "blocks/ladder" }, { picture: "blocks/bed_head_top" }, { picture: "blocks/fire_layer_0" }]);
    expect(hotbar("wood").map((item) => item.model).filter((model) => model.includes("wooden"))).toEqual(["item/wooden_sword", "item/wooden_pickaxe"]);
    expect(hotbar("iron")[7]).toEqual({ model: "item/golden_apple", count: 3, use: "eat" });
  });
});

describe("the frame clock", () => {
  /** Frames drawn in one second of 60 Hz animation frames with the pacer's gap. */
  const drawnInASecond = (gap: number) => {
    let last: number | null = null;
    let drawn = 0;
    for (let frame = 0; frame < 60; frame++) {
      const now = frame * (1000 / 60);
      if (!frameDue(now, last, gap)) continue;
      last = now;
      drawn++;
    }
    return drawn;
  };

  it.each([
    [0, 60],
    [32, 30],
    [1000 / 12, 12],
  ])("draws at a gap of %d ms %d frames a second", (gap, frames) => {
    expect(drawnInASecond(gap)).toBe(frames);
    expect(drawnInASecond(gap)).toBeLessThanOrEqual(gap === 32 ? 31 : 60);
  });

  it("counts ticks since the last frame, one for the first and at most five after a pause", () => {
    expect(elapsedTicks(500, null)).toBe(1);
    expect(elapsedTicks(1050, 1000)).toBeCloseTo(1);
    expect(elapsedTicks(1025, 1000)).toBeCloseTo(0.5);
    expect(elapsedTicks(9000, 1000)).toBeCloseTo(5);
    expect(elapsedTicks(900, 1000)).toBe(0);
  });
});

describe("held items and arms", () => {
  it("lowers the sword out of view before the bow takes its place, then raises it", () => {
    let equip: Equip = { progress: 1, held: "item/diamond_sword" };
    const seen: Equip[] = [];
    for (let tick = 0; tick < 6; tick++) {
      equip = equipStep(equip, "item/bow", 1);
      seen.push(equip);
    }
    expect(seen.map((step) => step.held)).toEqual(["item/diamond_sword", "item/diamond_sword", "item/bow", "item/bow", "item/bow", "item/bow"]);
    expect(seen[1]?.progress).toBeCloseTo(0.2);
    expect(seen[2]?.progress).toBe(0);
    expect(seen[5]?.progress).toBe(1);
  });

  it.each([
    [0, null],
    [0.5, "item/bow_pulling_0"],
    [13, "item/bow_pulling_0"],
    [14, "item/bow_pulling_1"],
    [17.9, "item/bow_pulling_1"],
    [18, "item/bow_pulling_2"],
  ])("a bow drawn for %d ticks shows %s", (ticks, model) => {
    expect(drawnBow(ticks)).toBe(model);
  });

  it("lets the arm follow the head by half the gap a tick", () => {
    expect(armLag(0, 100, 1)).toBe(50);
    expect(armLag(0, 100, 2)).toBe(75);
    expect(armLag(40, 40, 3)).toBe(40);
  });

  it("poses the arms for holding, blocking, swinging and aiming", () => {
    const still = pose(0, { holding: true, blocking: false, swing: null, aiming: false });
    expect(still.rightArm[0]).toBeCloseTo(-Math.PI / 10);
    expect(still.rightArm[2]).toBeCloseTo(-0.1);
    expect(still.leftArm[2]).toBeCloseTo(0.1);
    expect(still.rightPlace).toEqual([-5, -2, -0]);
    const blocking = pose(0, { holding: true, blocking: true, swing: null, aiming: false });
    expect(blocking.rightArm[0]).toBeCloseTo(-Math.PI / 20 - 0.9424779);
    expect(blocking.rightArm[1]).toBeCloseTo(0.5235988);
    const swing = pose(0, { holding: true, blocking: false, swing: 0.5, aiming: false });
    expect(swing.body[1]).toBeCloseTo(-Math.sin(Math.sqrt(0.5) * 2 * Math.PI) * 0.2);
    expect(swing.rightArm[0]).toBeCloseTo(-Math.PI / 10 - Math.sin(0.9375 * Math.PI) * 1.2 - 0.525);
    const aiming = pose(3, { holding: true, blocking: false, swing: null, aiming: true });
    expect(aiming.rightArm.slice(0, 2)).toEqual([-Math.PI / 2, 0.1]);
    expect(aiming.leftArm.slice(0, 2)).toEqual([-Math.PI / 2, -0.5]);
  });
});

describe("cameras and input", () => {
  it("places the orbit camera around its target", () => {
    const [x, y, z] = orbitPosition(0, 0, 10, [1, 2, 3]);
    expect([x, y, z]).toEqual([1, 2, 13]);
    const above = orbitPosition(Math.PI / 2, Math.PI / 4, 10, [0, 0, 0]);
    expect(above[0]).toBeCloseTo(Math.SQRT1_2 * 10);
    expect(above[1]).toBeCloseTo(Math.SQRT1_2 * 10);
    expect(above[2]).toBeCloseTo(0);
  });

  it("turns the orbit in radians and the head in degrees, within their limits", () => {
    expect(dragLook("world", { yaw: 0.42, pitch: 0.42 }, 100, 10)).toEqual({ yaw: 0.42 - 0.8, pitch: 0.48 });
    expect(dragLook("world", { yaw: 0, pitch: 0.42 }, 0, 1000).pitch).toBe(1.35);
    expect(dragLook("world", { yaw: 0, pitch: 0.42 }, 0, -1000).pitch).toBe(0.05);
    expect(dragLook("hand", { yaw: 128, pitch: 12 }, 40, -8)).toEqual({ yaw: 138, pitch: 10 });
    expect(dragLook("hand", { yaw: 0, pitch: 80 }, 0, 100).pitch).toBe(89);
  });

  it("zooms within 8 to 34 and wraps the slot", () => {
    let distance = 18.5;
    for (let i = 0; i < 40; i++) distance = wheelDistance(distance, -1);
    expect(distance).toBe(8);
    for (let i = 0; i < 40; i++) distance = wheelDistance(distance, 1);
    expect(distance).toBe(34);
    expect(wheelSlot(8, 1)).toBe(0);
    expect(wheelSlot(0, -1)).toBe(8);
    expect(wheelSlot(3, 1)).toBe(4);
  });

  it("swings on a click that moved 3 pixels, turns on one that moved 5, and swings once for two clicks 100 ms apart", () => {
    expect(dragBegun(3, 0)).toBe(false);
    expect(dragBegun(3, 2)).toBe(false);
    expect(dragBegun(5, 0)).toBe(true);
    expect(releaseSwings(dragBegun(3, 0), false, 1000, -Infinity)).toBe(true);
    expect(releaseSwings(dragBegun(5, 0), false, 1000, -Infinity)).toBe(false);
    expect(releaseSwings(false, true, 1000, -Infinity)).toBe(false);
    expect(releaseSwings(false, false, 1100, 1000)).toBe(false);
    expect(releaseSwings(false, false, 1200, 1000)).toBe(true);
  });

  it("projects points to the screen and leaves out those behind the camera", () => {
    expect(screenPoint([1, -0.5, 0, 2])).toEqual([0.5, -0.25]);
    expect(screenPoint([0.12345, 0, 0, 1])).toEqual([0.123, 0]);
    expect(screenPoint([1, 1, 1, -1])).toBeNull();
  });
});

describe("armour boxes", () => {
  it("maps a box's faces onto the 64 × 32 picture, mirrored for the left side", () => {
    const uv = boxUv([0, 16], [4, 12, 4], false);
    expect(uv).toHaveLength(48);
    // +x shows the left side (x 8..12, y 20..32), top-left corner first.
    expect(uv.slice(0, 8)).toEqual([8 / 64, 1 - 20 / 32, 12 / 64, 1 - 20 / 32, 8 / 64, 0, 12 / 64, 0]);
    // +y, the top: x 4..8, y 16..20.
    expect(uv.slice(16, 24)).toEqual([4 / 64, 1 - 16 / 32, 8 / 64, 1 - 16 / 32, 4 / 64, 1 - 20 / 32, 8 / 64, 1 - 20 / 32]);
    // −y, the bottom, in its own order: x 8..12, y 16..20.
    expect(uv.slice(24, 32)).toEqual([8 / 64, 1 - 20 / 32, 12 / 64, 1 - 20 / 32, 8 / 64, 1 - 16 / 32, 12 / 64, 1 - 16 / 32]);
    const mirrored = boxUv([0, 16], [4, 12, 4], true);
    // Mirrored, +x shows the right side (x 0..4) with its corners swapped.
    expect(mirrored.slice(0, 8)).toEqual([4 / 64, 1 - 20 / 32, 0, 1 - 20 / 32, 4 / 64, 0, 0, 0]);
  });
});
