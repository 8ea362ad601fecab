// The resource packs page's rules, kept apart from React.
import type { PackEntry } from "../../service/records/content";

/** The name a pack is shown under: a ZIP pack without its ".zip". */
export function packDisplayName(pack: PackEntry): string {
  return !pack.folder && pack.id.toLowerCase().endsWith(".zip") ? pack.id.slice(0, -4) : pack.id;
}

/** The text without its "§" codes. */
export function stripSectionCodes(text: string): string {
  return text.replace(/§[\s\S]?/gu, "");
}

/** The cache key of a pack's look: a pack that changed size is read again. */
export function lookKey(pack: PackEntry | null): string {
  return pack === null ? "" : `${pack.id}|${pack.bytes}`;
}

/** Whether the game uses exactly the selected pack (or, for the Default row, none). */
export function inUse(list: readonly PackEntry[], selected: string | null): boolean {
  const enabled = list.filter((pack) => pack.enabled !== null);
  if (selected === null) return enabled.length === 0;
  return enabled.length === 1 && enabled[0]?.id === selected;
}

/** A pack made for another format than the game's own. */
export function newFormat(pack: PackEntry): boolean {
  return pack.format !== null && pack.format !== 1;
}

export const PACK_PALETTE = [
  "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#ffaa00", "#aaaaaa",
  "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
] as const;

export interface TextRun {
  text: string;
  color: string | null;
  bold: boolean;
  italic: boolean;
}

/** Section-sign text split into runs of one colour and style. */
export function textRuns(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let color: string | null = null;
  let bold = false;
  let italic = false;
  let current = "";
  const chars = Array.from(text);
  const flush = () => {
    if (current !== "") runs.push({ text: current, color, bold, italic });
    current = "";
  };
  for (let i = 0; i < chars.length; i++) {
    const char = chars[i] as string;
    if (char !== "§" || i === chars.length - 1) {
      current += char;
      continue;
    }
    flush();
    const code = (chars[++i] as string).toLowerCase();
    const index = "0123456789abcdef".indexOf(code);
    if (index >= 0 && code.length === 1) {
      color = PACK_PALETTE[index] ?? null;
      bold = false;
      italic = false;
    } else if (code === "l") bold = true;
    else if (code === "o") italic = true;
    else if (code === "r") {
      color = null;
      bold = false;
      italic = false;
    }
  }
  flush();
  return runs;
}

// A description stands on a dark ground in every theme: the dark glass, or its own plate where the
// glass is light; its code colours are made readable there as a server's message's are.
export { DARK_GROUND, readableOnDark } from "../../themes/colour";

/** The counts line under the preview: how many shown pictures the selected pack redraws. */
export function summaryOf(selected: string | null, look: { changed: number; shown: number } | null): [key: string, ...args: number[]] | null {
  if (selected === null || look === null) return null;
  return look.changed > 0 ? ["packs.changed", look.changed, look.shown] : ["packs.unchanged"];
}

/** The stored fold of the preview settings: folded only when "1" is stored. */
export function readFolded(read: () => string | null): boolean {
  try {
    return read() === "1";
  } catch {
    return false;
  }
}

/** The page pixels the folding row needs open, against what its parent offers. */
export function foldCrowded(parentWidth: number, tabWidth: number, summaryWidth: number, faces: readonly number[], others: readonly number[], gap: number): boolean {
  const need = tabWidth - summaryWidth + faces.reduce((sum, face) => sum + 8 + face, 0) + others.reduce((sum, width) => sum + width + gap, 0);
  return need > parentWidth + 0.5;
}

/** How a folding leaf looks at fold amount a (0 open, 1 folded). */
export function leafStyle(a: number, faceWidth: number, odd: boolean): { width: number; padding: number; turn: number; opacity: number; crease: string } | null {
  if (a === 0) return null;
  const q = (a * Math.PI) / 2;
  const c = Math.max(0, Math.cos(q));
  return {
    width: (8 + faceWidth) * c,
    padding: 8 * c,
    turn: odd ? -q : q,
    opacity: Math.min(1, Math.max(0, (1 - a) / 0.22)),
    crease: Math.abs(Math.sin(q)).toFixed(3),
  };
}

/** When each leaf starts towards a new goal: folding starts at the last leaf, unfolding at the first. */
export function leafDelays(count: number, rising: boolean, foldChanged: boolean): number[] {
  const step = foldChanged ? 46 : 18;
  return Array.from({ length: count }, (_, i) => (rising ? count - 1 - i : i) * step);
}
