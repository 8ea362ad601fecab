import { vi } from "vitest";

// Taken when this module loads, before a test fakes the timers: a real macrotask runs only after
// every queued promise callback has run, including the ones those callbacks queue in turn.
const realSetImmediate = globalThis.setImmediate;

function drainPromises(): Promise<void> {
  return new Promise((resolve) => realSetImmediate(() => resolve()));
}

/**
 * Waits until nothing is left to do at the current time: every pending promise callback has run
 * and, under fake timers, every timer that is due now has fired, with the promises it started.
 * Fake time does not move: a timer for later waits for the test to advance the clock.
 */
export async function settle(): Promise<void> {
  await drainPromises();
  if (!vi.isFakeTimers()) return;
  for (let round = 0; round < 100; round++) {
    // Fires every timer due now, letting promise callbacks run between them.
    await vi.advanceTimersByTimeAsync(0);
    const scheduled = vi.getTimerCount();
    await drainPromises();
    // Done unless the promises that ran started timers, which may be due at once.
    if (vi.getTimerCount() <= scheduled) return;
  }
  throw new Error("settle: timers keep starting timers that are due at once");
}
