// A small synthetic game look for the pack preview: cube blocks, flat items, GUI pictures and a font,
// served as one "pack_files" reply that holds every file the preview asks for.
import { PNG } from "pngjs";
import type { PackFile, PackFiles } from "../src/service/records/content";
import { previewRequest } from "../src/features/packs/preview/scene";

type Paint = (x: number, y: number) => [number, number, number, number];

function png(width: number, height: number, paint: Paint): string {
  const picture = new PNG({ width, height });
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      picture.data.set(paint(x, y), at);
    }
  return `data:image/png;base64,${PNG.sync.write(picture).toString("base64")}`;
}

/** A colour of its own for every name, always opaque. */
function colourOf(name: string): [number, number, number, number] {
  let hash = 2166136261;
  for (const char of name) hash = Math.imul(hash ^ char.charCodeAt(0), 16777619) >>> 0;
  return [64 + (hash & 127), 64 + ((hash >> 8) & 127), 64 + ((hash >> 16) & 127), 255];
}

export const HOTBAR_COLOUR: [number, number, number, number] = [40, 90, 200, 255];
const BLOCK_ITEMS = new Set(["item/red_wool", "item/end_stone", "item/tnt"]);

/**
 * The files, with the pictures named in `fromPack` marked as the pack's own; `scale` draws the
 * block and item pictures at that many times 16 pixels, as a high-resolution pack does.
 */
export function previewFiles(fromPack: readonly string[] = [], game = true, scale = 1): PackFiles {
  const files: PackFile[] = [];
  const json = (path: string, value: unknown) => files.push({ path, data: JSON.stringify(value), fromPack: false });
  const textures = new Set<string>(previewRequest().pictures);
  const faces = ["down", "up", "north", "south", "west", "east"];
  json("models/block/cube", {
    elements: [{ from: [0, 0, 0], to: [16, 16, 16], faces: Object.fromEntries(faces.map((face) => [face, { texture: `#${face}`, cullface: face }])) }],
  });
  json("models/block/cube_all", { parent: "block/cube", textures: Object.fromEntries(["particle", ...faces].map((face) => [face, "#all"])) });
  json("models/item/generated", {
    parent: "builtin/generated",
    display: {
      thirdperson: { rotation: [-90, 0, 0], translation: [0, 1, -3], scale: [0.55, 0.55, 0.55] },
      firstperson: { rotation: [0, -135, 25], translation: [0, 4, 2], scale: [1.7, 1.7, 1.7] },
    },
  });
  for (const model of previewRequest().models) {
    const short = model.slice(model.indexOf("/") + 1);
    if (model.startsWith("block/") || BLOCK_ITEMS.has(model)) {
      json(`models/${model}`, { parent: "block/cube_all", textures: { all: `blocks/${short}` } });
      textures.add(`blocks/${short}`);
    } else {
      json(`models/${model}`, { parent: "minecraft:item/generated", textures: { layer0: `items/${short}` } });
      textures.add(`items/${short}`);
    }
  }
  for (const file of files) file.path += ".json";
  const clear: [number, number, number, number] = [0, 0, 0, 0];
  for (const name of textures) {
    let data: string;
    if (name === "gui/widgets") data = png(256, 256, (_x, y) => (y < 22 ? HOTBAR_COLOUR : y < 44 ? [250, 250, 250, 255] : clear));
    else if (name === "gui/icons")
      data = png(256, 256, (x, y) => (x < 16 && y < 16 ? ((x === 7 || y === 7) ? [255, 255, 255, 255] : clear) : colourOf(`${name}${x >> 3}${y >> 3}`)));
    else if (name === "font/ascii") data = png(128, 128, (x, y) => (x % 8 < 5 && y % 8 < 7 ? [255, 255, 255, 255] : clear));
    else if (name.startsWith("models/armor/")) data = png(64, 32, () => colourOf(name));
    else if (name.startsWith("items/"))
      data = png(16 * scale, 16 * scale, (x, y) => (Math.abs(x - (16 * scale - 1 - y)) <= scale ? colourOf(name) : clear));
    else data = png(16 * scale, 16 * scale, (x, y) => (((x + y) / scale) % 5 < 1 ? [20, 20, 20, 255] : colourOf(name)));
    files.push({ path: `textures/${name}.png`, data, fromPack: fromPack.includes(name) });
  }
  return { game, gameUnreadable: false, files };
}
