import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REMAKE_AFTER_MS, useRemakeAfterLoss, watchContextLoss } from "./remake";

describe("making the figure anew after a lost context", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stays away for four seconds, then moves to a new generation once however often the loss is told", () => {
    const told: boolean[] = [];
    const { result } = renderHook(() => useRemakeAfterLoss((away) => told.push(away)));
    expect(result.current).toMatchObject({ generation: 0, away: false });
    act(() => result.current.lost());
    act(() => vi.advanceTimersByTime(1000));
    // A second report while away (the old canvas's own event) does not restart the wait.
    act(() => result.current.lost());
    act(() => vi.advanceTimersByTime(REMAKE_AFTER_MS - 1001));
    expect(result.current).toMatchObject({ generation: 0, away: true });
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toMatchObject({ generation: 1, away: false });
    expect(told).toEqual([true, false]);
    // A later loss counts again.
    act(() => result.current.lost());
    act(() => vi.advanceTimersByTime(REMAKE_AFTER_MS));
    expect(result.current.generation).toBe(2);
  });

  it("makes nothing once the figure's place has left the page", () => {
    const told: boolean[] = [];
    const { result, unmount } = renderHook(() => useRemakeAfterLoss((away) => told.push(away)));
    act(() => result.current.lost());
    unmount();
    vi.advanceTimersByTime(REMAKE_AFTER_MS * 2);
    expect(told).toEqual([true]);
  });

  it("hears a canvas's loss once, and not after it stopped listening", () => {
    const canvas = document.createElement("canvas");
    const lost = vi.fn();
    const stop = watchContextLoss(canvas, lost);
    canvas.dispatchEvent(new Event("webglcontextlost"));
    canvas.dispatchEvent(new Event("webglcontextlost"));
    expect(lost).toHaveBeenCalledTimes(1);
    const quiet = vi.fn();
    watchContextLoss(canvas, quiet)();
    canvas.dispatchEvent(new Event("webglcontextlost"));
    expect(quiet).not.toHaveBeenCalled();
  });
});
