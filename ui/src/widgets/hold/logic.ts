export type HoldPhase = "idle" | "holding" | "done";

/** A completion may come a little early from a coarse animation clock, never more than this. */
export const COMPLETE_SLACK_MS = 50;
/** The timer that completes a hold whose animation frames stopped. */
export const COMPLETE_TIMER_EXTRA_MS = 100;
export const SHAKE_BEFORE_MS = 250;
export const RETURN_MS = 260;
const LEAVE_MARGIN = 10;

export function canComplete(phase: HoldPhase, startedAt: number, now: number, holdMs: number): boolean {
  return phase === "holding" && now - startedAt >= holdMs - COMPLETE_SLACK_MS;
}

/** A release this soon after the start tells the user the button wants holding. */
export function shouldShake(heldMs: number, reducedMotion: boolean): boolean {
  return heldMs < SHAKE_BEFORE_MS && !reducedMotion;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Whether the pointer has moved more than 10 px outside the button's rectangle at the start. */
export function isPointerAway(box: Box, x: number, y: number): boolean {
  return (
    x < box.left - LEAVE_MARGIN || x > box.right + LEAVE_MARGIN || y < box.top - LEAVE_MARGIN || y > box.bottom + LEAVE_MARGIN
  );
}

export function easeOutCubic(x: number): number {
  return 1 - (1 - x) ** 3;
}

/** Progress while holding: from where it was to 1, linearly over the hold time. */
export function holdingProgress(from: number, elapsedMs: number, holdMs: number): number {
  return from + (1 - from) * Math.min(elapsedMs / holdMs, 1);
}

/** Progress after a release: back to 0 over 260 ms on the ease-out cubic curve. */
export function returningProgress(from: number, elapsedMs: number): number {
  return from * (1 - easeOutCubic(Math.min(elapsedMs / RETURN_MS, 1)));
}

export const SHAKE_FRAMES: Keyframe[] = [0, -4, 3, -2, 0].map((x) => ({ transform: `translateX(${x}px)` }));
