import { describe, expect, it } from "vitest";
import type { SessionSummary } from "../../service/records/launch";
import { makeTranslator } from "../../texts/translate";
import {
  appendLogLines,
  clampMemory,
  crashCopyText,
  crashDue,
  crashFix,
  crashLook,
  crashSeconds,
  followsEnd,
  logBadges,
  logCopyText,
  narrowed,
  playedText,
  recommendedMemory,
  sessionCard,
  shownLogLines,
  visibleRows,
  windowSize,
  type LogEntry,
  type LogFilter,
} from "./logic";

const t = makeTranslator("en_us");

describe("launch log", () => {
  it("numbers lines on and keeps the last 2000", () => {
    const first = appendLogLines([], [{ cls: "l-info", text: "a" }], 1);
    const burst = Array.from({ length: 5000 }, (_, i) => ({ cls: "l-info", text: `line ${i}` }));
    const lines = appendLogLines(first, burst, 2);
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toEqual({ id: 3002, cls: "l-info", text: "line 3000" });
    expect(lines.at(-1)).toEqual({ id: 5001, cls: "l-info", text: "line 4999" });
    // A small batch keeps the newest of the lines before it.
    const more = appendLogLines(lines, [{ cls: "l-err", text: "late" }], 5002);
    expect(more).toHaveLength(2000);
    expect([more[0]?.id, more.at(-1)]).toEqual([3003, { id: 5002, cls: "l-err", text: "late" }]);
  });

  const LINES: LogEntry[] = [
    { id: 1, cls: "l-info", text: "INFO Checking game files" },
    { id: 2, cls: "l-warn", text: "WARN Microsoft sign-in is unreachable" },
    { id: 3, cls: "l-cmd", text: "CMD java -Xmx4G" },
    { id: 4, cls: "l-err", text: "ERR Sound device busy" },
    { id: 5, cls: "l-info", text: "OUT Sound engine started" },
    { id: 6, cls: "l-err", text: "ERROR launch.startFailed" },
  ];

  it.each<[LogFilter, string, number[]]>([
    ["all", "", [1, 2, 3, 4, 5, 6]],
    ["warn", "", [2, 4, 6]],
    ["error", "", [4, 6]],
    ["all", "  SOUND ", [4, 5]],
    ["warn", "sound", [4]],
    ["error", "checking", []],
  ])("the filter %s with the search %j shows %j", (filter, search, ids) => {
    expect(shownLogLines(LINES, filter, search).map((line) => line.id)).toEqual(ids);
    expect(narrowed(filter, search)).toBe(filter !== "all" || search.trim() !== "");
  });

  it("counts warnings with the errors, copies what is shown only while narrowed", () => {
    expect(logBadges(LINES)).toEqual({ warn: 3, error: 2 });
    const shown = shownLogLines(LINES, "warn", "sound");
    expect(logCopyText(LINES, shown, true)).toBe("ERR Sound device busy");
    expect(logCopyText(LINES, LINES, false).split("\n")).toHaveLength(6);
  });

  it.each([
    ["at the end", { scrollTop: 600, clientHeight: 400, scrollHeight: 1000 }, true],
    ["39 px above the end", { scrollTop: 561, clientHeight: 400, scrollHeight: 1000 }, true],
    ["40 px above the end", { scrollTop: 560, clientHeight: 400, scrollHeight: 1000 }, false],
    ["a box whose lines all fit", { scrollTop: 0, clientHeight: 400, scrollHeight: 400 }, true],
  ])("follows the end when scrolled %s: %s", (_name, box, follows) => {
    expect(followsEnd(box)).toBe(follows);
  });

  it.each([
    ["the top of 2000 rows", 0, 440, 2000, { first: 0, end: 40 }],
    ["the middle", 22_000, 440, 2000, { first: 980, end: 1040 }],
    ["the end", 43_560, 440, 2000, { first: 1960, end: 2000 }],
    ["fewer rows than fit", 0, 440, 5, { first: 0, end: 5 }],
    ["no rows", 0, 440, 0, { first: 0, end: 0 }],
  ])("draws a band of rows around %s", (_name, top, height, count, rows) => {
    expect(visibleRows(top, height, 22, count)).toEqual(rows);
  });
});

describe("last game", () => {
  const session = (seconds: number, crashed = false): SessionSummary => ({
    endedAt: 1,
    seconds,
    code: crashed ? 1 : 0,
    server: "play.example.org",
    servers: [],
    shots: [],
    crash: crashed ? { cause: "graphics", detail: null, report: null } : null,
  });

  it.each<[string, SessionSummary | null, string | null]>([
    ["no session", null, null],
    ["59 seconds", session(59), null],
    ["a crash", session(3_600, true), null],
    ["a minute", session(60), "Played 1 min"],
    ["89 seconds", session(89), "Played 1 min"],
    ["an hour", session(3_600), "Played 1 h"],
    ["61 minutes", session(61 * 60), "Played 1 h 1 min"],
  ])("%s shows %j", (_name, value, text) => {
    const card = sessionCard(value);
    expect(card === null ? null : playedText(t, card.minutes)).toBe(text);
  });
});

describe("crash sheet", () => {
  const session = (crash: boolean, endedAt = 100): SessionSummary => ({
    endedAt,
    seconds: 5,
    code: crash ? 1 : 0,
    server: null,
    servers: [],
    shots: [],
    crash: crash ? { cause: "unknown", detail: null, report: null } : null,
  });

  it.each([
    ["a new crash with no sheet open", session(true), null, false, true],
    ["a normal session", session(false), null, false, false],
    ["the crash already shown", session(true), 100, false, false],
    ["while another sheet is open", session(true), null, true, false],
    ["a later crash", session(true, 200), 100, false, true],
    ["no session", null, null, false, false],
  ])("is due for %s: %s", (_name, value, shownFor, sheetOpen, expected) => {
    expect(crashDue(value, shownFor, sheetOpen)).toBe(expected);
  });

  it.each([
    ["memoryTooHigh", "Too much memory set", "cpu"],
    ["outOfMemory", "The game ran out of memory", "cpu"],
    ["graphics", "Graphics driver problem", "monitor"],
    ["corruptFiles", "Damaged game files", "shield"],
    ["javaBroken", "Java doesn’t work", "wrench"],
    ["unknown", "The game closed unexpectedly", "warning"],
    ["somethingNew", "The game closed unexpectedly", "warning"],
    [null, "The game closed unexpectedly", "warning"],
    ["toString", "The game closed unexpectedly", "warning"],
  ])("names %s %j with the glyph %s", (cause, title, glyph) => {
    const look = crashLook(cause);
    expect([t(look.title), look.glyph]).toEqual([title, glyph]);
    expect(t(look.body)).not.toBe(look.body);
  });

  it.each<[string, number, number, ReturnType<typeof crashFix>]>([
    ["outOfMemory", 8, 4, null],
    ["outOfMemory", 2, 4, { kind: "memory", gb: 4 }],
    ["outOfMemory", 5, 4, { kind: "memory", gb: 6 }],
    ["outOfMemory", 7, 8, { kind: "memory", gb: 8 }],
    ["memoryTooHigh", 8, 4, { kind: "memory", gb: 4 }],
    ["memoryTooHigh", 4, 4, null],
    ["memoryTooHigh", 3, 4, null],
    ["corruptFiles", 4, 4, { kind: "repair" }],
    ["javaBroken", 4, 4, { kind: "repair" }],
    ["graphics", 4, 4, null],
    ["unknown", 2, 4, null],
    // A stored value out of range is read within it, and so is an odd recommendation.
    ["outOfMemory", 12, 4, null],
    ["memoryTooHigh", 6, -2, { kind: "memory", gb: 1 }],
    ["outOfMemory", Number.NaN, 4, { kind: "memory", gb: 4 }],
  ])("%s with %d GB set and %d recommended offers %j", (cause, memory, recommended, fix) => {
    expect(crashFix(cause, memory, recommended)).toEqual(fix);
  });

  it("copies the cause with the detail and the report that are there, and counts at least a second", () => {
    expect(crashCopyText("Too much memory set", { cause: "memoryTooHigh", detail: "Could not reserve", report: null })).toBe(
      "Too much memory set\nCould not reserve",
    );
    expect(crashCopyText("T", { cause: "x", detail: null, report: "/r.txt" })).toBe("T\n/r.txt");
    expect([crashSeconds(0), crashSeconds(0.4), crashSeconds(41.5), crashSeconds(Number.NaN)]).toEqual([1, 1, 42, 1]);
  });
});

describe("game settings limits", () => {
  const none = { windowWidth: 0, windowHeight: 0 };
  it.each([
    ["a width without a height", none, "width", 1920, { windowWidth: 1920, windowHeight: 1080 }],
    ["a height without a width", none, "height", 1080, { windowWidth: 1920, windowHeight: 1080 }],
    ["a width beside a height", { windowWidth: 1920, windowHeight: 1080 }, "width", 1280, { windowWidth: 1280, windowHeight: 1080 }],
    ["a cleared width", { windowWidth: 1920, windowHeight: 1080 }, "width", 0, none],
    ["a cleared height", { windowWidth: 1920, windowHeight: 1080 }, "height", 0, none],
    ["a width beyond the largest", none, "width", 99_999, { windowWidth: 7680, windowHeight: 4320 }],
    ["a height beyond the largest", none, "height", 50_000, { windowWidth: 7680, windowHeight: 4320 }],
    ["a width below the least", none, "width", 100, { windowWidth: 320, windowHeight: 240 }],
    ["a width that is no number", none, "width", Number.NaN, none],
    ["a negative height", { windowWidth: 800, windowHeight: 600 }, "height", -600, none],
    ["a fraction", none, "width", 1000.4, { windowWidth: 1000, windowHeight: 563 }],
    ["a stored size out of range", { windowWidth: 9000, windowHeight: 100 }, "width", 1024, { windowWidth: 1024, windowHeight: 240 }],
  ] as const)("%s", (_name, current, side, entered, size) => {
    expect(windowSize(current, side, entered)).toEqual(size);
  });

  it.each([
    [4, 4],
    [4.6, 5],
    [0, 1],
    [-3, 1],
    [12, 8],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])("memory %d is held at %d GB", (value, gb) => {
    expect(clampMemory(value)).toBe(gb);
  });

  it.each([
    [null, 2],
    [{ recommendedGb: 6 }, 6],
    [{ recommendedGb: 16 }, 8],
    [{ recommendedGb: Number.NaN }, 2],
  ])("a machine of %j recommends %d GB", (machine, gb) => {
    expect(recommendedMemory(machine)).toBe(gb);
  });
});
