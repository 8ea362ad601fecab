// How an announcement's rich content reads: inline text with its marks, the picture width, and
// where its scrolled body is cut.
import type { Json } from "../../service/types";

export type Inline = { text: string; bold: boolean; italic: boolean }[];

function hasMark(marks: unknown, name: string): boolean {
  return Array.isArray(marks) && marks.some((mark) => mark === name || (mark !== null && typeof mark === "object" && (mark as { type?: unknown }).type === name));
}

/** Inline text as runs of plain text with their marks; anything unrecognised shows nothing. */
export function inlineRuns(value: unknown, bold = false, italic = false): Inline {
  if (typeof value === "string") return value === "" ? [] : [{ text: value, bold, italic }];
  if (Array.isArray(value)) return value.flatMap((part) => inlineRuns(part, bold, italic));
  if (value !== null && typeof value === "object") {
    const node = value as Record<string, unknown>;
    const content = "text" in node ? node.text : "children" in node ? node.children : "content" in node ? node.content : "";
    const isBold = bold || node.bold === true || hasMark(node.marks, "bold");
    const isItalic = italic || node.italic === true || hasMark(node.marks, "italic");
    return inlineRuns(content, isBold, isItalic);
  }
  return [];
}

/** The figure's width in percent: 25 to 100, 100 when not a number. */
export function imageWidth(width: unknown): number {
  if (typeof width !== "number" || !Number.isFinite(width)) return 100;
  return Math.min(100, Math.max(25, width));
}

export function blocksOf(value: unknown): Json[] {
  return Array.isArray(value) ? (value as Json[]) : [];
}

/** Which edges of a scrolled box have more beyond them; a pixel of rounding is not more. */
export function scrollEdges(top: number, height: number, full: number): { above: boolean; below: boolean } {
  return { above: top > 1, below: top + height < full - 1 };
}
