import { describe, expect, it } from "vitest";
import { createFrameClock, createFramePacer, type FrameScope } from "./framePacer";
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
    expect(pacer.gap(0)).toBe(0);

    pacer.setSoftware(true);
    expect(root.hasAttribute("data-softgl")).toBe(true);
    expect(pacer.gap(0)).toBe(32);
    expect(pacer.gap(120)).toBe(120);
    pacer.setSoftware(false);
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

/** A page clock under the test's hand: timers and animation frames (every 16 ms) run as time passes. */
function manualScope() {
  let now = 0;
  let nextId = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const frames = new Map<number, (time: number) => void>();
  let frameAt = 16;
  let frameRequests = 0;
  const scope: FrameScope = {
    requestAnimationFrame(callback) {
      frameRequests++;
      frames.set(nextId, callback);
      return nextId++;
    },
    cancelAnimationFrame: (id) => void frames.delete(id),
    setTimeout(callback, ms) {
      timers.set(nextId, { at: now + ms, run: callback });
      return nextId++ as unknown as ReturnType<typeof setTimeout>;
    },
    clearTimeout: (id) => void timers.delete(id as unknown as number),
    performance: { now: () => now },
  };
  /** Runs the clock to `until` ms, timers at their times and animation frames on the 16 ms beat. */
  const advance = (until: number) => {
    while (now < until) {
      const timer = [...timers].sort((a, b) => a[1].at - b[1].at)[0];
      const next = Math.min(timer ? timer[1].at : Infinity, frameAt, until);
      now = Math.max(now, next);
      if (timer && timer[1].at <= now) {
        timers.delete(timer[0]);
        timer[1].run();
        continue;
      }
      if (now >= frameAt) {
        const due = [...frames.values()];
        frames.clear();
        for (const callback of due) callback(now);
        frameAt += 16;
      }
    }
  };
  return { scope, advance, requests: () => frameRequests };
}

describe("the frame clock", () => {
  it("draws loops with the same gap in the same animation frames, whenever they started", () => {
    const { scope, advance } = manualScope();
    const clock = createFrameClock(scope, (wanted) => wanted);
    const drawn: Record<string, number[]> = { scene: [], figure: [] };
    const scene = clock.loop((now) => (drawn.scene!.push(now), scene.request(32)));
    const figure = clock.loop((now) => (drawn.figure!.push(now), figure.request(32)));
    scene.request(32);
    advance(20);
    figure.request(32);
    advance(1000);
    const late = (times: number[]) => times.filter((time) => time > 200);
    expect(late(drawn.figure!)).toEqual(late(drawn.scene!));
    // About one frame in two of the 16 ms beat: a 32 ms gap, not faster.
    expect(late(drawn.scene!).length).toBeGreaterThanOrEqual(20);
    expect(late(drawn.scene!).length).toBeLessThanOrEqual(26);
  });

  it("asks for no animation frame once no loop asks for one", () => {
    const { scope, advance, requests } = manualScope();
    const clock = createFrameClock(scope, (wanted) => wanted);
    let left = 5;
    const loop = clock.loop(() => {
      if (--left > 0) loop.request(0);
    });
    loop.request(0);
    advance(500);
    const asked = requests();
    expect(left).toBe(0);
    expect(loop.pending).toBe(false);
    expect(clock.waiting).toBe(0);
    advance(2000);
    expect(requests()).toBe(asked);
  });

  it("holds yielding loops while the page animates, spaces them by their gap, and draws the others meanwhile", () => {
    const { scope, advance } = manualScope();
    let animatingUntil = 0;
    let now = 0;
    const clock = createFrameClock(scope, (wanted) => wanted, { held: () => Math.max(0, animatingUntil - now), gap: () => 100 });
    const drawn: Record<string, number[]> = { scene: [], figure: [] };
    const scene = clock.loop((time) => ((now = time), drawn.scene!.push(time), scene.request(0)), { yields: true, sparse: true });
    const figure = clock.loop((time) => ((now = time), drawn.figure!.push(time), figure.request(0)));
    scene.request(0);
    figure.request(0);
    advance(300);
    animatingUntil = 300 + 700;
    const before = drawn.scene!.length;
    advance(990);
    expect(drawn.scene!.length).toBe(before);
    expect(drawn.figure!.filter((time) => time > 300).length).toBeGreaterThan(30);
    advance(1300);
    const after = drawn.scene!.filter((time) => time >= 1000);
    // Asked for at once each time, yet kept to the yielding loops' gap.
    expect(after.length).toBeGreaterThanOrEqual(2);
    expect(after.length).toBeLessThanOrEqual(4);

    // Animations that never stop hold it for two seconds at the most.
    animatingUntil = Infinity;
    const since = drawn.scene!.length;
    advance(6000);
    expect(drawn.scene!.length - since).toBeGreaterThanOrEqual(2);
  });

  it("spaces a loop by the pacer's gap and starts a restarted one at the next frame", () => {
    const { scope, advance } = manualScope();
    let gap = 100;
    const clock = createFrameClock(scope, (wanted) => Math.max(wanted, gap));
    const times: number[] = [];
    const elapsed: number[] = [];
    const loop = clock.loop((now, since) => {
      times.push(now);
      elapsed.push(since);
      if (times.length < 4) loop.request(0);
    });
    loop.request(0);
    advance(1000);
    expect(elapsed[0]).toBe(0);
    expect(elapsed.slice(1).every((since) => since >= 90 && since <= 112)).toBe(true);
    gap = 0;
    loop.restart();
    loop.request(0);
    const before = times.length;
    advance(1020);
    expect(times.length).toBe(before + 1);
    expect(elapsed.at(-1)).toBe(0);
  });
});
