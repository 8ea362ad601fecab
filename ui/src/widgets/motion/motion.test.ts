import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFrameClock, createFramePacer, framePacer, type FrameScope } from "./framePacer";
import { applyMotion, isStill } from "./motion";
import { springEasing, springPosition } from "./spring";
import { watchFrameRate } from "./watchFrameRate";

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
  /** Animation frames every `gap` ms from `from` to `to`. */
  const beat = (from: number, to: number, gap: number) =>
    Array.from({ length: Math.floor((to - from) / gap) + 1 }, (_, i) => from + i * gap);

  /** Runs a watch made at 0 over animation frames at these times; gives its reports and whether it still asks for frames. */
  const watch = (times: number[], hidden: (now: number) => boolean = () => false) => {
    const reports: number[] = [];
    let pending: ((now: number) => void) | null = null;
    let now = 0;
    const scope = {
      performance: { now: () => now },
      document: {
        get hidden() {
          return hidden(now);
        },
      },
      requestAnimationFrame(callback: (now: number) => void) {
        pending = callback;
        return 1;
      },
      cancelAnimationFrame: () => (pending = null),
    } as unknown as Window;
    watchFrameRate((fps) => reports.push(fps), scope);
    for (const time of times) {
      now = time;
      const frame = pending as ((now: number) => void) | null;
      pending = null;
      frame?.(time);
    }
    return { reports, watching: pending !== null };
  };

  beforeEach(() => {
    window.dispatchEvent(new Event("focus"));
    framePacer.setLowSpec(false);
  });
  afterEach(() => framePacer.setLowSpec(false));

  it.each([
    ["a page drawing every 48 ms, rounded", [21], beat(0, 12_000, 48)],
    ["a page drawing 2 fps", [2], beat(0, 14_000, 500)],
    ["a smooth page", [], beat(0, 30_000, 16)],
    // No frames while the window is hidden or the page is held up: no rate was measured there.
    ["no frame for 4.5 s just after the warm-up", [], [...beat(0, 6_000, 10), ...beat(10_500, 30_000, 16)]],
    ["no frame for 4.5 s inside a window", [], [...beat(0, 7_000, 16), ...beat(11_500, 30_000, 16)]],
    // The page draws from its first frame on: a window shown late still gets its warm-up.
    ["a first frame 7 s late, slow for 4 s, then smooth", [], [...beat(7_000, 11_000, 50), ...beat(11_016, 30_000, 16)]],
  ])("%s: reports %j", (_case, reported, times) => {
    expect(watch(times).reports).toEqual(reported);
  });

  it("counts no frame drawn while hidden or unfocused", () => {
    const times = [...beat(0, 8_000, 16), ...beat(8_100, 11_000, 100), ...beat(11_016, 30_000, 16)];
    expect(watch(times, (now) => now > 8_000 && now <= 11_000).reports).toEqual([]);
    window.dispatchEvent(new Event("blur"));
    expect(watch(beat(0, 30_000, 100)).reports).toEqual([]);
  });

  it("ends after its first minute, and at once in low-spec mode", () => {
    expect(watch(beat(0, 61_000, 16)).watching).toBe(false);
    expect(watch(beat(0, 59_000, 16)).watching).toBe(true);
    framePacer.setLowSpec(true);
    expect(watch(beat(0, 100, 16))).toEqual({ reports: [], watching: false });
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
