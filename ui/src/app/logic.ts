// The frame's motion math: the sidebar's pill, its goo burst, the pointer proximity and the folding
// navigation groups. Components write the results straight onto elements on each frame.
import { readStorage, writeStorage } from "../state/storage";
import type { FoldSpring } from "../widgets/motion/foldSpring";

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// The pill behind the current navigation item

export interface Pill {
  y: number;
  speed: number;
  goal: number;
}

export const PILL_LONGEST_STEP = 0.032;

/** One frame of the pill's spring; returns whether it still moves. */
export function stepPill(pill: Pill, dt: number): boolean {
  const step = clamp(dt, 0, PILL_LONGEST_STEP);
  pill.speed += (-380 * (pill.y - pill.goal) - 30 * pill.speed) * step;
  pill.y += pill.speed * step;
  if (Math.abs(pill.speed) < 2 && Math.abs(pill.y - pill.goal) < 0.2) {
    pill.y = pill.goal;
    pill.speed = 0;
    return false;
  }
  return true;
}

/** The pill stretches along its motion and thins across it. */
export function pillTransform(pill: Pill): string {
  const s = clamp(Math.abs(pill.speed) / 3800, 0, 0.26);
  return `translateY(${pill.y}px) scale(${1 - 0.35 * s}, ${1 + s})`;
}

// Pointer proximity

/** "--near" of an item: 1 under the pointer, falling to 0 at 78 layout pixels. */
export function nearness(pointerY: number, itemCentreY: number, scale: number): string {
  const f = Math.max(0, 1 - Math.abs(pointerY - itemCentreY) / scale / 78);
  return (f * f).toFixed(3);
}

// The goo burst on a page change

const FALLBACK_COLOUR = "#5fe08f";

/** The six-digit hex colours in a tile's background. */
export function tileColours(background: string): string[] {
  const found = background.match(/#[0-9a-f]{6}\b/gi);
  return found && found.length > 0 ? found : [FALLBACK_COLOUR];
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface GooParticle {
  size: number;
  x: number;
  y: number;
  dx: number;
  dy: number;
  duration: number;
  delay: number;
  colour: string;
}

/** Sixteen drops thrown from the item, kept 8 px inside the sidebar across. */
export function gooParticles(item: Box, sidebarWidth: number, colours: readonly string[], random: () => number = Math.random): GooParticle[] {
  return Array.from({ length: 16 }, (_, index) => {
    const size = 9 + 11 * random();
    const x = item.left + 18 + random() * (item.width - 36);
    const y = item.top + item.height / 2;
    const angle = random() * 2 * Math.PI;
    const distance = 20 + 22 * random();
    const dx = clamp(Math.cos(angle) * distance * 1.5, 8 - x, sidebarWidth - 8 - x);
    const dy = Math.sin(angle) * distance;
    return {
      size,
      x,
      y,
      dx,
      dy,
      duration: 720 + 320 * random(),
      delay: 40 + 90 * random(),
      colour: colours[index % colours.length] ?? FALLBACK_COLOUR,
    };
  });
}

// Folding navigation groups

export const ROW_HEIGHT = 45;
export const FOLD_TUNING = { stiffness: 220, damping: 22 } as const;
export const ROW_BOUNDS = { low: -0.1, high: 1.08 } as const;
export const PEEK_BOUNDS = { low: -0.2, high: 1.2 } as const;
export const FOLD_STAGGER_MS = 24;

/** Where each row sits in the folded stack: the current page's row (else the first) on top. */
export function rowDepths(rows: number, current: number): number[] {
  const top = current >= 0 && current < rows ? current : 0;
  return Array.from({ length: rows }, (_, i) => (i < top ? i + 1 : i === top ? 0 : i));
}

/** How far a group folds: away when folded, a hint while the mouse rests on its title. */
export function foldGoal(folded: boolean, titleHovered: boolean): number {
  if (folded) return 1;
  return titleHovered ? 0.05 : 0;
}

/** When each row starts towards a new fold goal (ms after now). */
export function foldDelays(depths: readonly number[], foldedChanged: boolean, folding: boolean): number[] {
  if (!foldedChanged) return depths.map(() => 0);
  return depths.map((depth, i) => FOLD_STAGGER_MS * (folding ? depth : i));
}

export interface RowDrawing {
  shift: number;
  scale: number;
  upper: number;
  lower: number;
  zIndex: number;
  opacity: number;
  card: number;
  content: number;
  /** The inset from the top that hides what the row above covers, in the row's own pixels. */
  clip: number | null;
}

/** The look of every row of a group for fold amounts a and depths d, or null for an unfolded row. */
export function drawRows(folds: readonly number[], depths: readonly number[], peek: number): (RowDrawing | null)[] {
  const offset = 6 + 4 * peek;
  const rows = folds.map((a, i) => {
    const d = depths[i] ?? 0;
    const layer = clamp(d, 0, 2);
    const shift = (layer * offset - i * ROW_HEIGHT) * a;
    const scale = 1 - 0.06 * layer * a;
    const lower = (i + 1) * ROW_HEIGHT + shift;
    return { a, d, layer, shift, scale, lower, upper: lower - ROW_HEIGHT * scale };
  });
  return rows.map((row) => {
    if (row.a === 0) return null;
    const amount = clamp(row.a, 0, 1);
    // Two layers show under the top row; deeper rows fade out by the third.
    const faded = row.d <= 2 ? 1 - 0.18 * row.d : (1 - 0.36) * clamp(3 - row.d, 0, 1);
    let above: (typeof rows)[number] | null = null;
    for (const other of rows) {
      if (other === row || other.a <= 0 || other.d >= row.layer - 0.5) continue;
      if (above === null || other.d > above.d) above = other;
    }
    let clip: number | null = null;
    if (above !== null && above.upper <= row.upper + 0.5) {
      const covered = Math.min(ROW_HEIGHT, Math.max(0, (above.lower - row.upper) / row.scale));
      if (covered > 0.05) clip = covered;
    }
    return {
      shift: row.shift,
      scale: row.scale,
      upper: row.upper,
      lower: row.lower,
      zIndex: 50 - Math.round(row.layer),
      opacity: 1 + (faded - 1) * amount,
      card: amount,
      content: 1 + (clamp(1 - row.layer, 0, 1) - 1) * amount,
      clip,
    };
  });
}

/** The folded stack's height, or null while every row is unfolded. */
export function stackHeight(folds: readonly number[], depths: readonly number[]): number | null {
  if (folds.every((a) => a === 0)) return null;
  return Math.max(...folds.map((a, i) => (i + 1) * ROW_HEIGHT + (clamp(depths[i] ?? 0, 0, 2) * 6 - i * ROW_HEIGHT) * a));
}

/** The "+n" badge shows once every row has folded. */
export function moreOpacity(folds: readonly number[]): number {
  const least = Math.min(...folds.map((a) => clamp(a, 0, 1)));
  return least * least;
}

// Folded groups kept across starts

export const FOLDED_KEY = "zorv.nav.folded";

export function readFolded(storage: Pick<Storage, "getItem"> | null): string[] {
  try {
    const parsed: unknown = JSON.parse(readStorage(storage, FOLDED_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === "string") : [];
  } catch {
    return [];
  }
}

export function writeFolded(storage: Pick<Storage, "setItem"> | null, folded: readonly string[]): void {
  writeStorage(storage, FOLDED_KEY, JSON.stringify(folded));
}

/** Values of a group's springs, read for drawing. */
export function springValues(springs: readonly FoldSpring[]): number[] {
  return springs.map((spring) => spring.at);
}
