import { describe, expect, it } from "vitest";
import type { SessionSummary } from "../../service/records/launch";
import { appendLogLines, crashDue } from "./logic";

describe("launch log", () => {
  it("numbers lines on and keeps the last 2000", () => {
    const first = appendLogLines([], [{ cls: "l-info", text: "a" }], 1);
    const burst = Array.from({ length: 5000 }, (_, i) => ({ cls: "l-info", text: `line ${i}` }));
    const lines = appendLogLines(first, burst, 2);
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toEqual({ id: 3002, cls: "l-info", text: "line 3000" });
    expect(lines.at(-1)).toEqual({ id: 5001, cls: "l-info", text: "line 4999" });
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
});
