import { describe, expect, it } from "vitest";
import { BOXES, FACE_LIGHT, faceSize, hashPixels, hex, mulberry32, paintYardAtlas, type Pixels, type Region } from "./yardPaint";

function pixel({ data, width }: Pixels, region: Region, x: number, y: number): number[] {
  const at = ((region.y + y) * width + region.x + x) * 4;
  return [...data.slice(at, at + 4)];
}

const shaded = (colour: string, face: number) => [...hex(colour).map((c) => Math.round(c * FACE_LIGHT[face]!)), 255];

describe("the yard's atlas", () => {
  it("paints the same pixels every time", () => {
    const first = paintYardAtlas();
    const second = paintYardAtlas();
    expect(hashPixels(second.pixels.data)).toBe(hashPixels(first.pixels.data));
    expect(second.boxes).toEqual(first.boxes);
    // The generator itself repeats, and seeds differ.
    const a = mulberry32(11);
    const b = mulberry32(11);
    const c = mulberry32(12);
    const draws = Array.from({ length: 5 }, () => [a(), b(), c()]);
    expect(draws.map(([x, y]) => x === y)).toEqual([true, true, true, true, true]);
    expect(draws.some(([x, , z]) => x !== z)).toBe(true);
  });

  it("gives every face its own region, of its size, inside the atlas and apart from the others", () => {
    const { pixels, boxes, planes } = paintYardAtlas();
    const regions: Region[] = [...Object.values(planes)];
    for (const [name, faces] of Object.entries(boxes)) {
      faces.forEach((region, face) => expect([region.width, region.height]).toEqual(faceSize(BOXES[name as keyof typeof BOXES].size, face)));
      regions.push(...faces);
    }
    for (const [i, r] of regions.entries()) {
      expect(r.x).toBeGreaterThanOrEqual(1);
      expect(r.y).toBeGreaterThanOrEqual(1);
      expect(r.x + r.width + 1).toBeLessThanOrEqual(pixels.width);
      expect(r.y + r.height + 1).toBeLessThanOrEqual(pixels.height);
      // With their one-pixel frames, no two regions touch.
      for (const o of regions.slice(i + 1)) {
        const apart = r.x + r.width + 1 <= o.x - 1 || o.x + o.width + 1 <= r.x - 1 || r.y + r.height + 1 <= o.y - 1 || o.y + o.height + 1 <= r.y - 1;
        expect(apart).toBe(true);
      }
    }
  });

  it.each([
    ["rail", 2, 3, 0, "#a6acb3"],
    ["rail", 3, 3, 0, "#a6acb3"],
    ["side", 4, 0, 0, "#555b62"],
    ["side", 4, 1, 1, "#c6cbd0"],
    ["side", 4, 18, 6, "#c6cbd0"],
    ["side", 4, 8, 1, "#a9afb6"],
    ["end", 0, 0, 0, "#555b62"],
    ["chest", 4, 0, 0, "#4a2d13"],
    ["chest", 4, 5, 3, "#7f5328"],
    ["lid", 3, 6, 5, "#6e4823"],
    ["latch", 4, 0, 1, "#9c7a22"],
    ["wheel", 4, 0, 0, "#272b30"],
    ["wheel", 4, 1, 1, "#a2a8ae"],
    ["wheel", 4, 2, 0, "#5c6268"],
    ["wheel", 2, 1, 0, "#272b30"],
  ] as const)("paints %s face %s at (%s, %s) in %s, darkened by the face's light", (name, face, x, y, colour) => {
    const { pixels, boxes } = paintYardAtlas();
    expect(pixel(pixels, boxes[name][face]!, x, y)).toEqual(shaded(colour, face));
  });

  it("speckles only with its own colours, at about its density", () => {
    const { pixels, boxes } = paintYardAtlas();
    const own = new Set(["#6c4625", "#5a391d", "#7b522c"].map((colour) => shaded(colour, 2).join()));
    const region = boxes.sleeper[2]!;
    let speckled = 0;
    for (let y = 0; y < region.height; y++) {
      for (let x = 0; x < region.width; x++) {
        const value = pixel(pixels, region, x, y).join();
        expect(own.has(value)).toBe(true);
        if (value !== shaded("#6c4625", 2).join()) speckled++;
      }
    }
    // 32 pixels at 0.3: a few, never none or all.
    expect(speckled).toBeGreaterThan(2);
    expect(speckled).toBeLessThan(20);
    // The chest's top is the dark inside, 2 pixels in.
    const inside = new Set(["#24150a", "#1a0f06", "#2e1c0d"].map((colour) => shaded(colour, 2).join()));
    expect(inside.has(pixel(pixels, boxes.chest[2]!, 2, 2).join())).toBe(true);
    expect(inside.has(pixel(pixels, boxes.chest[2]!, 1, 1).join())).toBe(false);
  });

  it("frames each region in its own edge pixels and shades the shadows by alpha", () => {
    const { pixels, boxes, planes } = paintYardAtlas();
    const side = boxes.side[4]!;
    expect(pixel(pixels, { ...side, x: side.x - 1, y: side.y - 1 }, 0, 0)).toEqual(pixel(pixels, side, 0, 0));
    const track = planes.trackShadow;
    const middle = pixel(pixels, track, 3, track.height / 2);
    expect(middle.slice(0, 3)).toEqual([16, 8, 2]);
    expect(middle[3]).toBeGreaterThan(95);
    expect(middle[3]).toBeLessThanOrEqual(102);
    expect(pixel(pixels, track, 3, 0)[3]).toBeLessThan(10);
    const cart = planes.cartShadow;
    expect(pixel(pixels, cart, 15, 11)[3]).toBeGreaterThan(140);
    expect(pixel(pixels, cart, 0, 0)[3]).toBe(0);
  });
});
