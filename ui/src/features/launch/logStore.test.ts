import { describe, expect, it, vi } from "vitest";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { LOG_FLUSH_MS, createLogStore } from "./logStore";

useFakeTimersPerTest();

const line = (i: number) => ({ cls: i % 10 === 0 ? "l-err" : "l-info", text: `OUT line ${i}` });

function watched() {
  const store = createLogStore();
  const changes = vi.fn();
  store.lines.subscribe(changes);
  return { store, changes, ids: () => store.lines.get().map((entry) => entry.id) };
}

describe("the page's log store", () => {
  it("takes 2,500 lines of one burst in one step and keeps the last 2000, with ids from 501", () => {
    const { store, changes, ids } = watched();
    for (let i = 1; i <= 2500; i++) store.push(line(i));
    vi.advanceTimersByTime(LOG_FLUSH_MS - 1);
    expect(ids()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(changes).toHaveBeenCalledTimes(1);
    expect(ids()).toHaveLength(2000);
    expect([ids()[0], ids().at(-1)]).toEqual([501, 2500]);
    expect(store.lines.get()[0]).toEqual({ id: 501, cls: "l-info", text: "OUT line 501" });
  });

  it("changes at most ten times a second for a game printing 10,000 lines a second", () => {
    const { store, changes, ids } = watched();
    // One event per line, ten lines every millisecond.
    for (let ms = 0; ms < 1000; ms++) {
      for (let k = 1; k <= 10; k++) store.push(line(ms * 10 + k));
      vi.advanceTimersByTime(1);
    }
    vi.advanceTimersByTime(LOG_FLUSH_MS);
    expect(changes.mock.calls.length).toBeLessThanOrEqual(11);
    expect([ids()[0], ids().at(-1)]).toEqual([8001, 10_000]);
  });

  it("waits with a bounded list when its timer is late, and numbers every line all the same", () => {
    const { store, ids } = watched();
    // A hidden page's timers may run late: 100,000 lines arrive before the batch is taken.
    for (let i = 1; i <= 100_000; i++) store.push(line(i));
    vi.advanceTimersByTime(LOG_FLUSH_MS);
    expect([ids().length, ids()[0], ids().at(-1)]).toEqual([2000, 98_001, 100_000]);
    store.push(line(100_001));
    vi.advanceTimersByTime(LOG_FLUSH_MS);
    expect(ids().at(-1)).toBe(100_001);
  });

  it("empties with the waiting lines on a new launch; the ids go on", () => {
    const { store, ids } = watched();
    store.append([line(1), line(2)]);
    expect(ids()).toEqual([1, 2]);
    store.push(line(3));
    store.clear();
    vi.advanceTimersByTime(LOG_FLUSH_MS);
    expect(ids()).toEqual([]);
    store.push(line(4));
    vi.advanceTimersByTime(LOG_FLUSH_MS);
    expect(ids()).toEqual([3]);
  });
});
