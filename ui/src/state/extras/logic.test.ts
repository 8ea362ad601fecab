import { describe, expect, it } from "vitest";
import type { SessionSummary } from "../../service/types";
import {
  LONGEST_TIMER_MS,
  bannerEntry,
  chooseNotice,
  crashDue,
  mergeNotice,
  noticeEntry,
  readDismissed,
  sceneTimerDelay,
  visibleScene,
  withDismissed,
} from "./logic";

const entries = (count: number, prefix = "e") => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

describe("dismissed list", () => {
  it.each([
    ["nothing stored", null, []],
    ["not JSON", "{oops", []],
    ["not an array", '{"a":1}', []],
    ["only its texts", '["a", 1, null, "b", {"c":2}]', ["a", "b"]],
    ["the last 200 of a longer list", JSON.stringify(entries(250)), entries(250).slice(50)],
  ])("reads %s", (_name, stored, expected) => {
    expect(readDismissed(stored)).toEqual(expected);
  });

  it.each([
    ["appends a new entry", ["a", "b"], "c", ["a", "b", "c"]],
    ["moves an existing entry to the end", ["a", "b", "c"], "a", ["b", "c", "a"]],
    ["drops the oldest at the 201st entry", entries(200), "new", [...entries(200).slice(1), "new"]],
    ["keeps 200 when a full list re-adds its first entry", entries(200), "e0", [...entries(200).slice(1), "e0"]],
  ])("%s", (_name, list, entry, expected) => {
    expect(withDismissed(list, entry)).toEqual(expected);
  });

  it("names notices by id and popup version and banners by account", () => {
    expect(noticeEntry({ id: "n1", popupVersion: 2 })).toBe("notice:n1:2");
    expect(noticeEntry({ id: "n1" })).toBe("notice:n1:0");
    expect(bannerEntry("MICROSOFT:Alex", "supporter")).toBe("MICROSOFT:Alex|supporter");
  });
});

describe("notice choice", () => {
  const items = [
    { id: "a", popupVersion: 3 },
    { id: "b" },
  ];

  it.each([
    ["the first when nothing is dismissed", [], "a"],
    ["a notice again when a newer popup version is published", ["notice:a:2"], "a"],
    ["the next when the first is dismissed in its version", ["notice:a:3"], "b"],
    ["none when all are dismissed", ["notice:a:3", "notice:b:0"], null],
  ])("picks %s", (_name, dismissed, expected) => {
    expect(chooseNotice(items, dismissed)?.id ?? null).toBe(expected);
  });

  it("lets the full answer win but keeps the list's popup version", () => {
    const item = { id: "a", popupVersion: 3, title: "short" };
    expect(mergeNotice(item, { id: "a", popupVersion: 9, title: "long", blocks: [] })).toEqual({
      id: "a",
      popupVersion: 3,
      title: "long",
      blocks: [],
    });
    expect(mergeNotice({ id: "b" }, { id: "b", popupVersion: 4 })).toEqual({ id: "b" });
    expect(mergeNotice(item, null)).toBe(item);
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
    crash: crash ? { kind: "unknown" } : null,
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

describe("home scene", () => {
  const now = 1_000_000;

  it.each([
    ["a scene without an end", { id: "s" }, true, 0, true],
    ["a scene with a null end", { id: "s", endsAt: null }, true, 0, true],
    ["a scene before its end", { id: "s", endsAt: now + 1 }, true, 0, true],
    ["a scene past its end", { id: "s", endsAt: now }, true, 0, false],
    ["a scene whose end the timer marked", { id: "s", endsAt: now + 10 }, true, now + 20, false],
    ["any scene with siteScene off", { id: "s" }, false, 0, false],
  ])("shows %s: %s", (_name, scene, siteScene, mark, shown) => {
    expect(visibleScene(scene as never, siteScene, now, mark) !== null).toBe(shown);
  });

  it.each([
    ["no end", undefined, null],
    ["an end in 5 s", now + 5_000, 5_000],
    ["a passed end, at once", now - 5_000, 0],
    ["exactly the longest timer", now + LONGEST_TIMER_MS, LONGEST_TIMER_MS],
    ["an end beyond the longest timer, capped", now + LONGEST_TIMER_MS + 1, LONGEST_TIMER_MS],
  ])("waits for %s", (_name, endsAt, delay) => {
    expect(sceneTimerDelay(endsAt, now)).toBe(delay);
  });
});
