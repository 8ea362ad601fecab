// The launch's rules as plain functions: the launch log and its filters, the last session's card,
// the crash sheet's look and fix, and the game settings' limits.
import type { CrashInfo, SessionSummary } from "../../service/records/launch";
import { formatMinutes } from "../../texts/format";
import type { Translate } from "../../texts/translate";
import type { GlyphName } from "../../widgets/glyph/Glyph";

export interface LogEntry {
  id: number;
  cls: string;
  text: string;
}

export const LOG_LIMIT = 2000;

/** Appends a batch of lines with ids from `firstId` on, keeping the last 2000. */
export function appendLogLines(current: readonly LogEntry[], lines: readonly { cls: string; text: string }[], firstId: number): LogEntry[] {
  const keptBefore = Math.max(0, LOG_LIMIT - lines.length);
  const start = Math.max(0, lines.length - LOG_LIMIT);
  const added: LogEntry[] = [];
  for (let index = start; index < lines.length; index++) {
    const line = lines[index] as { cls: string; text: string };
    added.push({ id: firstId + index, cls: line.cls, text: line.text });
  }
  return keptBefore === 0 ? added : [...current.slice(-keptBefore), ...added];
}

// The logs page

export type LogFilter = "all" | "warn" | "error";

const WARN_CLASSES = new Set(["l-warn", "l-err"]);

/** Whether a line passes the filter and contains the search text (already trimmed and lower-cased). */
export function logLineShown(line: Pick<LogEntry, "cls" | "text">, filter: LogFilter, needle: string): boolean {
  if (filter === "warn" && !WARN_CLASSES.has(line.cls)) return false;
  if (filter === "error" && line.cls !== "l-err") return false;
  return needle === "" || line.text.toLowerCase().includes(needle);
}

/** The search text as lines are matched against it. */
export function searchNeedle(search: string): string {
  return search.trim().toLowerCase();
}

/** Whether a filter or a search narrows the list. */
export function narrowed(filter: LogFilter, search: string): boolean {
  return filter !== "all" || searchNeedle(search) !== "";
}

export function shownLogLines(lines: readonly LogEntry[], filter: LogFilter, search: string): readonly LogEntry[] {
  const needle = searchNeedle(search);
  if (filter === "all" && needle === "") return lines;
  return lines.filter((line) => logLineShown(line, filter, needle));
}

/** The filter buttons' badges: warnings count errors too. */
export function logBadges(lines: readonly LogEntry[]): { warn: number; error: number } {
  let warn = 0;
  let error = 0;
  for (const line of lines) {
    if (line.cls === "l-err") error++;
    if (WARN_CLASSES.has(line.cls)) warn++;
  }
  return { warn, error };
}

export function firstErrorLine(lines: readonly LogEntry[]): LogEntry | null {
  return lines.find((line) => line.cls === "l-err") ?? null;
}

/** What the copy button copies: the shown lines while narrowed, else all of them. */
export function logCopyText(all: readonly LogEntry[], shown: readonly LogEntry[], isNarrowed: boolean): string {
  return (isNarrowed ? shown : all).map((line) => line.text).join("\n");
}

/** Following the end goes on while the view's bottom is less than 40 pixels from the end. */
export function followsEnd(box: { scrollTop: number; clientHeight: number; scrollHeight: number }): boolean {
  return box.scrollHeight - (box.scrollTop + box.clientHeight) < 40;
}

/** Rows longer than this carry their whole text as a tooltip. */
export const LOG_TOOLTIP_AFTER = 120;

/** The rows a scroll box of fixed-height rows draws: the visible ones and a margin on each side. */
export function visibleRows(scrollTop: number, viewHeight: number, rowHeight: number, count: number, margin = 20): { first: number; end: number } {
  if (count === 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const top = Math.max(0, Math.floor(scrollTop / rowHeight) - margin);
  const bottom = Math.ceil((scrollTop + Math.max(0, viewHeight)) / rowHeight) + margin;
  return { first: Math.min(top, count), end: Math.min(Math.max(bottom, top), count) };
}

// The last game

/** The last-game card's content, or null when there is none to show (no session, a crash, under a minute). */
export function sessionCard(session: SessionSummary | null): { minutes: number; server: string | null; shots: SessionSummary["shots"] } | null {
  if (session === null || session.crash !== null || session.seconds < 60) return null;
  return { minutes: Math.round(session.seconds / 60), server: session.server, shots: session.shots };
}

export function playedText(t: Translate, minutes: number): string {
  return t("home.sessionPlayed", formatMinutes(minutes, { h: t("unit.hours"), m: t("unit.minutes") }));
}

/** Thumbnails the card shows; the rest are counted after a "+". */
export const CARD_SHOTS = 4;

// The crash sheet

export interface CrashLook {
  title: string;
  body: string;
  glyph: GlyphName;
}

const CRASH_LOOKS: Readonly<Record<string, CrashLook>> = {
  memoryTooHigh: { title: "crash.memoryTooHigh", body: "crash.memoryTooHighBody", glyph: "cpu" },
  outOfMemory: { title: "crash.outOfMemory", body: "crash.outOfMemoryBody", glyph: "cpu" },
  graphics: { title: "crash.graphics", body: "crash.graphicsBody", glyph: "monitor" },
  corruptFiles: { title: "crash.corruptFiles", body: "crash.corruptFilesBody", glyph: "shield" },
  javaBroken: { title: "crash.javaBroken", body: "crash.javaBrokenBody", glyph: "wrench" },
};

const UNKNOWN_CRASH: CrashLook = { title: "crash.unknown", body: "crash.unknownBody", glyph: "warning" };

export function crashLook(cause: string | null | undefined): CrashLook {
  return (cause !== null && cause !== undefined && Object.hasOwn(CRASH_LOOKS, cause) ? CRASH_LOOKS[cause] : undefined) ?? UNKNOWN_CRASH;
}

export type CrashFix = { kind: "memory"; gb: number } | { kind: "repair" } | null;

/** The one-click fix the crash sheet offers, if any. */
export function crashFix(cause: string | null | undefined, memoryGb: number, recommendedGb: number): CrashFix {
  const memory = clampMemory(memoryGb);
  const recommended = clampMemory(recommendedGb);
  switch (cause) {
    case "memoryTooHigh":
      return memory > recommended ? { kind: "memory", gb: recommended } : null;
    case "outOfMemory":
      return memory < MEMORY_GB.max ? { kind: "memory", gb: clampMemory(Math.max(memory + 1, recommended)) } : null;
    case "corruptFiles":
    case "javaBroken":
      return { kind: "repair" };
    default:
      return null;
  }
}

/** How long the game ran, in whole seconds and at least 1. */
export function crashSeconds(seconds: number): number {
  return Number.isFinite(seconds) ? Math.max(1, Math.round(seconds)) : 1;
}

/** What the crash sheet copies: the cause's title, the detail and the report, each when present. */
export function crashCopyText(title: string, crash: CrashInfo): string {
  return [title, crash.detail, crash.report].filter((part): part is string => typeof part === "string" && part !== "").join("\n");
}

// The game settings

export const MEMORY_GB = { min: 1, max: 8 } as const;
export const WINDOW_WIDTH = { min: 320, max: 7680 } as const;
export const WINDOW_HEIGHT = { min: 240, max: 4320 } as const;

function clampTo(value: number, range: { min: number; max: number }): number {
  return Math.min(range.max, Math.max(range.min, value));
}

/** Game memory in whole GB from 1 to 8; anything that is not a number is the least. */
export function clampMemory(value: number): number {
  return Number.isFinite(value) ? clampTo(Math.round(value), MEMORY_GB) : MEMORY_GB.min;
}

/** The machine's recommendation, 2 when unknown, within the slider's range. */
export function recommendedMemory(machine: { recommendedGb: number } | null): number {
  return machine === null || !Number.isFinite(machine.recommendedGb) ? 2 : clampMemory(machine.recommendedGb);
}

/** A window side as typed: 0 (the default) or a whole number within its range. */
function windowSide(value: number, range: { min: number; max: number }): number {
  if (!Number.isFinite(value) || value <= 0) return 0;
  return clampTo(Math.round(value), range);
}

/**
 * The window size after one side was entered: the missing side follows at 16:9, both sides are
 * kept only when both are set, and each stays within its limits.
 */
export function windowSize(
  current: { windowWidth: number; windowHeight: number },
  side: "width" | "height",
  entered: number,
): { windowWidth: number; windowHeight: number } {
  let width = windowSide(current.windowWidth, WINDOW_WIDTH);
  let height = windowSide(current.windowHeight, WINDOW_HEIGHT);
  if (side === "width") {
    width = windowSide(entered, WINDOW_WIDTH);
    if (width > 0 && height === 0) height = windowSide(Math.round((width * 9) / 16), WINDOW_HEIGHT);
  } else {
    height = windowSide(entered, WINDOW_HEIGHT);
    if (height > 0 && width === 0) width = windowSide(Math.round((height * 16) / 9), WINDOW_WIDTH);
  }
  return width > 0 && height > 0 ? { windowWidth: width, windowHeight: height } : { windowWidth: 0, windowHeight: 0 };
}

/** Whether the crash sheet is due: a crash not shown before, with no other sheet open. */
export function crashDue(session: SessionSummary | null, shownFor: number | null, sheetOpen: boolean): boolean {
  return session !== null && session.crash !== null && session.crash !== undefined && session.endedAt !== shownFor && !sheetOpen;
}
