import { describe, expect, it } from "vitest";
import { makeRateMeter } from "./rate";

type Sample = [done: number, total: number | null, now: number];

describe("rate meter", () => {
  it.each<[string, Sample[], ReturnType<ReturnType<typeof makeRateMeter>["add"]>]>([
    ["nothing under one second", [[0, 100, 0], [50, 100, 999]], null],
    ["bytes per second with the time left", [[0, 1000, 0], [200, 1000, 2000]], { perSecond: 100, secondsLeft: 8 }],
    ["no time left without a total", [[0, null, 0], [200, null, 1000]], { perSecond: 200, secondsLeft: null }],
    ["no time left once done reaches the total", [[0, 200, 0], [200, 200, 1000]], { perSecond: 200, secondsLeft: null }],
    ["a stall is zero", [[100, 1000, 0], [100, 1000, 1500]], { perSecond: 0, secondsLeft: null }],
    // Samples older than 4 s go, so the rate follows the recent speed.
    ["only the last four seconds count", [[0, null, 0], [3000, null, 3000], [3100, null, 5000], [3200, null, 6000]], { perSecond: 200 / 3, secondsLeft: null }],
    // A smaller done starts a new transfer: the old samples would give a negative speed.
    ["a new transfer starts afresh", [[0, null, 0], [900, null, 1000], [100, null, 1500], [300, null, 2500]], { perSecond: 200, secondsLeft: null }],
  ])("%s", (_name, samples, expected) => {
    const meter = makeRateMeter();
    let result = null;
    for (const [done, total, now] of samples) result = meter.add(done, total, now);
    expect(result).toEqual(expected);
  });

  it("forgets everything on reset", () => {
    const meter = makeRateMeter();
    meter.add(0, null, 0);
    meter.reset();
    expect(meter.add(500, null, 1500)).toBeNull();
  });
});
