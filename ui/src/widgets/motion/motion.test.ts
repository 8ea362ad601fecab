import { describe, expect, it } from "vitest";
import { createFramePacer } from "./framePacer";
import { applyMotion, isStill } from "./motion";
import { springEasing, springPosition } from "./spring";
import { frameWatchStep, type FrameWatchState } from "./watchFrameRate";

describe("springEasing", () => {
  it.each([
    [230, 19],
    [150, 21],
  ])("k %d, c %d settles in 670 ms as a 49-point linear() ending in 1", (k, c) => {
    const [easing, duration] = springEasing(k, c);
    expect(duration).toBe(670);
    const values = /^linear\((.*)\)$/.exec(easing)?.[1]?.split(",").map(Number) ?? [];
    expect(values).toHaveLength(49);
    expect(values[0]).toBe(0);
    expect(values[48]).toBe(1);
    expect(values.every((value) => Number.isFinite(value))).toBe(true);
  });

  it("overshoots about 8% on the stiff spring and barely on the soft one", () => {
    const peak = (k: number, c: number) =>
      Math.max(...Array.from({ length: 100 }, (_, i) => springPosition(k, c, i / 100)));
    expect(peak(230, 19)).toBeCloseTo(1.08, 1);
    expect(peak(150, 21) - 1).toBeLessThan(0.01);
  });

  it("writes both curves and the motion switches onto the document element", () => {
    const root = document.createElement("html");
    applyMotion(root, { still: true, motion: false });
    expect(root.style.getPropertyValue("--spring-d")).toBe("670ms");
    expect(root.style.getPropertyValue("--soft")).toMatch(/^linear\(0,/);
    expect(root.classList.contains("still")).toBe(true);
    expect(root.hasAttribute("data-fx")).toBe(false);
    applyMotion(root, { still: false, motion: true });
    expect(root.classList.contains("still")).toBe(false);
    expect(root.hasAttribute("data-fx")).toBe(true);
  });

  it.each([
    ["?still", true],
    ["?page=look&still=1", true],
    ["?page=look", false],
    ["", false],
  ])("the query %j asks for stillness: %s", (search, still) => {
    expect(isStill(search)).toBe(still);
  });
});

describe("framePacer", () => {
  it("paces background and low-spec drawing and marks the document", () => {
    const pacer = createFramePacer(window);
    const root = document.documentElement;
    let calls = 0;
    const stop = pacer.listen(() => calls++);

    window.dispatchEvent(new Event("focus"));
    expect(pacer.gap(16)).toBe(16);
    window.dispatchEvent(new Event("blur"));
    expect(pacer.away).toBe(true);
    expect(root.hasAttribute("data-away")).toBe(true);
    expect(pacer.gap(16)).toBeCloseTo(83.3, 1);
    expect(pacer.gap(120)).toBe(120);

    window.dispatchEvent(new Event("focus"));
    expect(root.hasAttribute("data-away")).toBe(false);
    pacer.setLowSpec(true);
    pacer.setLowSpec(true);
    expect(root.hasAttribute("data-lowspec")).toBe(true);
    expect(pacer.gap(16)).toBe(32);
    expect(calls).toBeGreaterThanOrEqual(3);

    const before = calls;
    stop();
    pacer.setLowSpec(false);
    expect(calls).toBe(before);
    expect(root.hasAttribute("data-lowspec")).toBe(false);
  });
});

describe("the frame-rate watch", () => {
  type Step = [now: number, away: boolean, expected: "next" | "stop" | number];
  const run = (steps: Step[], lowSpec = false) => {
    let state: FrameWatchState = { start: 0, window: null };
    return steps.map(([now, away]) => {
      const step = frameWatchStep(state, now, { lowSpec, away });
      if (step.kind === "next") state = step.state;
      return step.kind === "slow" ? step.fps : step.kind;
    });
  };

  it("reports a slow rate once the warm-up is over, rounded", () => {
    // 6.0 s: window opens; 80 frames over 4.0 s = 20 fps.
    const frames: Step[] = [[100, false, "next"], [6000, false, "next"]];
    for (let i = 1; i <= 80; i++) frames.push([6000 + i * 50, false, i === 80 ? 20 : "next"]);
    const results = run(frames);
    expect(results.at(-1)).toBe(20);
    expect(results.slice(0, -1).every((result) => result === "next")).toBe(true);
  });

  it("keeps watching at a smooth rate and drops its window while away", () => {
    const frames: Step[] = [[6000, false, "next"]];
    for (let i = 1; i <= 250; i++) frames.push([6000 + i * 16, false, "next"]);
    // Away between two windows: the slow frames while away do not count.
    frames.push([11000, true, "next"], [20000, true, "next"]);
    expect(run(frames).every((result) => result === "next")).toBe(true);
  });

  it.each([
    ["after its first minute", 60_001, false],
    ["in low-spec mode", 100, true],
  ])("ends %s", (_case, now, lowSpec) => {
    expect(run([[now, false, "stop"]], lowSpec)).toEqual(["stop"]);
  });
});
