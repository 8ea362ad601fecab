import { describe, expect, it } from "vitest";
import { depthLeafMap, MAP_HEIGHT, MAP_WIDTH } from "./depthMap";
import { lensMap } from "./lens";
import { stepStrength } from "./rays";

const photo = (rgb: [number, number, number]) => {
  const pixels = new Uint8ClampedArray(MAP_WIDTH * MAP_HEIGHT * 4);
  for (let i = 0; i < MAP_WIDTH * MAP_HEIGHT; i++) pixels.set([...rgb, 255], i * 4);
  return pixels;
};
const at = (map: Uint8Array, x: number, y: number) => {
  const i = (Math.floor(y * MAP_HEIGHT) * MAP_WIDTH + Math.floor(x * MAP_WIDTH)) * 4;
  return { depth: map[i]! / 255, leaf: map[i + 1]! / 255 };
};

describe("depthLeafMap", () => {
  it("has no leaves in a grey photo and grows deeper towards the bottom", () => {
    const map = depthLeafMap(photo([120, 120, 120]));
    expect(at(map, 0.1, 0.5).leaf).toBe(0);
    expect(at(map, 0.1, 0.4).depth).toBeCloseTo(0.14 + 0.1 * 0.4, 1);
    expect(at(map, 0.1, 0.95).depth).toBeGreaterThan(at(map, 0.1, 0.7).depth);
  });
  it("makes green far and leafy, most in the right-lower region", () => {
    const map = depthLeafMap(photo([40, 200, 40]));
    expect(at(map, 0.85, 0.7).leaf).toBeCloseTo(1, 1);
    expect(at(map, 0.85, 0.7).depth).toBeCloseTo(1, 1);
    expect(at(map, 0.5, 0.1).leaf).toBeCloseTo(0.9, 1);
    expect(at(map, 0.2, 0.5).leaf).toBeCloseTo(0.5, 1);
  });
});

describe("lensMap", () => {
  const shape = { width: 60, height: 30, radius: 10, depth: 7 };
  const map = lensMap(shape);
  const px = (x: number, y: number) => [map[(y * 60 + x) * 4]!, map[(y * 60 + x) * 4 + 1]!];
  it("leaves the middle alone and bends the rim outward", () => {
    expect(px(30, 15)).toEqual([128, 128]);
    expect(px(0, 15)[0]).toBeGreaterThan(200);
    expect(px(59, 15)[0]).toBeLessThan(56);
    expect(px(30, 0)[1]).toBeGreaterThan(200);
    expect(px(30, 29)[1]).toBeLessThan(56);
  });
});

describe("the ray overlay's strength", () => {
  it("fades by min(3 dt, 1) of the way", () => {
    expect(stepStrength(0, 1, 0.1)).toBeCloseTo(0.3);
    expect(stepStrength(1, 0, 1)).toBe(0);
  });
});
