import { framePacer } from "./framePacer";

const WATCH_MS = 60_000;
const WARM_UP_MS = 6_000;
const WINDOW_MS = 4_000;
const SLOW_FPS = 24;
/**
 * No animation frame for this long is a pause, not a rate: the window was hidden or covered, or the
 * page was held up once. A measuring window that spans one says nothing about how smoothly it draws.
 */
const PAUSE_MS = 1_000;

export interface FrameWatchState {
  /** The first animation frame seen: the page draws from there, not from when the watch was made. */
  start: number | null;
  /** The last animation frame seen. */
  last: number | null;
  /** The measuring window: when it opened and the frames counted since; null while none is open. */
  window: { since: number; frames: number } | null;
}

export const FRAME_WATCH_START: FrameWatchState = { start: null, last: null, window: null };

export type FrameWatchStep =
  | { kind: "next"; state: FrameWatchState }
  | { kind: "stop" }
  | { kind: "slow"; fps: number };

/** One animation frame of the slow-drawing watch. */
export function frameWatchStep(
  state: FrameWatchState,
  now: number,
  conditions: { lowSpec: boolean; away: boolean },
): FrameWatchStep {
  const start = state.start ?? now;
  if (now - start > WATCH_MS || conditions.lowSpec) return { kind: "stop" };
  const paused = state.last !== null && now - state.last > PAUSE_MS;
  const next = (window: FrameWatchState["window"]): FrameWatchStep => ({ kind: "next", state: { start, last: now, window } });
  if (now - start < WARM_UP_MS) return next(null);
  if (conditions.away) return next(null);
  if (state.window === null || paused) return next({ since: now, frames: 0 });
  const frames = state.window.frames + 1;
  const length = now - state.window.since;
  if (length < WINDOW_MS) return next({ since: state.window.since, frames });
  const fps = (frames * 1000) / length;
  if (fps < SLOW_FPS) return { kind: "slow", fps: Math.round(fps) };
  return next({ since: now, frames: 0 });
}

/** Watches the frame rate for the page's first minute; reports once when it is slow. Returns the stop function. */
export function watchFrameRate(report: (fps: number) => void, scope: Window = window): () => void {
  let state = FRAME_WATCH_START;
  let handle = 0;
  const frame = (now: number) => {
    const away = framePacer.away || scope.document.hidden;
    const step = frameWatchStep(state, now, { lowSpec: framePacer.lowSpec, away });
    if (step.kind === "stop") return;
    if (step.kind === "slow") {
      report(step.fps);
      return;
    }
    state = step.state;
    handle = scope.requestAnimationFrame(frame);
  };
  handle = scope.requestAnimationFrame(frame);
  return () => scope.cancelAnimationFrame(handle);
}
