// The preview's fixed content (island, hotbar, what a look needs) and the motion rules of its
// cameras, arms and held items. Plain numbers only: the renderer applies them.
import type { LookRequest, Vec3 } from "./look";

export type Tier = "wood" | "stone" | "iron" | "diamond";
export type PreviewView = "world" | "hand";
export type ItemUse = "block" | "bow" | "eat" | null;

export const TIERS: readonly Tier[] = ["wood", "stone", "iron", "diamond"];
export const ARMOR_MATERIAL: Record<Tier, string> = { wood: "leather", stone: "chainmail", iron: "iron", diamond: "diamond" };
export const ARMOR_POINTS: Record<Tier, number> = { wood: 7, stone: 9, iron: 11, diamond: 13 };
const TOOL_WORD: Record<Tier, string> = { wood: "wooden", stone: "stone", iron: "iron", diamond: "diamond" };
export const swordOf = (tier: Tier) => `item/${TOOL_WORD[tier]}_sword`;
export const pickaxeOf = (tier: Tier) => `item/${TOOL_WORD[tier]}_pickaxe`;
export const BOW_PULLING = ["item/bow_pulling_0", "item/bow_pulling_1", "item/bow_pulling_2"] as const;

export interface HotbarItem {
  model: string;
  count: number;
  use: ItemUse;
}

export function hotbar(tier: Tier): HotbarItem[] {
  return [
    { model: swordOf(tier), count: 1, use: "block" },
    { model: "item/red_wool", count: 64, use: null },
    { model: "item/end_stone", count: 24, use: null },
    { model: pickaxeOf(tier), count: 1, use: null },
    { model: "item/bow", count: 1, use: "bow" },
    { model: "item/fire_charge", count: 2, use: null },
    { model: "item/ender_pearl", count: 1, use: null },
    { model: "item/golden_apple", count: 3, use: "eat" },
    { model: "item/tnt", count: 1, use: null },
  ];
}

export type RenderLayer = "solid" | "cutout" | "translucent";
export const RENDER_LAYERS: readonly RenderLayer[] = ["solid", "cutout", "translucent"];

export const BLOCK_KINDS = {
  grass: { model: "block/grass_normal", layer: "cutout", occludes: true },
  dirt: { model: "block/dirt", layer: "solid", occludes: true },
  stone: { model: "block/stone", layer: "solid", occludes: true },
  wool: { model: "block/red_wool", layer: "solid", occludes: true },
  clay: { model: "block/hardened_clay_red", layer: "solid", occludes: true },
  endStone: { model: "block/end_stone", layer: "solid", occludes: true },
  planks: { model: "block/oak_planks", layer: "solid", occludes: true },
  obsidian: { model: "block/obsidian", layer: "solid", occludes: true },
  glass: { model: "block/glass_red", layer: "translucent", occludes: false },
  ladder: { model: "block/ladder", layer: "cutout", occludes: false },
  tnt: { model: "block/tnt", layer: "solid", occludes: true },
  bedHead: { model: "block/bed_head", layer: "cutout", occludes: false },
  bedFoot: { model: "block/bed_foot", layer: "cutout", occludes: false },
  iron: { model: "block/iron_block", layer: "solid", occludes: true },
  gold: { model: "block/gold_block", layer: "solid", occludes: true },
  diamond: { model: "block/diamond_block", layer: "solid", occludes: true },
  emerald: { model: "block/emerald_block", layer: "solid", occludes: true },
  fire: { model: "block/fire_floor_main", layer: "cutout", occludes: false },
} as const satisfies Record<string, { model: string; layer: RenderLayer; occludes: boolean }>;
export type BlockKind = keyof typeof BLOCK_KINDS;

export const GRASS_TINT: Vec3 = [145 / 255, 189 / 255, 89 / 255];

export interface FloatingItem {
  model: string;
  place: Vec3;
  phase: number;
}

export const FLOATING_ITEMS: readonly FloatingItem[] = [
  { model: "item/iron_ingot", place: [-2.6, 0, 2.4], phase: 0.4 },
  { model: "item/iron_ingot", place: [-2.25, 0, 3.35], phase: 2.1 },
  { model: "item/gold_ingot", place: [-3.2, 0, 3.1], phase: 4 },
  { model: "item/diamond", place: [4.5, 1, -4.5], phase: 1.3 },
  { model: "item/emerald", place: [5.5, 1, -3.5], phase: 3.2 },
];

export const ARMOR_TEXTURES = [
  "leather_layer_1",
  "leather_layer_1_overlay",
  "leather_layer_2",
  "leather_layer_2_overlay",
  "chainmail_layer_1",
  "chainmail_layer_2",
  "iron_layer_1",
  "iron_layer_2",
  "diamond_layer_1",
  "diamond_layer_2",
].map((name) => `models/armor/${name}`);
export const LEATHER_DYE = "#993333";

export const PLAYER_PLACE: Vec3 = [4, 0, 0.5];
export const EYE_HEIGHT = 1.62;
export const SWING_MS = 300;
export const EAT_TICKS = 32;
export const HUD_VALUES = { health: 17, food: 20, xp: 0.45, level: 7 } as const;

const unique = (names: string[]) => [...new Set(names)];

export function previewRequest(): LookRequest {
  return {
    models: unique([
      ...Object.values(BLOCK_KINDS).map((kind) => kind.model),
      ...FLOATING_ITEMS.map((item) => item.model),
      ...BOW_PULLING,
      ...TIERS.flatMap((tier) => hotbar(tier).map((item) => item.model)),
    ]),
    pictures: ["gui/widgets", "gui/icons", "font/ascii", "blocks/fire_layer_0", "blocks/fire_layer_1", ...ARMOR_TEXTURES],
  };
}

export interface SheetEntry {
  model?: string;
  picture?: string;
}

export function sheetEntries(): SheetEntry[] {
  const kinds: BlockKind[] = ["wool", "clay", "endStone", "planks", "obsidian", "glass", "tnt", "iron", "gold", "diamond", "emerald"];
  return [
    ...TIERS.map(swordOf),
    ...TIERS.map(pickaxeOf),
    "item/bow",
    ...BOW_PULLING,
    "item/fire_charge",
    "item/ender_pearl",
    "item/golden_apple",
    "item/iron_ingot",
    "item/gold_ingot",
    "item/diamond",
    "item/emerald",
    ...kinds.map((kind) => BLOCK_KINDS[kind].model),
  ]
    .map((model): SheetEntry => ({ model }))
    .concat([{ picture: "blocks/ladder" }, { picture: "blocks/bed_head_top" }, { picture: "blocks/fire_layer_0" }]);
}

export interface IslandBlock {
  kind: BlockKind;
  position: Vec3;
  turn: number;
}

/** The fractional part of a sine hash: the same island every time. */
export function noise(a: number, b: number): number {
  const v = Math.sin(a * 12.9898 + b * 78.233) * 43758.5453;
  return v - Math.floor(v);
}

export const positionKey = (p: Vec3) => `${p[0]},${p[1]},${p[2]}`;

export function buildIsland(): Map<string, IslandBlock> {
  const blocks = new Map<string, IslandBlock>();
  const put = (kind: BlockKind, position: Vec3, turn = 0) => blocks.set(positionKey(position), { kind, position, turn });
  for (let x = -8; x <= 8; x++) {
    for (let z = -8; z <= 6; z++) {
      const d = (x / 7.6) ** 2 + ((z + 1) / 6.6) ** 2;
      if (d > 1) continue;
      put("grass", [x, -1, z]);
      const depth = Math.floor((1 - d) * 4.5 + noise(x, z) * 1.4);
      for (let m = 1; m <= depth; m++) put(m === 1 || (m === 2 && noise(z, x) > 0.55) ? "dirt" : "stone", [x, -1 - m, z]);
    }
  }
  put("iron", [-3, -1, 2]);
  put("iron", [-2, -1, 3]);
  put("gold", [-2, -1, 2]);
  put("gold", [-3, -1, 3]);
  put("bedFoot", [-1, 0, -3], 270);
  put("bedHead", [0, 0, -3], 270);
  for (let x = -4; x <= 3; x++) {
    for (let y = 0; y <= 3; y++) {
      for (let z = -6; z <= -3; z++) {
        const f = x < -1 ? -1 - x : x > 0 ? x : 0;
        const m = -3 - z;
        const g = Math.max(f, m, y);
        if (g === 0) continue;
        const three = [f, m, y].filter((v) => v === 3).length;
        put(g === 1 ? "wool" : g === 2 ? "planks" : three >= 2 ? "obsidian" : "endStone", [x, y, z]);
      }
    }
  }
  for (let y = 0; y <= 2; y++) {
    put("clay", [-6, y, 1]);
    put("ladder", [-6, y, 2], 180);
  }
  put("glass", [-6, 3, 1]);
  put("diamond", [4, 0, -5]);
  put("emerald", [5, 0, -4]);
  put("tnt", [6, 0, 3]);
  for (let x = 7; x <= 12; x++) put("wool", [x, -1, 2]);
  put("fire", [11, 0, 2]);
  return blocks;
}

// Cameras.

export const ORBIT_START = { yaw: 0.42, pitch: 0.42, distance: 18.5, target: [2.5, 0.4, -1.2] as Vec3 };
export const HAND_START = { yaw: 128, pitch: 12 };
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function orbitPosition(yaw: number, pitch: number, distance: number, target: Vec3 = ORBIT_START.target): Vec3 {
  return [
    target[0] + Math.sin(yaw) * Math.cos(pitch) * distance,
    target[1] + Math.sin(pitch) * distance,
    target[2] + Math.cos(yaw) * Math.cos(pitch) * distance,
  ];
}

export interface Look {
  yaw: number;
  pitch: number;
}

/** A drag's move: radians around the island, or degrees of the player's head. */
export function dragLook(view: PreviewView, look: Look, dx: number, dy: number): Look {
  if (view === "world") return { yaw: look.yaw - dx * 0.008, pitch: clamp(look.pitch + dy * 0.006, 0.05, 1.35) };
  return { yaw: look.yaw + dx * 0.25, pitch: clamp(look.pitch + dy * 0.25, -89, 89) };
}

export const DRAG_START_PX = 4;
export const SWING_GAP_MS = 150;

/** Whether a drag has begun: the pointer went 4 page pixels or more from where it was pressed. */
export const dragBegun = (dx: number, dy: number) => Math.hypot(dx, dy) >= DRAG_START_PX;

/** A release swings when the press never dragged, nothing is in use and the last swing is 150 ms old. */
export function releaseSwings(dragged: boolean, using: boolean, now: number, lastSwing: number): boolean {
  return !dragged && !using && now - lastSwing >= SWING_GAP_MS;
}

/** The orbit distance after one wheel step. */
export function wheelDistance(distance: number, delta: number): number {
  return clamp(distance * (delta > 0 ? 1.08 : 0.93), 8, 34);
}

export function wheelSlot(slot: number, delta: number): number {
  return (slot + (delta > 0 ? 1 : 8)) % 9;
}

// The frame loop's clock.

/** Whether a frame at `now` may be drawn after the last one drawn, given the pacer's gap. */
export function frameDue(now: number, last: number | null, gap: number): boolean {
  return last === null || now - last >= gap - 1;
}

/** Game ticks since the last frame drawn: 1 on the first frame, at most five after a pause. */
export function elapsedTicks(now: number, last: number | null): number {
  if (last === null) return 1;
  return Math.min(0.25, Math.max(0, now - last) / 1000) / 0.05;
}

export interface Equip {
  progress: number;
  held: string;
}

/** The held item lowers out of view before another takes its place, then rises. */
export function equipStep(equip: Equip, slotModel: string, dt: number): Equip {
  const goal = equip.held === slotModel ? 1 : 0;
  const step = 0.4 * dt;
  let progress = equip.progress + clamp(goal - equip.progress, -step, step);
  let held = equip.held;
  if (progress < 0.1 && held !== slotModel) held = slotModel;
  progress = clamp(progress, 0, 1);
  return { progress, held };
}

/** The arm follows the head at half the gap per tick. */
export function armLag(arm: number, head: number, dt: number): number {
  return arm + (head - arm) * (1 - 0.5 ** dt);
}

/** The model drawn for the held one while the bow is drawn. */
export function drawnBow(useTicks: number): string | null {
  if (useTicks >= 18) return BOW_PULLING[2];
  if (useTicks > 13) return BOW_PULLING[1];
  if (useTicks > 0) return BOW_PULLING[0];
  return null;
}

export interface PoseInput {
  holding: boolean;
  blocking: boolean;
  swing: number | null;
  aiming: boolean;
}

export interface Pose {
  body: Vec3;
  rightArm: Vec3;
  leftArm: Vec3;
  rightPlace: Vec3;
  leftPlace: Vec3;
}

/** The figure's arm and body angles at s seconds. */
export function pose(s: number, input: PoseInput): Pose {
  const t = s * 20;
  let [rightX, rightY, rightZ, leftX, leftY, leftZ, bodyY] = [0, 0, 0, 0, 0, 0, 0];
  if (input.holding) rightX = rightX * 0.5 - Math.PI / 10;
  if (input.blocking) {
    rightX = rightX * 0.5 - 0.9424779;
    rightY = -0.5235988;
  }
  if (input.swing !== null) {
    const p = input.swing;
    bodyY = Math.sin(Math.sqrt(p) * 2 * Math.PI) * 0.2;
    rightY += bodyY;
    leftY += bodyY;
    leftX += bodyY;
    const q = 1 - (1 - p) ** 4;
    rightX -= Math.sin(q * Math.PI) * 1.2 + Math.sin(p * Math.PI) * 0.7 * 0.75;
    rightY += bodyY * 2;
    rightZ += Math.sin(p * Math.PI) * -0.4;
  }
  const sway = Math.cos(t * 0.09) * 0.05 + 0.05;
  rightZ += sway;
  leftZ -= sway;
  rightX += Math.sin(t * 0.067) * 0.05;
  leftX -= Math.sin(t * 0.067) * 0.05;
  if (input.aiming) {
    rightY = -0.1;
    leftY = 0.5;
    rightX = leftX = -Math.PI / 2;
  }
  return {
    body: [0, -bodyY, 0],
    rightArm: [rightX, -rightY, -rightZ],
    leftArm: [leftX, -leftY, -leftZ],
    rightPlace: [-Math.cos(bodyY) * 5, -2, -Math.sin(bodyY) * 5],
    leftPlace: [Math.cos(bodyY) * 5, -2, Math.sin(bodyY) * 5],
  };
}

/**
 * The texture coordinates of an armour box on a 64 × 32 picture, four corners per face in the
 * order +x, −x, +y, −y, +z, −z.
 */
export function boxUv(origin: [number, number], box: Vec3, mirrored: boolean): number[] {
  const [u, v] = origin;
  const [w, h, d] = box;
  const region = (x1: number, y1: number, x2: number, y2: number): [number, number][] => {
    if (mirrored) [x1, x2] = [x2, x1];
    return [
      [x1 / 64, 1 - y2 / 32],
      [x2 / 64, 1 - y2 / 32],
      [x2 / 64, 1 - y1 / 32],
      [x1 / 64, 1 - y1 / 32],
    ];
  };
  const top = region(u + d, v, u + d + w, v + d);
  const bottom = region(u + d + w, v, u + d + 2 * w, v + d);
  let right = region(u, v + d, u + d, v + d + h);
  const front = region(u + d, v + d, u + d + w, v + d + h);
  let left = region(u + d + w, v + d, u + 2 * d + w, v + d + h);
  const back = region(u + 2 * d + w, v + d, u + 2 * d + 2 * w, v + d + h);
  if (mirrored) [left, right] = [right, left];
  const order = (corners: [number, number][], indices: number[]) => indices.flatMap((i) => corners[i] as [number, number]);
  const usual = [3, 2, 0, 1];
  return [
    ...order(left, usual),
    ...order(right, usual),
    ...order(top, usual),
    ...order(bottom, [0, 1, 3, 2]),
    ...order(front, usual),
    ...order(back, usual),
  ];
}

/** Where a point lands on screen: −1..1 on both axes, three decimals, or none behind the camera. */
export function screenPoint(clip: [number, number, number, number]): [number, number] | null {
  const [x, y, , w] = clip;
  if (w <= 0) return null;
  const round = (value: number) => Math.round(value * 1000) / 1000;
  return [round(x / w), round(y / w)];
}
