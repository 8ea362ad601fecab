// The yard's pixel art, painted without a canvas: every face of every prop box gets its own region
// of one RGBA atlas, one pixel per model unit, from seeded generators so it looks the same each time.

export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray<ArrayBuffer>;
}

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

type RGB = [number, number, number];

/** A small seeded generator: the same seed gives the same speckles. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function hex(colour: string): RGB {
  const value = parseInt(colour.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

/** Faces in box order: +x, −x, +y, −y, +z, −z; each is darkened towards black by its factor. */
export const FACE_LIGHT = [0.8, 0.8, 1, 0.55, 0.9, 0.9] as const;

/** A box's face size in pixels for a box of w × h × d units. */
export function faceSize(size: readonly [number, number, number], face: number): [number, number] {
  const [w, h, d] = size;
  if (face < 2) return [d, h];
  if (face < 4) return [w, d];
  return [w, h];
}

/** Drawing on one face: its pixels are addressed from the face's top left. */
class Face {
  constructor(
    private readonly pixels: Pixels,
    readonly region: Region,
  ) {}

  set(x: number, y: number, [r, g, b]: RGB, alpha = 255): void {
    if (x < 0 || y < 0 || x >= this.region.width || y >= this.region.height) return;
    const at = ((this.region.y + y) * this.pixels.width + this.region.x + x) * 4;
    const data = this.pixels.data;
    data[at] = r;
    data[at + 1] = g;
    data[at + 2] = b;
    data[at + 3] = alpha;
  }

  fill(colour: RGB, inset = 0): void {
    for (let y = inset; y < this.region.height - inset; y++) for (let x = inset; x < this.region.width - inset; x++) this.set(x, y, colour);
  }

  /** Each pixel, with the given density, takes a random colour of the list. */
  speckle(colours: RGB[], density: number, random: () => number, inset = 0): void {
    for (let y = inset; y < this.region.height - inset; y++) {
      for (let x = inset; x < this.region.width - inset; x++) {
        if (random() < density) this.set(x, y, colours[Math.min(colours.length - 1, Math.floor(random() * colours.length))]!);
      }
    }
  }

  outline(colour: RGB, inset = 0): void {
    const { width, height } = this.region;
    for (let x = inset; x < width - inset; x++) {
      this.set(x, inset, colour);
      this.set(x, height - 1 - inset, colour);
    }
    for (let y = inset; y < height - inset; y++) {
      this.set(inset, y, colour);
      this.set(width - 1 - inset, y, colour);
    }
  }

  row(y: number, colour: RGB): void {
    for (let x = 0; x < this.region.width; x++) this.set(x, y, colour);
  }

  darken(factor: number): void {
    const data = this.pixels.data;
    for (let y = 0; y < this.region.height; y++) {
      for (let x = 0; x < this.region.width; x++) {
        const at = ((this.region.y + y) * this.pixels.width + this.region.x + x) * 4;
        for (let c = 0; c < 3; c++) data[at + c] = Math.round(data[at + c]! * factor);
      }
    }
  }
}

const METAL = { base: hex("#8a9097"), speckles: [hex("#7d838a"), hex("#979da4")], highlight: hex("#a9afb6"), outline: hex("#555b62"), rivet: hex("#c6cbd0") };
const WOOD = { base: hex("#b37a3b"), speckles: [hex("#9e6830"), hex("#c28947"), hex("#a87036")], grain: hex("#7f5328"), outline: hex("#4a2d13") };
const INSIDE = { base: hex("#24150a"), speckles: [hex("#1a0f06"), hex("#2e1c0d")] };

function metal(face: Face, index: number): void {
  face.fill(METAL.base);
  face.speckle(METAL.speckles, 0.22, mulberry32(11 + index));
  face.row(1, METAL.highlight);
  face.outline(METAL.outline);
  const { width, height } = face.region;
  if (width >= 6 && height >= 6) for (const [x, y] of [[1, 1], [width - 2, 1], [1, height - 2], [width - 2, height - 2]] as const) face.set(x, y, METAL.rivet);
}

function wood(face: Face, index: number): void {
  face.fill(WOOD.base);
  face.speckle(WOOD.speckles, 0.25, mulberry32(23 + index));
  for (let y = 3; y < face.region.height; y += 4) face.row(y, WOOD.grain);
  face.outline(WOOD.outline);
}

/** The chest: wood, with the dark inside showing on top. */
function chest(face: Face, index: number): void {
  wood(face, index);
  if (index !== 2) return;
  face.fill(INSIDE.base, 2);
  face.speckle(INSIDE.speckles, 0.3, mulberry32(41), 2);
}

/** The lid: wood outside, a darker underside. */
function lid(face: Face, index: number): void {
  if (index !== 3) return wood(face, index);
  face.fill(hex("#6e4823"));
  face.outline(WOOD.outline);
}

function latch(face: Face): void {
  face.fill(hex("#d8b24a"));
  face.outline(hex("#9c7a22"));
}

function wheel(face: Face, index: number): void {
  face.fill(hex("#3d4248"));
  face.outline(hex("#272b30"));
  if (index < 4) return;
  const { width, height } = face.region;
  const cx = Math.floor(width / 2);
  const cy = Math.floor(height / 2);
  const cross = hex("#5c6268");
  for (let x = 0; x < width; x++) {
    face.set(x, cy - 1, cross);
    face.set(x, cy, cross);
  }
  for (let y = 0; y < height; y++) {
    face.set(cx - 1, y, cross);
    face.set(cx, y, cross);
  }
  const centre = hex("#a2a8ae");
  for (const [x, y] of [[cx - 1, cy - 1], [cx, cy - 1], [cx - 1, cy], [cx, cy]] as const) face.set(x, y, centre);
}

function rail(face: Face): void {
  face.fill(hex("#a6acb3"));
}

function sleeper(face: Face, index: number): void {
  face.fill(hex("#6c4625"));
  face.speckle([hex("#5a391d"), hex("#7b522c")], 0.3, mulberry32(57 + index));
}

const SHADOW: RGB = [16, 8, 2];

/** A band across the track: clear at its long edges, 0.4 in the middle. */
function trackShadow(face: Face): void {
  const { width, height } = face.region;
  for (let y = 0; y < height; y++) {
    const v = (y + 0.5) / height;
    const alpha = 0.4 * (1 - Math.abs(2 * v - 1));
    for (let x = 0; x < width; x++) face.set(x, y, SHADOW, Math.round(alpha * 255));
  }
}

/** Under the cart: 0.6 at the centre, 0.27 at 55 %, clear at the edge. */
function cartShadow(face: Face): void {
  const { width, height } = face.region;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const r = Math.hypot(((x + 0.5) / width) * 2 - 1, ((y + 0.5) / height) * 2 - 1);
      const alpha = r < 0.55 ? 0.6 + (0.27 - 0.6) * (r / 0.55) : Math.max(0, 0.27 * (1 - (r - 0.55) / 0.45));
      face.set(x, y, SHADOW, Math.round(alpha * 255));
    }
  }
}

export const BOXES = {
  rail: { size: [16, 1, 1], paint: rail },
  sleeper: { size: [2, 1, 16], paint: sleeper },
  floor: { size: [20, 1, 14], paint: metal },
  side: { size: [20, 8, 1], paint: metal },
  end: { size: [1, 8, 12], paint: metal },
  wheel: { size: [4, 4, 1], paint: wheel },
  chest: { size: [14, 9, 12], paint: chest },
  lid: { size: [14, 4, 12], paint: lid },
  latch: { size: [1, 3, 2], paint: latch },
} as const satisfies Record<string, { size: readonly [number, number, number]; paint: (face: Face, index: number) => void }>;

export type BoxName = keyof typeof BOXES;

const PLANES = {
  trackShadow: { size: [16, 22], paint: trackShadow },
  cartShadow: { size: [30, 22], paint: cartShadow },
} as const;

export type PlaneName = keyof typeof PLANES;

export interface YardAtlas {
  pixels: Pixels;
  boxes: Record<BoxName, Region[]>;
  planes: Record<PlaneName, Region>;
}

const ATLAS_WIDTH = 128;
/** Each region sits in a frame of its own edge pixels so nearest sampling never bleeds. */
const GUTTER = 1;

/** Lays the regions out in rows, in order. */
function layout(sizes: [number, number][]): { at: Region[]; height: number } {
  const at: Region[] = [];
  let x = 0;
  let y = 0;
  let rowHeight = 0;
  for (const [width, height] of sizes) {
    const w = width + 2 * GUTTER;
    const h = height + 2 * GUTTER;
    if (x + w > ATLAS_WIDTH) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    at.push({ x: x + GUTTER, y: y + GUTTER, width, height });
    x += w;
    rowHeight = Math.max(rowHeight, h);
  }
  return { at, height: y + rowHeight };
}

/** Copies each region's edge pixels into its gutter. */
function extrude(pixels: Pixels, region: Region): void {
  const { data, width } = pixels;
  const copy = (fx: number, fy: number, tx: number, ty: number) => data.copyWithin((ty * width + tx) * 4, (fy * width + fx) * 4, (fy * width + fx) * 4 + 4);
  const right = region.x + region.width - 1;
  const bottom = region.y + region.height - 1;
  for (let y = region.y; y <= bottom; y++) {
    copy(region.x, y, region.x - 1, y);
    copy(right, y, right + 1, y);
  }
  for (let x = region.x - 1; x <= right + 1; x++) {
    copy(x, region.y, x, region.y - 1);
    copy(x, bottom, x, bottom + 1);
  }
}

/** Paints the whole atlas; the same pixels every time. */
export function paintYardAtlas(): YardAtlas {
  const names = Object.keys(BOXES) as BoxName[];
  const planes = Object.keys(PLANES) as PlaneName[];
  const sizes: [number, number][] = [];
  for (const name of names) for (let face = 0; face < 6; face++) sizes.push(faceSize(BOXES[name].size, face));
  for (const name of planes) sizes.push([...PLANES[name].size]);
  const { at, height } = layout(sizes);
  const pixels: Pixels = { width: ATLAS_WIDTH, height, data: new Uint8ClampedArray(new ArrayBuffer(ATLAS_WIDTH * height * 4)) };
  const boxes = {} as Record<BoxName, Region[]>;
  let next = 0;
  for (const name of names) {
    const regions: Region[] = [];
    for (let index = 0; index < 6; index++) {
      const region = at[next++]!;
      const face = new Face(pixels, region);
      BOXES[name].paint(face, index);
      face.darken(FACE_LIGHT[index]!);
      extrude(pixels, region);
      regions.push(region);
    }
    boxes[name] = regions;
  }
  const planeRegions = {} as Record<PlaneName, Region>;
  for (const name of planes) {
    const region = at[next++]!;
    PLANES[name].paint(new Face(pixels, region));
    extrude(pixels, region);
    planeRegions[name] = region;
  }
  return { pixels, boxes, planes: planeRegions };
}

/** FNV-1a over the pixels, for checking that painting repeats itself. */
export function hashPixels(data: Uint8ClampedArray): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < data.length; i++) hash = Math.imul(hash ^ data[i]!, 0x01000193) >>> 0;
  return hash;
}
