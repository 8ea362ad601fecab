const UNFOCUSED_GAP = 1000 / 12;
/** Also the least gap where GL is software: each frame there is drawn and read back on the processor. */
const LOW_SPEC_GAP = 32;
/** A loop due this close to a frame is drawn in it. */
const SLACK_MS = 10;
/**
 * When a frame draws anything, loops due within this much more are drawn with it: loops with the
 * same gap then fall into step and share their frames instead of alternating.
 */
const PULL_MS = 26;
/** A wait shorter than this is left to the next animation frame rather than a timer. */
const SHORT_WAIT_MS = 4;
/**
 * Page animations longer than this (progress, long fades) do not hold the yielding loops, and no
 * frame of theirs is held longer.
 */
const HOLD_LONGEST_MS = 2000;
/**
 * The least gap between frames of the sparse loops (the living picture) where GL is software: llvmpipe
 * draws each of their frames and the window's painting reads it back, all on the processor.
 */
export const SOFTWARE_GAP = 750;

/** One renderer's frames, drawn on the pacer's shared animation frames. */
export interface PacedLoop {
  /**
   * Asks for one frame, at least the pacer's gap for `wanted` ms after this loop's last frame; a
   * request while one is pending keeps the earlier time.
   */
  request(wanted?: number): void;
  /** Drops a pending request. */
  cancel(): void;
  /** Forgets the last frame: the next request is served at the next animation frame. */
  restart(): void;
  readonly pending: boolean;
}

export interface FramePacer {
  /** The least time in ms between two frames that a renderer may draw. */
  gap(wanted: number): number;
  readonly away: boolean;
  readonly lowSpec: boolean;
  /** WebGL runs on the processor (no graphics card): the renderers take their cheaper paths. */
  readonly software: boolean;
  setLowSpec(on: boolean): void;
  setSoftware(on: boolean): void;
  listen(listener: () => void): () => void;
  /**
   * A loop whose frames come from the pacer's one animation-frame callback: every loop due at a
   * frame is drawn in that frame, so the renderers never make the page composite at rates of their own.
   * `draw` gets the frame time and the time since the loop's last frame (0 for a first frame).
   * Where GL is software a loop that `yields` waits while the page's own short animations run (2 s
   * at the most), and a `sparse` one keeps at least SOFTWARE_GAP between its frames.
   */
  loop(draw: (now: number, elapsedMs: number) => void, options?: LoopOptions): PacedLoop;
}

export interface LoopOptions {
  yields?: boolean;
  sparse?: boolean;
}

interface Entry {
  draw: (now: number, elapsedMs: number) => void;
  yields: boolean;
  sparse: boolean;
  last: number;
  due: number;
  /** When the page's animations first held this loop's pending frame; -1 while not held. */
  heldFrom: number;
}

export interface FrameScope {
  requestAnimationFrame(callback: (now: number) => void): number;
  cancelAnimationFrame(handle: number): void;
  setTimeout(callback: () => void, ms: number): ReturnType<typeof setTimeout>;
  clearTimeout(handle: ReturnType<typeof setTimeout>): void;
  performance: { now(): number };
}

/**
 * Time in ms until the page's running short animations and transitions (a page's entrance, a
 * highlight, a hover) end; 0 when none runs.
 */
export function pageMotionLeft(document: Document): number {
  let left = 0;
  if (typeof document.getAnimations !== "function") return left;
  for (const animation of document.getAnimations()) {
    if (animation.playState !== "running" || !animation.effect) continue;
    const timing = animation.effect.getComputedTiming();
    const end = Number(timing.endTime);
    const active = Number(timing.activeDuration);
    if (!Number.isFinite(end) || !(active <= HOLD_LONGEST_MS)) continue;
    const rate = Math.abs(animation.playbackRate) || 1;
    left = Math.max(left, (end - Number(animation.currentTime ?? end)) / rate);
  }
  return left;
}

/** How long from now the yielding loops wait (0: not at all), and the sparse loops' least gap. */
export interface Yielding {
  held(): number;
  gap(): number;
}

const NEVER_HELD: Yielding = { held: () => 0, gap: () => 0 };

/**
 * The shared frame clock: pending loops are kept with the time they are due; one timer waits for
 * the earliest, one animation frame then draws every loop due by then.
 */
export function createFrameClock(scope: FrameScope, gap: (wanted: number) => number, yielding: Yielding = NEVER_HELD) {
  const pending = new Set<Entry>();
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let timerAt = Infinity;

  const arm = () => {
    if (frame !== 0 || pending.size === 0) return;
    let due = Infinity;
    for (const entry of pending) due = Math.min(due, entry.due);
    const wait = due - scope.performance.now();
    if (wait < SHORT_WAIT_MS) {
      if (timer !== null) scope.clearTimeout(timer);
      timer = null;
      timerAt = Infinity;
      frame = scope.requestAnimationFrame(run);
      return;
    }
    if (timer !== null && timerAt <= due) return;
    if (timer !== null) scope.clearTimeout(timer);
    timerAt = due;
    timer = scope.setTimeout(() => {
      timer = null;
      timerAt = Infinity;
      frame = scope.requestAnimationFrame(run);
    }, wait - SHORT_WAIT_MS / 2);
  };

  const run = (now: number) => {
    frame = 0;
    const late = [...pending].some((entry) => entry.due <= now + SLACK_MS);
    let due = [...pending].filter((entry) => entry.due <= now + (late ? PULL_MS : SLACK_MS));
    // A software-drawn frame of the living picture costs more than a frame's time: it waits until
    // the page's own animations are over, so they are not held up by it.
    // Animations that follow each other hold a frame for HOLD_LONGEST_MS at the most.
    const hold = due.some((entry) => entry.yields) ? yielding.held() : 0;
    if (hold > 0) {
      const held = due.filter((entry) => entry.yields && (entry.heldFrom < 0 || now - entry.heldFrom < HOLD_LONGEST_MS));
      for (const entry of held) {
        if (entry.heldFrom < 0) entry.heldFrom = now;
        entry.due = Math.min(now + hold, entry.heldFrom + HOLD_LONGEST_MS);
      }
      due = due.filter((entry) => !held.includes(entry));
    }
    for (const entry of due) pending.delete(entry);
    for (const entry of due) {
      entry.heldFrom = -1;
      const elapsed = entry.last < 0 ? 0 : now - entry.last;
      entry.last = now;
      entry.draw(now, elapsed);
    }
    arm();
  };

  return {
    loop(draw: (now: number, elapsedMs: number) => void, options: LoopOptions = {}): PacedLoop {
      const entry: Entry = { draw, yields: options.yields ?? false, sparse: options.sparse ?? false, last: -1, due: 0, heldFrom: -1 };
      return {
        request(wanted = 0) {
          const due = entry.last < 0 ? 0 : entry.last + gap(entry.sparse ? Math.max(wanted, yielding.gap()) : wanted);
          if (pending.has(entry) && entry.due <= due) return;
          entry.due = due;
          pending.add(entry);
          arm();
        },
        cancel() {
          pending.delete(entry);
        },
        restart() {
          entry.last = -1;
          if (pending.has(entry)) {
            entry.due = 0;
            arm();
          }
        },
        get pending() {
          return pending.has(entry);
        },
      };
    },
    /** Loops waiting for a frame, for tests. */
    get waiting() {
      return pending.size;
    },
  };
}

/**
 * Slows the page's renderers while the window is in the background or low-spec mode is on, and
 * marks the document "data-away" so the style sheet pauses its animations, and "data-softgl" where
 * GL is software so the glass stops blurring the living picture.
 */
export function createFramePacer(scope: Window): FramePacer {
  const root = scope.document.documentElement;
  const listeners = new Set<() => void>();
  let focused = scope.document.hasFocus();
  let lowSpec = false;
  let software = false;
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const setFocused = (next: boolean) => {
    if (next === focused) return;
    focused = next;
    root.toggleAttribute("data-away", !focused);
    notify();
  };
  root.toggleAttribute("data-away", !focused);
  scope.addEventListener("focus", () => setFocused(true));
  scope.addEventListener("blur", () => setFocused(false));

  const gap = (wanted: number) =>
    Math.max(wanted, focused ? 0 : UNFOCUSED_GAP, lowSpec || software ? LOW_SPEC_GAP : 0);
  const clock = createFrameClock(
    {
      requestAnimationFrame: (callback) => scope.requestAnimationFrame(callback),
      cancelAnimationFrame: (handle) => scope.cancelAnimationFrame(handle),
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (handle) => clearTimeout(handle),
      performance: scope.performance,
    },
    gap,
    {
      held: () => (software ? pageMotionLeft(scope.document) : 0),
      gap: () => (software ? SOFTWARE_GAP : 0),
    },
  );

  return {
    gap,
    get away() {
      return !focused;
    },
    get lowSpec() {
      return lowSpec;
    },
    get software() {
      return software;
    },
    setLowSpec(on) {
      if (on === lowSpec) return;
      lowSpec = on;
      root.toggleAttribute("data-lowspec", on);
      notify();
    },
    setSoftware(on) {
      if (on === software) return;
      software = on;
      root.toggleAttribute("data-softgl", on);
      notify();
    },
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    loop: (draw, options) => clock.loop(draw, options),
  };
}

let shared: FramePacer | null = null;

/** The page's one pacer, made on first use. */
export const framePacer: FramePacer = {
  gap: (wanted) => pacer().gap(wanted),
  get away() {
    return pacer().away;
  },
  get lowSpec() {
    return pacer().lowSpec;
  },
  get software() {
    return pacer().software;
  },
  setLowSpec: (on) => pacer().setLowSpec(on),
  setSoftware: (on) => pacer().setSoftware(on),
  listen: (listener) => pacer().listen(listener),
  loop: (draw, options) => pacer().loop(draw, options),
};

/** The name some pages use for the same object. */
export const framePacing = framePacer;

function pacer(): FramePacer {
  shared ??= createFramePacer(window);
  return shared;
}
