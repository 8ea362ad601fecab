// Cape pictures as plain RGBA arrays: whether a cape brings wing art of its own, the wings painted
// from its front when it does not, its front's colours for particles, and an animated cape's frame.
// No three.js here, so all of it runs in unit tests.

/** A rectangle in 64 × 32 cape units. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** An RGBA picture, rows top to bottom. */
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

/** Pixels per cape unit for a picture (or frame) of this size; 0 when it is no cape layout. */
export function capeScale(width: number, height: number): number {
  if (width <= 0 || height <= 0) return 0;
  if (width === 2 * height && width % 64 === 0) return width / 64;
  // The two older layouts are drawn into the top left of a 64 × 32 cape.
  if (width * 17 === height * 22 && width % 22 === 0) return width / 22;
  if (width * 11 === height * 23 && width % 46 === 0) return width / 46;
  return 0;
}

const ART_AREA: Rect = { x: 24, y: 2, w: 22, h: 20 };
/** Columns of the art area (counted from its left) that hold the wings' inner sides, not art. */
const ART_SKIPPED = [10, 11];
const REFERENCE = { x: 60, y: 28 };
const ART_ALPHA = 32;
const ART_DIFFERENCE = 24;
const ART_PIXELS_PER_UNIT = 8;

/**
 * Whether the wing area holds art of its own: at least 8 × scale² visible pixels unlike the colour
 * at the cape's unused corner (any visible pixel counts when that corner is see-through).
 */
export function hasElytraArt(picture: Pixels, scale: number): boolean {
  const { data, width, height } = picture;
  if (scale <= 0 || width < 64 * scale || height < 32 * scale) return false;
  const at = (x: number, y: number) => (y * width + x) * 4;
  const ref = at(REFERENCE.x * scale, REFERENCE.y * scale);
  const refSeen = data[ref + 3]! >= ART_ALPHA;
  const needed = ART_PIXELS_PER_UNIT * scale * scale;
  let found = 0;
  for (let uy = 0; uy < ART_AREA.h * scale; uy++) {
    const y = ART_AREA.y * scale + uy;
    for (let ux = 0; ux < ART_AREA.w * scale; ux++) {
      if (ART_SKIPPED.includes(Math.floor(ux / scale))) continue;
      const i = at(ART_AREA.x * scale + ux, y);
      if (data[i + 3]! < ART_ALPHA) continue;
      const differs =
        !refSeen || Math.abs(data[i]! - data[ref]!) + Math.abs(data[i + 1]! - data[ref + 1]!) + Math.abs(data[i + 2]! - data[ref + 2]!) > ART_DIFFERENCE;
      if (differs && ++found >= needed) return true;
    }
  }
  return false;
}

/** The wing area, cleared before the wings are painted into it. */
export const WING_AREA: Rect = { x: 22, y: 0, w: 24, h: 22 };

/** Where the painted wings take their pixels from: the cape's front, side columns, top and bottom. */
export const WING_COPIES: readonly { from: Rect; to: Rect }[] = [
  { from: { x: 1, y: 1, w: 10, h: 16 }, to: { x: 24, y: 2, w: 10, h: 20 } },
  { from: { x: 1, y: 1, w: 10, h: 16 }, to: { x: 36, y: 2, w: 10, h: 20 } },
  { from: { x: 0, y: 1, w: 1, h: 16 }, to: { x: 22, y: 2, w: 2, h: 20 } },
  { from: { x: 11, y: 1, w: 1, h: 16 }, to: { x: 34, y: 2, w: 2, h: 20 } },
  { from: { x: 1, y: 0, w: 10, h: 1 }, to: { x: 24, y: 0, w: 10, h: 2 } },
  { from: { x: 11, y: 0, w: 10, h: 1 }, to: { x: 34, y: 0, w: 10, h: 2 } },
];

/** Paints wings from the cape into its wing area, in place and without smoothing. */
export function paintWings(picture: Pixels, scale: number): void {
  const { data, width, height } = picture;
  if (scale <= 0 || width < 64 * scale || height < 32 * scale) return;
  for (let y = WING_AREA.y * scale; y < (WING_AREA.y + WING_AREA.h) * scale; y++) {
    data.fill(0, (y * width + WING_AREA.x * scale) * 4, (y * width + (WING_AREA.x + WING_AREA.w) * scale) * 4);
  }
  for (const { from, to } of WING_COPIES) {
    const tw = to.w * scale;
    const th = to.h * scale;
    const fw = from.w * scale;
    const fh = from.h * scale;
    for (let dy = 0; dy < th; dy++) {
      // Nearest pixel, sampled at pixel centres.
      const sy = from.y * scale + Math.floor(((dy + 0.5) * fh) / th);
      for (let dx = 0; dx < tw; dx++) {
        const sx = from.x * scale + Math.floor(((dx + 0.5) * fw) / tw);
        const s = (sy * width + sx) * 4;
        const d = ((to.y * scale + dy) * width + to.x * scale + dx) * 4;
        data[d] = data[s]!;
        data[d + 1] = data[s + 1]!;
        data[d + 2] = data[s + 2]!;
        data[d + 3] = data[s + 3]!;
      }
    }
  }
}

/** One cell of the cape's 10 × 16 front: its column, row and colour (0..1). */
export interface FrontCell {
  col: number;
  row: number;
  r: number;
  g: number;
  b: number;
}

/** The visible cells of the cape's front, each sampled at its centre. */
export function sampleFront(picture: Pixels, scale: number): FrontCell[] {
  const { data, width, height } = picture;
  const cells: FrontCell[] = [];
  if (scale <= 0 || width < 12 * scale || height < 17 * scale) return cells;
  const half = Math.floor(scale / 2);
  for (let row = 0; row < 16; row++) {
    for (let col = 0; col < 10; col++) {
      const i = (((1 + row) * scale + half) * width + (1 + col) * scale + half) * 4;
      if (data[i + 3]! < ART_ALPHA) continue;
      cells.push({ col, row, r: data[i]! / 255, g: data[i + 1]! / 255, b: data[i + 2]! / 255 });
    }
  }
  return cells;
}

/**
 * The frame of an animated cape shown after elapsed milliseconds; delays are in hundredths of a
 * second. Always the first frame without motion or without any delay.
 */
export function frameIndex(elapsedMs: number, delays: readonly number[], motion = true): number {
  const total = delays.reduce((sum, delay) => sum + Math.max(0, delay) * 10, 0);
  if (!motion || total <= 0 || !Number.isFinite(elapsedMs)) return 0;
  let rest = ((elapsedMs % total) + total) % total;
  for (let i = 0; i < delays.length; i++) {
    rest -= Math.max(0, delays[i]!) * 10;
    if (rest < 0) return i;
  }
  return delays.length - 1;
}
