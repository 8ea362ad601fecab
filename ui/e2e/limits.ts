import { availableParallelism, loadavg } from "node:os";
import { envValue } from "./env";

// Time limits in the tests are safety nets against a hang, not expectations: they stretch on a
// small or busy machine so that slowness alone never fails a test, yet a hang still ends. The
// factor grows when fewer than four cores are ours or the load is over one per core, up to four;
// ZORV_TEST_TIME_SCALE sets it outright. tests/testing (C++) and scripts/suites use the same rule.
const MAX_SCALE = 4;

function machineScale(): number {
  const set = Number(envValue("ZORV_TEST_TIME_SCALE"));
  if (Number.isFinite(set) && set > 0) return set;
  const cores = availableParallelism();
  const load = loadavg()[0] ?? 0;
  return Math.min(MAX_SCALE, Math.max(1, 4 / cores, load / cores));
}

/** How much longer than on a quiet machine with four cores or more a limit may be. */
export const TIME_SCALE = machineScale();

/** A limit in milliseconds, stretched for this machine. */
export const scaled = (ms: number): number => Math.round(ms * TIME_SCALE);

/**
 * How many browser test files run at once: one per core and a half. Chromium's renderers draw on
 * the CPU, and one file keeps about a core and a half busy, so more files only slow each other down.
 */
export const browserWorkers = (): number => Math.max(1, Math.floor((availableParallelism() * 2) / 3));
