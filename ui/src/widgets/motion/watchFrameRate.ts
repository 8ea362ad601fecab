import { framePacer } from "./framePacer";

const WATCH_MS = 60_000;
const WARM_UP_MS = 6_000;
const WINDOW_MS = 4_000;
const SLOW_FPS = 24;

export interface FrameWatchState {
  start: number;
  /** The measuring window: when it opened and the frames counted since; null while none is open. */
  window: { since: number; frames: number } | null;
}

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
  if (now - state.start > WATCH_MS || conditions.lowSpec) return { kind: "stop" };
  if (now - state.start < WARM_UP_MS) return { kind: "next", state };
  if (conditions.away) return { kind: "next", state: { ...state, window: null } };
  if (state.window === null) return { kind: "next", state: { ...state, window: { since: now, frames: 0 } } };
  const frames = state.window.frames + 1;
  const length = now - state.window.since;
  if (length < WINDOW_MS) return { kind: "next", state: { ...state, window: { since: state.window.since, frames } } };
  const fps = (frames * 1000) / length;
  if (fps < SLOW_FPS) return { kind: "slow", fps: Math.round(fps) };
  return { kind: "next", state: { ...state, window: { since: now, frames: 0 } } };
}

/** Watches the frame rate for the page's first minute; reports once when it is slow. Returns the stop function. */
export function watchFrameRate(report: (fps: number) => void, scope: Window = window): () => void {
  let state: FrameWatchState = { start: scope.performance.now(), window: null };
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
