import { describe, expect, it } from "vitest";
import { depthLeafMap, MAP_HEIGHT, MAP_WIDTH } from "./depthMap";
import { applyLenses, lensMap, THUMB_LENS, THUMB_LENS_VARIABLE, type LensShape } from "./lens";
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

describe("applyLenses", () => {
  const made: { id: string; shape: LensShape; scale: number; extra: string }[] = [];
  const make = (id: string, shape: LensShape, scale: number, extra: string) => {
    made.push({ id, shape, scale, extra });
    return `url(#${id}) ${extra}`;
  };
  const root = document.documentElement;

  it("gives the pill its lens at its size and the dragged thumbs theirs through the root, and takes both off", () => {
    made.length = 0;
    document.body.innerHTML = '<div id="pill"></div><div class="slider drag"><div class="thumb"></div></div>';
    const pill = document.getElementById("pill")!;
    Object.defineProperty(pill, "offsetWidth", { value: 180 });
    Object.defineProperty(pill, "offsetHeight", { value: 38 });
    const remove = applyLenses(root, make);
    expect(made).toEqual([
      { id: "lens-pill", shape: { width: 180, height: 38, radius: 14, depth: 7 }, scale: 16, extra: "brightness(1.12) saturate(1.2)" },
      { id: "lens-thumb", shape: { width: 40, height: 26, radius: 13, depth: 11 }, scale: 26, extra: "saturate(1.5)" },
    ]);
    expect(pill.style.backdropFilter).toBe("url(#lens-pill) brightness(1.12) saturate(1.2)");
    expect(root.style.getPropertyValue(THUMB_LENS_VARIABLE)).toBe("url(#lens-thumb) saturate(1.5)");
    remove();
    expect(pill.style.backdropFilter).toBe("");
    expect(root.style.getPropertyValue(THUMB_LENS_VARIABLE)).toBe("");
  });

  it("sets nothing where no map could be painted", () => {
    document.body.innerHTML = '<div id="pill"></div>';
    const remove = applyLenses(root, () => null);
    expect(document.getElementById("pill")!.style.backdropFilter).toBe("");
    expect(root.style.getPropertyValue(THUMB_LENS_VARIABLE)).toBe("");
    remove();
  });

  it("bends only the thumb's rim: its middle row is flat and its round ends push outward", () => {
    const { width, height } = THUMB_LENS.shape;
    const map = lensMap(THUMB_LENS.shape);
    const px = (x: number, y: number) => [map[(y * width + x) * 4]!, map[(y * width + x) * 4 + 1]!];
    expect(px(width / 2, height / 2)).toEqual([128, 128]);
    expect(px(0, height / 2)[0]).toBeGreaterThan(200);
    expect(px(width - 1, height / 2)[0]).toBeLessThan(56);
    expect(px(width / 2, 0)[1]).toBeGreaterThan(200);
  });
});

describe("the ray overlay's strength", () => {
  it("fades by min(3 dt, 1) of the way", () => {
    expect(stepStrength(0, 1, 0.1)).toBeCloseTo(0.3);
    expect(stepStrength(1, 0, 1)).toBe(0);
  });
});
