import { describe, expect, it } from "vitest";
import { cycleEvents, elytraPresence, erosionParticles, erosionRows, stepPresence } from "./backLogic";
import { capeScale, frameIndex, hasElytraArt, paintWings, sampleFront, type Pixels } from "./capeArt";
import { MAX_PARTICLES, ParticleSwarm, accentPalette, particleScale, sparkles } from "./particles";

type Colour = [number, number, number, number];

/** A see-through cape picture of the given scale, with pixels set in cape units (or pixels). */
function cape(scale = 1): Pixels & { set(x: number, y: number, c: Colour): void; get(x: number, y: number): Colour } {
  const width = 64 * scale;
  const height = 32 * scale;
  const data = new Uint8ClampedArray(width * height * 4);
  return {
    data,
    width,
    height,
    set(x, y, c) {
      data.set(c, (y * width + x) * 4);
    },
    get(x, y) {
      const i = (y * width + x) * 4;
      return [data[i]!, data[i + 1]!, data[i + 2]!, data[i + 3]!];
    },
  };
}

const RED: Colour = [200, 30, 30, 255];

describe("elytra art", () => {
  // Pixels are laid from the art area's top left unless placed; the reference corner is (60, 28).
  const cases: { name: string; scale?: number; reference?: Colour; count: number; colour?: Colour; at?: (i: number) => [number, number]; art: boolean }[] = [
    { name: "an empty wing area", count: 0, art: false },
    { name: "eight visible pixels on a see-through corner", count: 8, art: true },
    { name: "seven are too few", count: 7, art: false },
    { name: "pixels barely visible (alpha 31) do not count", count: 20, colour: [200, 30, 30, 31], art: false },
    { name: "alpha 32 counts", count: 8, colour: [200, 30, 30, 32], art: true },
    { name: "the wings' inner columns 10 and 11 are left out", count: 40, at: (i) => [34 + (i % 2), 2 + (i >> 1)], art: false },
    { name: "column 12 is art again", count: 8, at: (i) => [36, 2 + i], art: true },
    { name: "pixels outside the area", count: 30, at: (i) => (i % 2 ? [23, 2 + (i >> 1)] : [24 + (i >> 1), 22]), art: false },
    { name: "the area's last row and column", count: 8, at: (i) => (i % 2 ? [45, 2 + i] : [24 + i, 21]), art: true },
    { name: "the corner's own colour is no art", count: 40, reference: RED, colour: RED, art: false },
    { name: "a difference of 24 is still the corner's colour", count: 40, reference: RED, colour: [210, 44, 30, 255], art: false },
    { name: "a difference of 25 is art", count: 8, reference: RED, colour: [210, 45, 30, 255], art: true },
    { name: "a see-through corner colour matches nothing", count: 8, reference: [200, 30, 30, 0], colour: RED, art: true },
    { name: "twice the scale needs four times the pixels", scale: 2, count: 31, art: false },
    { name: "32 pixels at twice the scale", scale: 2, count: 32, art: true },
  ];
  it.each(cases)("$name: $art", ({ scale = 1, reference, count, colour = [90, 90, 250, 255], at, art }) => {
    const picture = cape(scale);
    if (reference) picture.set(60 * scale, 28 * scale, reference);
    for (let i = 0; i < count; i++) {
      const [x, y] = at ? at(i) : [24 * scale + (i % 10), 2 * scale + Math.floor(i / 10)];
      picture.set(x, y, colour);
    }
    expect(hasElytraArt(picture, scale)).toBe(art);
  });

  it("reads nothing from a picture smaller than its scale says", () => {
    const picture = cape(1);
    for (let i = 0; i < 50; i++) picture.set(24 + (i % 10), 2 + Math.floor(i / 10), RED);
    expect(hasElytraArt(picture, 2)).toBe(false);
  });
});

describe("wings painted from the cape", () => {
  const A: Colour = [10, 20, 30, 255];
  const B: Colour = [40, 50, 60, 255];
  const C: Colour = [70, 80, 90, 255];
  const D: Colour = [100, 110, 120, 255];
  const E: Colour = [130, 140, 150, 255];
  const F: Colour = [160, 170, 180, 255];
  const NONE: Colour = [0, 0, 0, 0];

  function painted(scale: number) {
    const picture = cape(scale);
    const put = (x: number, y: number, c: Colour) => {
      for (let dy = 0; dy < scale; dy++) for (let dx = 0; dx < scale; dx++) picture.set(x * scale + dx, y * scale + dy, c);
    };
    put(1, 1, A); // front, top left
    put(10, 16, B); // front, bottom right
    put(0, 1, C); // left side column
    put(11, 1, D); // right side column
    put(1, 0, E); // top
    put(11, 0, F); // bottom
    put(22, 0, RED); // old art in the wing area's corner
    put(60, 28, RED); // outside the wing area
    paintWings(picture, scale);
    return (x: number, y: number) => picture.get(x * scale, y * scale);
  }

  it.each([1, 2])("copies the front, sides, top and bottom into their rectangles at scale %i", (scale) => {
    const at = painted(scale);
    const expected: [number, number, Colour][] = [
      // The front, stretched from 16 rows to 20, on both wings.
      [24, 2, A],
      [36, 2, A],
      [33, 21, B],
      [45, 21, B],
      [33, 20, NONE],
      // The side columns, doubled.
      [22, 2, C],
      [23, 2, C],
      [34, 2, D],
      [35, 2, D],
      // Top and bottom rows, doubled in height.
      [24, 0, E],
      [24, 1, E],
      [34, 0, F],
      [34, 1, F],
      // The area is cleared first; what is outside it stays.
      [22, 0, NONE],
      [60, 28, RED],
      [1, 1, A],
    ];
    for (const [x, y, colour] of expected) expect([x, y, at(x, y)]).toEqual([x, y, colour]);
  });

  it("paints the same pixels every time", () => {
    const first = cape(1);
    for (let i = 0; i < first.data.length; i += 7) first.data[i] = (i * 31) % 256;
    const second = cape(1);
    second.data.set(first.data);
    paintWings(first, 1);
    paintWings(second, 1);
    paintWings(second, 1);
    expect(second.data).toEqual(first.data);
  });

  it("samples the visible front cells with their colours", () => {
    const picture = cape(2);
    picture.set(1 * 2 + 1, 1 * 2 + 1, RED);
    picture.set(10 * 2 + 1, 16 * 2 + 1, [255, 0, 0, 31]);
    expect(sampleFront(picture, 2)).toEqual([{ col: 0, row: 0, r: 200 / 255, g: 30 / 255, b: 30 / 255 }]);
  });
});

describe("cape pictures", () => {
  it.each([
    [64, 32, 1],
    [128, 64, 2],
    [512, 256, 8],
    [22, 17, 1],
    [44, 34, 2],
    [46, 22, 1],
    [64, 64, 0],
    [96, 48, 0],
    [0, 0, 0],
  ])("%i × %i is scale %i", (w, h, scale) => expect(capeScale(w, h)).toBe(scale));
});

describe("animated cape frames", () => {
  it.each([
    { delays: [5, 10], at: 0, frame: 0 },
    { delays: [5, 10], at: 49, frame: 0 },
    { delays: [5, 10], at: 50, frame: 1 },
    { delays: [5, 10], at: 149, frame: 1 },
    { delays: [5, 10], at: 150, frame: 0 },
    { delays: [5, 10], at: 1_500_060, frame: 1 },
    { delays: [0, 3, 0], at: 10, frame: 1 },
    { delays: [0, 0], at: 500, frame: 0 },
    { delays: [], at: 500, frame: 0 },
    { delays: [5, 10], at: 60, motion: false, frame: 0 },
  ])("delays $delays at $at ms: frame $frame", ({ delays, at, motion, frame }) => {
    expect(frameIndex(at, delays, motion ?? true)).toBe(frame);
  });
});

describe("the back's timing", () => {
  it("moves a presence value over 0.32 s, at once without motion", () => {
    expect(stepPresence(0, 1, 0.16, true)).toBeCloseTo(0.5);
    expect(stepPresence(0.9, 1, 0.16, true)).toBe(1);
    expect(stepPresence(1, 0, 0.08, true)).toBeCloseTo(0.75);
    expect(stepPresence(0, 1, 0.01, false)).toBe(1);
  });

  it.each([
    { t: 0, cape: 0, wings: 1 },
    { t: 0.7, cape: 0, wings: 1 },
    { t: 1.45, cape: 1, wings: 1 - 0.5 / 0.75 },
    { t: 3, cape: 1, wings: 0 },
    { t: 6.2, cape: 1 - 0.25 / 0.75, wings: 0.4 / 0.75 },
    { t: 7.5, cape: 0, wings: 1 },
    { t: 11, cape: 1, wings: 0 },
  ])("the elytra cycle at $t s: cape $cape, wings $wings", ({ t, cape, wings }) => {
    const values = elytraPresence(t);
    expect(values.cape).toBeCloseTo(cape);
    expect(values.wings).toBeCloseTo(wings);
  });

  it.each([
    { action: "elytra", from: -1e-6, to: 0.016, kinds: ["edge"] },
    { action: "elytra", from: 0.016, to: 0.5, kinds: [] },
    { action: "elytra", from: 0.74, to: 0.76, kinds: ["particles 24 9-15", "kick 1.6"] },
    { action: "elytra", from: 6.04, to: 6.06, kinds: ["particles 12 0-8"] },
    { action: "elytra", from: 6.69, to: 6.71, kinds: ["kick 3"] },
    { action: "elytra", from: 7.99, to: 8.01, kinds: ["edge"] },
    { action: "elytra", from: 16.74, to: 16.76, kinds: ["particles 24 9-15", "kick 1.6"] },
    { action: "elytra", from: 0.5, to: 30, kinds: ["edge", "particles 24 9-15", "kick 1.6", "particles 12 0-8", "kick 3"] },
    { action: "flaunt", from: 3.58, to: 3.6, kinds: ["particles 14 all"] },
    { action: "flaunt", from: 10.58, to: 10.6, kinds: ["particles 14 all"] },
    { action: "fly", from: 0, to: 10, kinds: [] },
  ])("$action from $from to $to fires $kinds", ({ action, from, to, kinds }) => {
    const named = cycleEvents(action, from, to).map((event) =>
      event.kind === "particles" ? `particles ${event.count} ${event.rows ? event.rows.join("-") : "all"}` : event.kind === "kick" ? `kick ${event.amount}` : event.kind,
    );
    expect(named).toEqual(kinds);
  });

  it("erodes from the bottom row up and sheds 70 particles per unit, fractions carried", () => {
    expect(erosionRows(0)).toEqual([12, 15]);
    expect(erosionRows(0.225)).toEqual([12, 15]);
    expect(erosionRows(0.5)).toEqual([5, 10]);
    expect(erosionRows(0.85)).toEqual([0, 2]);
    let carry = 0;
    let total = 0;
    for (let i = 0; i < 85; i++) {
      const step = erosionParticles(0.01, carry);
      carry = step.carry;
      total += step.count;
    }
    expect(total).toBeGreaterThanOrEqual(59);
    expect(total).toBeLessThanOrEqual(60);
    expect(erosionParticles(-0.2, 0.5)).toEqual({ count: 0, carry: 0.5 });
  });
});

describe("the particle swarm", () => {
  it("keeps at most 240 alive and lets each go at the end of its life", () => {
    const swarm = new ParticleSwarm();
    const made = sparkles(300, { x: 1, y: 2, z: 3 }, { life: [0.5, 0] }, () => 0.5);
    const added = made.filter((particle) => swarm.add(particle)).length;
    expect(added).toBe(MAX_PARTICLES);
    swarm.step(0.4);
    expect(swarm.alive.length).toBe(MAX_PARTICLES);
    expect(particleScale(swarm.alive[0]!)).toBeCloseTo(swarm.alive[0]!.size * 0.5);
    swarm.step(0.2);
    expect(swarm.alive.length).toBe(0);
    expect(swarm.add(made[0]!)).toBe(true);
  });

  it("start sparkles with their speeds, sizes and lives in range", () => {
    let seed = 3;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const made = sparkles(26, { x: 0, y: 0, z: 0 }, {}, random);
    expect(made).toHaveLength(26);
    for (const particle of made) {
      const sideways = Math.hypot(particle.velocity.x, particle.velocity.z);
      expect(sideways).toBeGreaterThanOrEqual(5);
      expect(sideways).toBeLessThanOrEqual(14);
      expect(particle.velocity.y).toBeGreaterThanOrEqual(4);
      expect(particle.velocity.y).toBeLessThanOrEqual(14);
      expect(particle.size).toBeGreaterThanOrEqual(0.45);
      expect(particle.life).toBeLessThanOrEqual(1);
      expect(particle.gravity).toBe(14);
    }
  });

  it("throws sparkles up, lets them fall, and takes palette colours in turn", () => {
    const accent = { r: 0.2, g: 0.8, b: 0.4 };
    const palette = accentPalette(accent);
    expect(palette[2]!.r).toBeCloseTo(0.2 + 0.8 * 0.6);
    const made = sparkles(4, { x: 0, y: 0, z: 0 }, { palette }, () => 0);
    expect(made.map((particle) => particle.color)).toEqual([accent, accent, palette[2], accent]);
    const swarm = new ParticleSwarm();
    swarm.add(made[0]!);
    expect(made[0]!.velocity.y).toBe(4);
    swarm.step(0.1);
    expect(made[0]!.velocity.y).toBeCloseTo(4 - 1.4);
    expect(made[0]!.position.x).toBeCloseTo(0.5);
  });
});
