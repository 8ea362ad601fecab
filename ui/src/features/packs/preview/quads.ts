// Block faces and extruded item layers as quads in block units, ready to batch into meshes.
import type { FaceName, ModelElement, ModelFace, ResolvedModel, Vec3 } from "./look";

export interface Quad {
  texture: string | null;
  corners: [Vec3, Vec3, Vec3, Vec3];
  uvs: [[number, number], [number, number], [number, number], [number, number]];
  shade: number;
  tintindex: number | null;
  cullface: FaceName | null;
}

export const BLOCK_SHADE: Record<FaceName, number> = { down: 0.5, up: 1, north: 0.8, south: 0.8, west: 0.6, east: 0.6 };
export const ITEM_SHADE: Record<FaceName, number> = { down: 0.62, up: 1, north: 1, south: 1, west: 0.8, east: 0.8 };
const DIRECTION: Record<FaceName, Vec3> = { down: [0, -1, 0], up: [0, 1, 0], north: [0, 0, -1], south: [0, 0, 1], west: [-1, 0, 0], east: [1, 0, 0] };

/** The four corners of a face of the box from..to, in model units. */
export function faceCorners(face: FaceName, from: Vec3, to: Vec3): [Vec3, Vec3, Vec3, Vec3] {
  const [x1, y1, z1] = from;
  const [x2, y2, z2] = to;
  switch (face) {
    case "down": return [[x1, y1, z2], [x1, y1, z1], [x2, y1, z1], [x2, y1, z2]];
    case "up": return [[x1, y2, z1], [x1, y2, z2], [x2, y2, z2], [x2, y2, z1]];
    case "north": return [[x2, y2, z1], [x2, y1, z1], [x1, y1, z1], [x1, y2, z1]];
    case "south": return [[x1, y2, z2], [x1, y1, z2], [x2, y1, z2], [x2, y2, z2]];
    case "west": return [[x1, y2, z1], [x1, y1, z1], [x1, y1, z2], [x1, y2, z2]];
    case "east": return [[x2, y2, z2], [x2, y1, z2], [x2, y1, z1], [x2, y2, z1]];
  }
}

export function defaultUv(face: FaceName, from: Vec3, to: Vec3): [number, number, number, number] {
  const [x1, y1, z1] = from;
  const [x2, y2, z2] = to;
  switch (face) {
    case "down": return [x1, 16 - z2, x2, 16 - z1];
    case "up": return [x1, z1, x2, z2];
    case "north": return [16 - x2, 16 - y2, 16 - x1, 16 - y1];
    case "south": return [x1, 16 - y2, x2, 16 - y1];
    case "west": return [z1, 16 - y2, z2, 16 - y1];
    case "east": return [16 - z2, 16 - y2, 16 - z1, 16 - y1];
  }
}

/** The face a direction points to most. */
export function facing([nx, ny, nz]: Vec3): FaceName {
  const ax = Math.abs(nx);
  const ay = Math.abs(ny);
  const az = Math.abs(nz);
  if (ay >= ax && ay >= az) return ny > 0 ? "up" : "down";
  if (ax >= az) return nx > 0 ? "east" : "west";
  return nz > 0 ? "south" : "north";
}

function normal(c: [Vec3, Vec3, Vec3, Vec3]): Vec3 {
  const a: Vec3 = [c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]];
  const b: Vec3 = [c[2][0] - c[1][0], c[2][1] - c[1][1], c[2][2] - c[1][2]];
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}

function turned([x, y, z]: Vec3, turn: number): Vec3 {
  if (turn === 0) return [x, y, z];
  const c = (-turn * Math.PI) / 180;
  const dx = x - 8;
  const dz = z - 8;
  return [dx * Math.cos(c) + dz * Math.sin(c) + 8, y, -dx * Math.sin(c) + dz * Math.cos(c) + 8];
}

function rotated(point: Vec3, element: ModelElement): Vec3 {
  const r = element.rotation;
  if (!r) return point;
  const a = (r.angle * Math.PI) / 180;
  const s = r.rescale && a !== 0 ? 1 / Math.cos(Math.abs(a)) : 1;
  const [x, y, z] = [point[0] - r.origin[0], point[1] - r.origin[1], point[2] - r.origin[2]];
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  let out: Vec3;
  if (r.axis === "x") out = [x, (y * cos - z * sin) * s, (y * sin + z * cos) * s];
  else if (r.axis === "y") out = [(x * cos + z * sin) * s, y, (-x * sin + z * cos) * s];
  else out = [(x * cos - y * sin) * s, (x * sin + y * cos) * s, z];
  return [out[0] + r.origin[0], out[1] + r.origin[1], out[2] + r.origin[2]];
}

function quadOf(face: FaceName, data: ModelFace, from: Vec3, to: Vec3, shadeOf: (face: FaceName) => number, transform: (p: Vec3) => Vec3, turn: number): Quad {
  const corners = faceCorners(face, from, to).map(transform) as [Vec3, Vec3, Vec3, Vec3];
  const shade = shadeOf(facing(normal(corners)));
  const [s1, t1, s2, t2] = data.uv ?? defaultUv(face, from, to);
  const uvCorners: [number, number][] = [[s1, t1], [s1, t2], [s2, t2], [s2, t1]];
  const k = Math.round(data.rotation / 90);
  const uvs = [0, 1, 2, 3].map((i) => {
    const [s, t] = uvCorners[(i + k) % 4] as [number, number];
    return [s / 16, t / 16];
  }) as Quad["uvs"];
  let cullface: FaceName | null = null;
  if (data.cullface !== null) {
    const d = DIRECTION[data.cullface];
    const p = turned([d[0] * 4 + 8, d[1] * 4 + 8, d[2] * 4 + 8], turn);
    cullface = facing([p[0] - 8, p[1] - 8, p[2] - 8]);
  }
  return {
    texture: data.texture,
    corners: corners.map((c) => [c[0] / 16, c[1] / 16, c[2] / 16]) as Quad["corners"],
    uvs,
    shade,
    tintindex: data.tintindex,
    cullface,
  };
}

export function blockQuads(model: ResolvedModel, turn = 0): Quad[] {
  const quads: Quad[] = [];
  for (const element of model.elements) {
    for (const face of Object.keys(element.faces) as FaceName[]) {
      const data = element.faces[face] as ModelFace;
      quads.push(
        quadOf(face, data, element.from, element.to, (f) => (element.shade ? BLOCK_SHADE[f] : 1), (p) => turned(rotated(p, element), turn), turn),
      );
    }
  }
  return quads;
}

/** Whether a pixel of the first frame is not fully transparent; x, y from the top left. */
export interface ItemPixels {
  width: number;
  height: number;
  opaque(x: number, y: number): boolean;
}

/** The runs [start, end) of consecutive places below `length` where `on` holds. */
function runs(length: number, on: (i: number) => boolean): [number, number][] {
  const found: [number, number][] = [];
  for (let i = 0; i < length; ) {
    if (!on(i)) {
      i++;
      continue;
    }
    const start = i;
    while (i < length && on(i)) i++;
    found.push([start, i]);
  }
  return found;
}

export function itemQuads(texture: string, pixels: ItemPixels, layer: number): Quad[] {
  const { width: w, height: h } = pixels;
  const opaque = (x: number, y: number) => x >= 0 && y >= 0 && x < w && y < h && pixels.opaque(x, y);
  const px = 16 / w;
  const py = 16 / h;
  const e = layer * 0.002;
  const near = 7.5 - e;
  const far = 8.5 + e;
  const face = (name: FaceName, from: Vec3, to: Vec3, uv: [number, number, number, number]): Quad =>
    quadOf(name, { texture, uv, rotation: 0, cullface: null, tintindex: layer }, from, to, (f) => ITEM_SHADE[f], (p) => p, 0);
  const quads: Quad[] = [face("south", [0, 0, near], [16, 16, far], [0, 0, 16, 16]), face("north", [0, 0, near], [16, 16, far], [16, 0, 0, 16])];
  for (let r = 0; r < h; r++) {
    for (const [name, neighbour] of [["up", r - 1], ["down", r + 1]] as const) {
      for (const [x0, x1] of runs(w, (x) => opaque(x, r) && !opaque(x, neighbour))) {
        const top = 16 - r * py;
        const y = name === "up" ? top : top - py;
        quads.push(face(name, [x0 * px, y, near], [x1 * px, y, far], [x0 * px, (r + 0.05) * py, x1 * px, (r + 1 - 0.05) * py]));
      }
    }
  }
  for (let c = 0; c < w; c++) {
    for (const [name, neighbour] of [["west", c - 1], ["east", c + 1]] as const) {
      for (const [r0, r1] of runs(h, (r) => opaque(c, r) && !opaque(neighbour, r))) {
        const x = name === "west" ? c * px : (c + 1) * px;
        quads.push(face(name, [x, 16 - r1 * py, near], [x, 16 - r0 * py, far], [(c + 0.05) * px, r0 * py, (c + 1 - 0.05) * px, r1 * py]));
      }
    }
  }
  return quads;
}
