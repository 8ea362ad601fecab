import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FIT_SETTLE_MS, useStageFit } from "./stage";

describe("useStageFit", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.documentElement.style.removeProperty("--fit");
  });

  it("takes the frame's new scale once a resize has settled, not at every step", () => {
    vi.useFakeTimers();
    document.documentElement.style.setProperty("--fit", "1.2");
    const { result } = renderHook(() => useStageFit());
    expect(result.current).toBe(1.2);

    document.documentElement.style.setProperty("--fit", "0.8");
    act(() => {
      window.dispatchEvent(new Event("resize"));
      vi.advanceTimersByTime(FIT_SETTLE_MS - 50);
      // Still resizing: the wait starts again.
      window.dispatchEvent(new Event("resize"));
      vi.advanceTimersByTime(FIT_SETTLE_MS - 50);
    });
    expect(result.current).toBe(1.2);
    act(() => vi.advanceTimersByTime(50));
    expect(result.current).toBe(0.8);
  });
});
