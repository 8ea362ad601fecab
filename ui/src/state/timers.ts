/** Timers that a mounted controller starts and stops all at once when it is unmounted. */
export interface OwnedTimers {
  /** Runs once after `delay`; the timer forgets itself when it fires. */
  later(run: () => void, delay: number): ReturnType<typeof setTimeout>;
  cancel(timer: ReturnType<typeof setTimeout> | null): void;
  /** Stops every timer still waiting. */
  clear(): void;
}

export function ownedTimers(): OwnedTimers {
  const timers = new Set<ReturnType<typeof setTimeout>>();
  return {
    later(run, delay) {
      const timer = setTimeout(() => {
        timers.delete(timer);
        run();
      }, delay);
      timers.add(timer);
      return timer;
    },
    cancel(timer) {
      if (timer === null) return;
      clearTimeout(timer);
      timers.delete(timer);
    },
    clear() {
      timers.forEach((timer) => clearTimeout(timer));
      timers.clear();
    },
  };
}
