import { describe, expect, it } from "vitest";
import type { PackFiles } from "../../../service/records/content";
import { animationFrameAt, loadPackLook, normaliseDisplay, readAnimation, resolveModel, type RawModel } from "./look";
import { blockQuads, itemQuads } from "./quads";

const models = (entries: Record<string, unknown>, fromPack = false) =>
  new Map<string, RawModel | null>(Object.entries(entries).map(([name, json]) => [name, { json, fromPack }]));

describe("model resolution", () => {
  it("follows parents, variables and loops without hanging", () => {
    const raw = models({
      "block/stone": { parent: "block/cube_all", textures: { all: "minecraft:blocks/stone" } },
      "block/cube_all": { parent: "minecraft:block/cube", textures: { particle: "#all", down: "#all", up: "#all" } },
      "block/cube": { elements: [{ faces: { down: { texture: "#down", cullface: "down" }, up: { texture: "#up" } } }] },
      "block/loop_a": { parent: "block/loop_b", textures: { a: "#b", b: "#a", ok: "blocks/dirt" } },
      "block/loop_b": { parent: "block/loop_a", textures: { ok: "blocks/sand" } },
      "item/bow": { parent: "item/generated", textures: { layer0: "items/bow_standby" }, display: { gui: { scale: [10, 0.5, -10] } } },
      "item/generated": { parent: "builtin/generated", display: { gui: { translation: [80, 0, 0] }, ground: { translation: [16, 0, 0] } } },
      "block/hop": { textures: Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`v${i}`, i === 11 ? "blocks/end" : `#v${i + 1}`])) },
    });
    const stone = resolveModel("block/stone", raw);
    expect(stone?.textures).toEqual({ particle: "blocks/stone", down: "blocks/stone", up: "blocks/stone", all: "blocks/stone" });
    expect(stone?.elements[0]?.faces.down).toEqual({ texture: "blocks/stone", uv: null, rotation: 0, cullface: "down", tintindex: null });
    expect(stone?.generated).toBe(false);

    const loop = resolveModel("block/loop_a", raw);
    expect(loop?.textures).toEqual({ ok: "blocks/dirt" });

    const bow = resolveModel("item/bow", raw);
    expect(bow?.generated).toBe(true);
    expect(bow?.textures).toEqual({ layer0: "items/bow_standby" });
    expect(bow?.display.gui).toEqual({ rotation: [0, 0, 0], translation: [0, 0, 0], scale: [4, 0.5, -4] });
    expect(bow?.display.ground?.translation).toEqual([1, 0, 0]);

    // Ten hops reach v10 from v0; v11's texture is one hop too far.
    expect(resolveModel("block/hop", raw)?.textures.v0).toBeUndefined();
    expect(resolveModel("block/hop", raw)?.textures.v2).toBe("blocks/end");
    expect(resolveModel("missing", raw)).toBeNull();
  });

  it("normalises display transforms and element members", () => {
    expect(normaliseDisplay({ rotation: [1, 2], translation: [80, -80, 8], scale: [10, "x", 2] })).toEqual({
      rotation: [0, 0, 0],
      translation: [1.5, -1.5, 0.5],
      scale: [1, 1, 1],
    });
    const raw = models({
      m: {
        elements: [
          "not an element",
          { from: [1, 2], to: [4, 5, 6], shade: 0, rotation: { axis: "q", angle: 45 }, faces: { up: { uv: [0, 0, 1], rotation: 45, cullface: "top", tintindex: 0 } } },
        ],
      },
    });
    const element = resolveModel("m", raw)?.elements;
    expect(element).toEqual([
      { from: [0, 0, 0], to: [4, 5, 6], rotation: null, shade: true, faces: { up: { texture: null, uv: null, rotation: 0, cullface: null, tintindex: 0 } } },
    ]);
  });
});

describe("animation frames", () => {
  it.each([
    ["no mcmeta", null, 16, 64, 64, [[0, 1]]],
    ["an empty animation", { animation: {} }, 16, 64, 16, [[0, 1], [1, 1], [2, 1], [3, 1]]],
    ["frames with an index out of range", { animation: { frametime: 2, frames: [0, 3, { index: 9 }] } }, 16, 64, 16, [[0, 2], [3, 2]]],
    ["objects with and without time", { animation: { frames: [{ index: 1, time: 5 }, { index: 0 }, { index: 0, time: 0 }, "x"] } }, 16, 32, 16, [[1, 5], [0, 1]]],
    ["a height of its own", { animation: { height: 8 } }, 16, 32, 8, [[0, 1], [1, 1], [2, 1], [3, 1]]],
    ["no frame left", { animation: { frames: [7] } }, 16, 32, 16, [[0, 1], [1, 1]]],
  ])("%s", (_name, meta, width, height, frameHeight, frames) => {
    expect(readAnimation(meta, width, height)).toEqual({ height: frameHeight, frames: frames.map(([index, time]) => ({ index, time })) });
  });

  it("picks the frame by game ticks", () => {
    const sprite = { frames: [{ index: 4, time: 2 }, { index: 7, time: 1 }] };
    expect([0, 99, 100, 149, 150].map((ms) => animationFrameAt(sprite, ms))).toEqual([4, 4, 7, 7, 4]);
    expect(animationFrameAt({ frames: [] }, 500)).toBe(0);
  });
});

describe("looks", () => {
  it("loads models and pictures in few calls and counts what the pack redraws", async () => {
    const calls: string[][] = [];
    const files: Record<string, { data: string; fromPack: boolean }> = {
      "models/block/stone.json": { data: JSON.stringify({ parent: "block/cube_all", textures: { all: "blocks/stone" } }), fromPack: true },
      "models/block/cube_all.json": { data: JSON.stringify({ elements: [{ faces: { up: { texture: "#all" } } }] }), fromPack: false },
      "models/item/broken.json": { data: "{", fromPack: true },
      "textures/blocks/stone.png": { data: "png:16x16", fromPack: true },
      "textures/blocks/fire.png": { data: "png:16x32", fromPack: false },
      "textures/blocks/fire.png.mcmeta": { data: '{"animation":{}}', fromPack: false },
      "textures/font/ascii.png": { data: "png:128x128", fromPack: true },
      "textures/blocks/bad.png": { data: "png:broken", fromPack: true },
    };
    const fetch = async (paths: string[]): Promise<PackFiles> => {
      calls.push(paths);
      return { game: true, gameUnreadable: false, files: paths.filter((path) => path in files).map((path) => ({ path, ...(files[path] as { data: string; fromPack: boolean }) })) };
    };
    const decode = async (url: string) => {
      const match = /^png:(\d+)x(\d+)$/u.exec(url);
      return match ? { picture: url, width: Number(match[1]), height: Number(match[2]) } : null;
    };
    const look = await loadPackLook(fetch, { models: ["block/stone", "item/broken"], pictures: ["blocks/fire", "font/ascii", "blocks/bad", "blocks/none"] }, decode, () => "missing");
    expect(calls.length).toBe(3);
    expect([...look.models.keys()]).toEqual(["block/stone"]);
    expect(look.models.get("block/stone")?.fromPack).toBe(true);
    expect(look.sprites.get("blocks/fire")?.frames.length).toBe(2);
    expect(look.sprites.get("blocks/bad")).toMatchObject({ image: "missing", missing: true, fromPack: false });
    expect(look.sprites.get("blocks/none")).toMatchObject({ missing: true });
    expect({ changed: look.changed, shown: look.shown }).toEqual({ changed: 1, shown: 4 });
  });
});

describe("quads", () => {
  const cube = (faces: Record<string, unknown>, more: Record<string, unknown> = {}) =>
    resolveModel("m", models({ m: { textures: { t: "blocks/t" }, elements: [{ from: [0, 0, 0], to: [16, 16, 16], faces, ...more }] } })) as NonNullable<ReturnType<typeof resolveModel>>;

  it("takes default uvs, turns uv corners and shades by direction", () => {
    const [up] = blockQuads(cube({ up: { texture: "#t" } }));
    expect(up?.uvs).toEqual([[0, 0], [0, 1], [1, 1], [1, 0]]);
    expect(up?.shade).toBe(1);
    const [turned] = blockQuads(cube({ up: { texture: "#t", uv: [0, 0, 8, 16], rotation: 90 } }));
    expect(turned?.uvs).toEqual([[0, 1], [0.5, 1], [0.5, 0], [0, 0]]);
    const [west] = blockQuads(cube({ west: { texture: "#t" } }, { shade: false }));
    expect(west?.shade).toBe(1);
    const [north] = blockQuads(cube({ north: { texture: "#t" } }));
    expect(north?.shade).toBe(0.8);
    expect(north?.corners).toEqual([[1, 1, 0], [1, 0, 0], [0, 0, 0], [0, 1, 0]]);
  });

  it("turns the cullface with the block and rescales rotated elements", () => {
    const [north] = blockQuads(cube({ north: { texture: "#t", cullface: "north" } }), 90);
    expect(north?.cullface).toBe("east");
    const spread = (rescale: boolean) => {
      const [up] = blockQuads(cube({ up: { texture: "#t" } }, { rotation: { origin: [8, 8, 8], axis: "y", angle: 45, rescale } }));
      const xs = (up?.corners ?? []).map((corner) => corner[0]);
      return [Math.min(...xs), Math.max(...xs)];
    };
    expect(spread(false)[0]).toBeCloseTo(0.5 - Math.SQRT1_2, 9);
    expect(spread(false)[1]).toBeCloseTo(0.5 + Math.SQRT1_2, 9);
    expect(spread(true)[0]).toBeCloseTo(-0.5, 9);  // stretched by 1 / cos 45°
    expect(spread(true)[1]).toBeCloseTo(1.5, 9);
  });

  it("makes one opaque pixel into six faces and layers thicker", () => {
    const one = itemQuads("items/dot", { width: 16, height: 16, opaque: (x, y) => x === 3 && y === 5 }, 0);
    expect(one.length).toBe(6);
    const up = one[2];
    expect(up?.corners.map((c) => c[1])).toEqual([11 / 16, 11 / 16, 11 / 16, 11 / 16]);
    expect(up?.uvs[0]).toEqual([3 / 16, 5.05 / 16]);
    expect(one.map((quad) => quad.shade)).toEqual([1, 1, 1, 0.62, 0.8, 0.8]);
    const second = itemQuads("items/dot", { width: 16, height: 16, opaque: () => true }, 1);
    expect(second.length).toBe(6);
    expect(second[0]?.corners[0]?.[2]).toBeCloseTo((8.5 + 0.002) / 16, 9);
    expect(second[0]?.tintindex).toBe(1);
  });
});
