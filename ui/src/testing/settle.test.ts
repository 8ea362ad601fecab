import { afterEach, describe, expect, it, vi } from "vitest";
import { settle } from "./settle";

/** A promise chain `links` callbacks long, as a reply passed through several async layers is. */
function chain(links: number, done: () => void): void {
  let promise = Promise.resolve();
  for (let i = 0; i < links; i++) promise = promise.then(() => undefined);
  void promise.then(done);
}

afterEach(() => {
  vi.useRealTimers();
});

describe("settle", () => {
  it.each([false, true])("waits for a long promise chain (fake timers %s)", async (fake) => {
    if (fake) vi.useFakeTimers();
    const done = vi.fn();
    chain(200, done);
    await settle();
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("fires the timers due now and lets their promises run, but fires no later timer", async () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    setTimeout(() => {
      seen.push("due");
      chain(200, () => seen.push("the due one's reply"));
    }, 0);
    setTimeout(() => seen.push("later"), 1);
    await settle();
    expect(seen).toEqual(["due", "the due one's reply"]);
  });
});
