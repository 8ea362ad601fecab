import type { Rate } from "../texts/format";

const WINDOW_MS = 4_000;
const LEAST_SPAN_MS = 1_000;

export interface RateMeter {
  /** Adds a sample and gives the rate over the last 4 s, or null while less than 1 s is covered. */
  add(done: number, total: number | null, now: number): Rate | null;
  reset(): void;
}

/** The speed of one transfer from its (time, bytes done) samples. */
export function makeRateMeter(): RateMeter {
  let samples: { at: number; done: number }[] = [];
  return {
    add(done, total, now) {
      // Fewer bytes than before: a new transfer began.
      if ((samples.at(-1)?.done ?? 0) > done) samples = [];
      samples.push({ at: now, done });
      while (samples.length > 2 && now - (samples[0]?.at ?? now) > WINDOW_MS) samples.shift();
      const oldest = samples[0];
      if (!oldest || now - oldest.at < LEAST_SPAN_MS) return null;
      const rate = (done - oldest.done) / ((now - oldest.at) / 1000);
      if (rate <= 0) return { perSecond: 0, secondsLeft: null };
      const secondsLeft = total !== null && total > done ? (total - done) / rate : null;
      return { perSecond: rate, secondsLeft };
    },
    reset() {
      samples = [];
    },
  };
}
