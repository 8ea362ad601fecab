// Reading a pack's block and item models and textures the way the game does: parents, "#"
// variables, display transforms and animation strips. Pure rules; the pictures are decoded by the
// caller's `decode`, so the rules run without a canvas.
import type { PackFiles } from "../../../service/records/content";

export const FACES = ["down", "up", "north", "south", "west", "east"] as const;
export type FaceName = (typeof FACES)[number];
export type Vec3 = [number, number, number];

export const PARENT_ROUNDS = 8;
export const CHAIN_LENGTH = 16;
export const VARIABLE_HOPS = 10;
export const TICK_MS = 50;

export interface LookRequest {
  models: string[];
  pictures: string[];
}

export interface ModelFace {
  texture: string | null;
  uv: [number, number, number, number] | null;
  rotation: 0 | 90 | 180 | 270;
  cullface: FaceName | null;
  tintindex: number | null;
}

export interface ElementRotation {
  origin: Vec3;
  axis: "x" | "y" | "z";
  angle: number;
  rescale: boolean;
}

export interface ModelElement {
  from: Vec3;
  to: Vec3;
  rotation: ElementRotation | null;
  shade: boolean;
  faces: Partial<Record<FaceName, ModelFace>>;
}

export interface DisplayTransform {
  rotation: Vec3;
  translation: Vec3;
  scale: Vec3;
}

export interface ResolvedModel {
  generated: boolean;
  textures: Record<string, string>;
  elements: ModelElement[];
  display: Record<string, DisplayTransform>;
  fromPack: boolean;
}

export interface Frame {
  index: number;
  time: number;
}

export interface PackSprite<Picture = unknown> {
  image: Picture;
  width: number;
  height: number;
  frames: Frame[];
  fromPack: boolean;
  missing: boolean;
}

export interface PackLook<Picture = unknown> {
  game: boolean;
  /** A reply found the game jar there but could not open it. */
  gameUnreadable: boolean;
  models: Map<string, ResolvedModel>;
  sprites: Map<string, PackSprite<Picture>>;
  changed: number;
  shown: number;
}

/** A model file as read: its parsed JSON (or none) and where it came from. */
export interface RawModel {
  json: unknown;
  fromPack: boolean;
}

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const withoutNamespace = (name: string) => (name.startsWith("minecraft:") ? name.slice(10) : name);

function vec3(value: unknown, fallback: Vec3): Vec3 {
  return Array.isArray(value) && value.length === 3 && value.every(isNumber) ? (value.slice() as Vec3) : fallback;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function normaliseDisplay(entry: unknown): DisplayTransform {
  const raw = isObject(entry) ? entry : {};
  return {
    rotation: vec3(raw.rotation, [0, 0, 0]),
    translation: vec3(raw.translation, [0, 0, 0]).map((v) => clamp(v / 16, -1.5, 1.5)) as Vec3,
    scale: vec3(raw.scale, [1, 1, 1]).map((v) => clamp(v, -4, 4)) as Vec3,
  };
}

export function parseElement(raw: unknown, resolve: (reference: string) => string | null): ModelElement | null {
  if (!isObject(raw)) return null;
  const faces: Partial<Record<FaceName, ModelFace>> = {};
  const rawFaces = isObject(raw.faces) ? raw.faces : {};
  for (const name of FACES) {
    const face = rawFaces[name];
    if (!isObject(face)) continue;
    const uv = face.uv;
    const rotation = face.rotation;
    faces[name] = {
      texture: typeof face.texture === "string" ? resolve(face.texture) : null,
      uv: Array.isArray(uv) && uv.length === 4 && uv.every(isNumber) ? (uv.slice() as [number, number, number, number]) : null,
      rotation: rotation === 90 || rotation === 180 || rotation === 270 ? rotation : 0,
      cullface: (FACES as readonly unknown[]).includes(face.cullface) ? (face.cullface as FaceName) : null,
      tintindex: isNumber(face.tintindex) ? face.tintindex : null,
    };
  }
  let rotation: ElementRotation | null = null;
  const r = raw.rotation;
  if (isObject(r) && (r.axis === "x" || r.axis === "y" || r.axis === "z") && typeof r.angle === "number")
    rotation = { origin: vec3(r.origin, [8, 8, 8]), axis: r.axis, angle: r.angle, rescale: r.rescale === true };
  return { from: vec3(raw.from, [0, 0, 0]), to: vec3(raw.to, [16, 16, 16]), rotation, shade: raw.shade !== false, faces };
}

export function resolveModel(name: string, raw: ReadonlyMap<string, RawModel | null>): ResolvedModel | null {
  const chain: RawModel[] = [];
  const visited = new Set<string>();
  let generated = false;
  let current: string | null = name;
  while (current !== null && !visited.has(current) && chain.length < CHAIN_LENGTH) {
    visited.add(current);
    const model = raw.get(current);
    if (!model) break;
    chain.push(model);
    const json = isObject(model.json) ? model.json : {};
    const parent = typeof json.parent === "string" ? withoutNamespace(json.parent) : null;
    if (parent === "builtin/generated") {
      generated = true;
      break;
    }
    current = parent !== null && !parent.startsWith("builtin/") ? parent : null;
  }
  if (chain.length === 0) return null;
  const variables = new Map<string, string>();
  const display: Record<string, DisplayTransform> = {};
  for (const model of [...chain].reverse()) {
    const json = isObject(model.json) ? model.json : {};
    if (isObject(json.textures)) for (const [key, value] of Object.entries(json.textures)) if (typeof value === "string") variables.set(key, value);
    if (isObject(json.display)) for (const [key, value] of Object.entries(json.display)) display[key] = normaliseDisplay(value);
  }
  const resolve = (reference: string): string | null => {
    let value: string | undefined = reference;
    for (let hop = 0; hop < VARIABLE_HOPS && value !== undefined && value.startsWith("#"); hop++) value = variables.get(value.slice(1));
    if (value === undefined || value.startsWith("#")) return null;
    return withoutNamespace(value);
  };
  const textures: Record<string, string> = {};
  for (const key of variables.keys()) {
    const texture = resolve(`#${key}`);
    if (texture !== null) textures[key] = texture;
  }
  const holder = chain.find((model) => isObject(model.json) && Array.isArray(model.json.elements) && model.json.elements.length > 0);
  const rawElements = holder && isObject(holder.json) ? (holder.json.elements as unknown[]) : [];
  const elements = rawElements.map((entry) => parseElement(entry, resolve)).filter((entry): entry is ModelElement => entry !== null);
  return { generated, textures, elements, display, fromPack: (chain[0] as RawModel).fromPack };
}

export function readAnimation(meta: unknown, width: number, height: number): { height: number; frames: Frame[] } {
  const animation = isObject(meta) ? meta.animation : undefined;
  if (!isObject(animation)) return { height, frames: [{ index: 0, time: 1 }] };
  const positive = (value: unknown): value is number => isNumber(value) && value > 0;
  const frameHeight = positive(animation.height) ? animation.height : positive(animation.width) ? animation.width : width;
  const count = Math.max(1, Math.floor(height / frameHeight));
  const frametime = positive(animation.frametime) ? animation.frametime : 1;
  let frames: Frame[] = [];
  if (Array.isArray(animation.frames)) {
    for (const entry of animation.frames) {
      let frame: Frame | null = null;
      if (typeof entry === "number") frame = { index: entry, time: frametime };
      else if (isObject(entry)) frame = { index: entry.index as number, time: entry.time === undefined ? frametime : (entry.time as number) };
      if (frame && Number.isInteger(frame.index) && frame.index >= 0 && frame.index < count && typeof frame.time === "number" && frame.time > 0)
        frames.push(frame);
    }
  }
  if (frames.length === 0) frames = Array.from({ length: count }, (_, index) => ({ index, time: frametime }));
  return { height: frameHeight, frames };
}

export function animationFrameAt(sprite: Pick<PackSprite, "frames">, ms: number): number {
  const frames = sprite.frames;
  if (frames.length <= 1) return frames[0]?.index ?? 0;
  const total = frames.reduce((sum, frame) => sum + frame.time, 0);
  let t = Math.floor(ms / TICK_MS) % total;
  for (const frame of frames) {
    if (t < frame.time) return frame.index;
    t -= frame.time;
  }
  return (frames[frames.length - 1] as Frame).index;
}

/** A decoded picture: its size, or none when it does not decode. */
export type Decode<Picture> = (dataUrl: string) => Promise<{ picture: Picture; width: number; height: number } | null>;

export async function loadPackLook<Picture>(
  fetchFiles: (paths: string[]) => Promise<PackFiles>,
  request: LookRequest,
  decode: Decode<Picture>,
  missing: () => Picture,
): Promise<PackLook<Picture>> {
  let game = true;
  let gameUnreadable = false;
  const raw = new Map<string, RawModel | null>();
  let pending = [...new Set(request.models)];
  for (let round = 0; round < PARENT_ROUNDS && pending.length > 0; round++) {
    const reply = await fetchFiles(pending.map((name) => `models/${name}.json`));
    game &&= reply.game;
    gameUnreadable ||= reply.gameUnreadable;
    const byPath = new Map(reply.files.map((file) => [file.path, file]));
    const queue: string[] = [];
    for (const name of pending) {
      const record = byPath.get(`models/${name}.json`);
      let model: RawModel | null = null;
      if (record) {
        try {
          model = { json: JSON.parse(record.data), fromPack: record.fromPack };
        } catch {
          model = null;
        }
      }
      raw.set(name, model);
      const parent = model && isObject(model.json) && typeof model.json.parent === "string" ? withoutNamespace(model.json.parent) : null;
      if (parent !== null && !parent.startsWith("builtin/") && !raw.has(parent) && !queue.includes(parent)) queue.push(parent);
    }
    pending = queue;
  }
  const models = new Map<string, ResolvedModel>();
  for (const name of request.models) {
    const model = resolveModel(name, raw);
    if (model) models.set(name, model);
  }
  const textures = new Set(request.pictures);
  for (const model of models.values()) {
    for (const texture of Object.values(model.textures)) textures.add(texture);
    for (const element of model.elements) for (const face of Object.values(element.faces)) if (face.texture !== null) textures.add(face.texture);
  }
  const names = [...textures];
  const reply = await fetchFiles(names.flatMap((name) => [`textures/${name}.png`, `textures/${name}.png.mcmeta`]));
  game &&= reply.game;
  gameUnreadable ||= reply.gameUnreadable;
  const byPath = new Map(reply.files.map((file) => [file.path, file]));
  const sprites = new Map<string, PackSprite<Picture>>();
  await Promise.all(
    names.map(async (name) => {
      const png = byPath.get(`textures/${name}.png`);
      const decoded = png ? await decode(png.data).catch(() => null) : null;
      if (!png || !decoded || decoded.width === 0 || decoded.height === 0) {
        sprites.set(name, { image: missing(), width: 16, height: 16, frames: [{ index: 0, time: 1 }], fromPack: false, missing: true });
        return;
      }
      let meta: unknown = null;
      const mcmeta = byPath.get(`textures/${name}.png.mcmeta`);
      if (mcmeta) {
        try {
          meta = JSON.parse(mcmeta.data);
        } catch {
          meta = null;
        }
      }
      const animation = readAnimation(meta, decoded.width, decoded.height);
      sprites.set(name, { image: decoded.picture, width: decoded.width, height: animation.height, frames: animation.frames, fromPack: png.fromPack, missing: false });
    }),
  );
  const counted = names.filter((name) => !name.startsWith("font/"));
  const changed = counted.filter((name) => sprites.get(name)?.fromPack === true).length;
  return { game, gameUnreadable, models, sprites, changed, shown: counted.length };
}
