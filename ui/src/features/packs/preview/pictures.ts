// Pictures of a look on the 2D canvas: decoding within limits, the missing texture, animation
// frames and the flat item icons of the HUD, the sheet and the summary.
import { animationFrameAt, type PackLook, type PackSprite, type ResolvedModel } from "./look";

export type Picture = HTMLImageElement | HTMLCanvasElement;
export type Sprite = PackSprite<Picture>;
export type Look = PackLook<Picture>;

/** The most pixels one picture may have: a hostile pack's giant PNG stays a missing texture. */
export const MAX_PICTURE_PIXELS = 4096 * 4096;
export const MAX_PICTURE_SIDE = 16384;

/** A PNG's width and height from its header, without decoding it; none when it is no PNG. */
export function pngSize(dataUrl: string): { width: number; height: number } | null {
  const comma = dataUrl.indexOf(",");
  if (comma < 0 || !dataUrl.slice(0, comma).endsWith(";base64")) return null;
  let head: string;
  try {
    head = atob(dataUrl.slice(comma + 1, comma + 1 + 32));
  } catch {
    return null;
  }
  if (head.length < 24 || head.slice(1, 4) !== "PNG" || head.slice(12, 16) !== "IHDR") return null;
  const word = (at: number) => ((head.charCodeAt(at) << 24) | (head.charCodeAt(at + 1) << 16) | (head.charCodeAt(at + 2) << 8) | head.charCodeAt(at + 3)) >>> 0;
  return { width: word(16), height: word(20) };
}

export function pictureAllowed(size: { width: number; height: number }): boolean {
  return size.width <= MAX_PICTURE_SIDE && size.height <= MAX_PICTURE_SIDE && size.width * size.height <= MAX_PICTURE_PIXELS;
}

/** Decodes a picture of the pack; none when it does not decode or is too large to hold. */
export async function decodePicture(dataUrl: string): Promise<{ picture: Picture; width: number; height: number } | null> {
  const size = pngSize(dataUrl);
  if (size === null || !pictureAllowed(size)) return null;
  const image = new Image();
  image.src = dataUrl;
  try {
    await image.decode();
  } catch {
    return null;
  }
  if (!pictureAllowed({ width: image.naturalWidth, height: image.naturalHeight })) return null;
  return { picture: image, width: image.naturalWidth, height: image.naturalHeight };
}

let missing: HTMLCanvasElement | null = null;

/** The game's stand-in: black with magenta top-right and bottom-left quarters. */
export function missingTexture(): HTMLCanvasElement {
  if (missing) return missing;
  missing = document.createElement("canvas");
  missing.width = missing.height = 16;
  const context = missing.getContext("2d");
  if (context) {
    context.fillStyle = "#000000";
    context.fillRect(0, 0, 16, 16);
    context.fillStyle = "#f800f8";
    context.fillRect(8, 0, 8, 8);
    context.fillRect(0, 8, 8, 8);
  }
  return missing;
}

/** Draws one animation frame of a sprite over the rectangle. */
export function drawFrame(context: CanvasRenderingContext2D, sprite: Sprite, frame: number, x: number, y: number, width: number, height: number) {
  context.drawImage(sprite.image, 0, frame * sprite.height, sprite.width, sprite.height, x, y, width, height);
}

export const firstFrame = (sprite: Sprite) => sprite.frames[0]?.index ?? 0;

/** The frame a sprite shows now, or its first when still. */
export const frameNow = (sprite: Sprite, live: boolean) => (live ? animationFrameAt(sprite, performance.now()) : firstFrame(sprite));

const ICON_FACES = [
  { face: "up", corner: [8, 0.14], u: [7.07, 3.54], v: [-7.07, 3.54], brightness: 1 },
  { face: "north", corner: [0.93, 3.68], u: [7.07, 3.54], v: [0, 8.66], brightness: 0.8 },
  { face: "east", corner: [8, 7.22], u: [7.07, -3.54], v: [0, 8.66], brightness: 0.6 },
] as const;

/** A model's flat icon in the 16 × 16 cell at x, y: a generated item's layers, or a little cube. */
export function drawModelIcon(context: CanvasRenderingContext2D, look: Look, model: ResolvedModel | null | undefined, x: number, y: number) {
  if (!model) return;
  if (model.generated) {
    for (const layer of ["layer0", "layer1"]) {
      const name = model.textures[layer];
      const sprite = name === undefined ? undefined : look.sprites.get(name);
      if (sprite) drawFrame(context, sprite, firstFrame(sprite), x, y, 16, 16);
    }
    return;
  }
  const element = model.elements[0];
  if (!element) return;
  for (const { face, corner, u, v, brightness } of ICON_FACES) {
    const texture = element.faces[face]?.texture;
    const sprite = texture ? look.sprites.get(texture) : undefined;
    if (!sprite) continue;
    context.save();
    context.transform(u[0], u[1], v[0], v[1], x + corner[0], y + corner[1]);
    drawFrame(context, sprite, firstFrame(sprite), -0.01, -0.01, 1.02, 1.02);
    if (brightness < 1) {
      context.globalAlpha = 1 - brightness;
      context.fillStyle = "#000000";
      context.fillRect(-0.01, -0.01, 1.02, 1.02);
    }
    context.restore();
  }
}

/** A copy of the picture multiplied by a colour, keeping its transparency. */
export function tintPicture(picture: CanvasImageSource, width: number, height: number, colour: string): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return canvas;
  context.drawImage(picture, 0, 0, width, height);
  context.globalCompositeOperation = "multiply";
  context.fillStyle = colour;
  context.fillRect(0, 0, width, height);
  context.globalCompositeOperation = "destination-in";
  context.drawImage(picture, 0, 0, width, height);
  context.globalCompositeOperation = "source-over";
  return canvas;
}

/** The alpha of every pixel of a picture's area, read once. */
export function readAlpha(picture: CanvasImageSource, sx: number, sy: number, width: number, height: number): (x: number, y: number) => number {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, width);
  canvas.height = Math.max(1, height);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return () => 0;
  context.drawImage(picture, sx, sy, width, height, 0, 0, width, height);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  return (x, y) => data[(y * canvas.width + x) * 4 + 3] ?? 0;
}
