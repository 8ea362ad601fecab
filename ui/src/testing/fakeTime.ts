import { afterEach, beforeEach, vi } from "vitest";

/**
 * Fake timers for every test of the calling file; what a test mounted is stopped after it, before
 * the real timers come back. Returns the function a test hands its stop function to.
 */
export function useFakeTimersPerTest(): (unmount: () => void) => void {
  const unmounts: (() => void)[] = [];
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    unmounts.splice(0).forEach((unmount) => unmount());
    vi.useRealTimers();
  });
  return (unmount) => void unmounts.push(unmount);
}
