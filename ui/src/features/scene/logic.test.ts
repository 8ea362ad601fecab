import { describe, expect, it } from "vitest";
import { LONGEST_TIMER_MS, sceneTimerDelay, visibleScene } from "./logic";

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
