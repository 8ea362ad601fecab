import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HoldButton } from "./HoldButton";
import { canComplete, holdingProgress, isPointerAway, returningProgress, shouldShake } from "./logic";

describe("hold logic", () => {
  it.each([
    ["holding, at the hold time", "holding", 1400, true],
    ["holding, within the 50 ms slack", "holding", 1350, true],
    ["holding, too early", "holding", 1349, false],
    ["already done", "done", 2000, false],
    ["idle", "idle", 2000, false],
  ] as const)("completion when %s: %s", (_case, phase, now, allowed) => {
    expect(canComplete(phase, 0, now, 1400)).toBe(allowed);
  });

  it.each([
    [200, false, true],
    [249, false, true],
    [250, false, false],
    [100, true, false],
  ])("a release after %d ms (reduced motion %s) shakes: %s", (held, reduced, shakes) => {
    expect(shouldShake(held, reduced)).toBe(shakes);
  });

  it("counts only a move more than 10 px outside the starting rectangle", () => {
    const box = { left: 100, top: 100, right: 200, bottom: 140 };
    expect(isPointerAway(box, 210, 120)).toBe(false);
    expect(isPointerAway(box, 211, 120)).toBe(true);
    expect(isPointerAway(box, 150, 89)).toBe(true);
  });

  it("fills linearly from where it stood and drains on the ease-out curve", () => {
    expect(holdingProgress(0, 700, 1400)).toBe(0.5);
    expect(holdingProgress(0.5, 700, 1400)).toBe(0.75);
    expect(holdingProgress(0, 5000, 1400)).toBe(1);
    expect(returningProgress(1, 130)).toBeCloseTo(0.125);
    expect(returningProgress(0.6, 260)).toBe(0);
  });
});

describe("HoldButton under a fake clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const setup = (onHeld: () => unknown = () => true) => {
    const held = vi.fn(onHeld);
    const progress: number[] = [];
    const animate = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const view = render(
      <HoldButton label="Hold to remove Alex" hint="Keep holding to remove" holdMs={1400} onHeld={held} onProgress={(p) => progress.push(p)} />,
    );
    const button = screen.getByRole("button", { name: "Hold to remove Alex" });
    return { held, progress, animate, button, view };
  };
  const press = (button: HTMLElement) => fireEvent.pointerDown(button, { button: 0, isPrimary: true, pointerId: 1 });
  const lift = (button: HTMLElement) => fireEvent.pointerUp(button, { button: 0, isPrimary: true, pointerId: 1 });
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("completes a 1,400 ms hold and stays done when onHeld keeps it", async () => {
    const { held, progress, button } = setup();
    press(button);
    expect(button.dataset.phase).toBe("holding");
    await wait(1300);
    expect(held).not.toHaveBeenCalled();
    await wait(150);
    expect(held).toHaveBeenCalledTimes(1);
    expect(button.dataset.phase).toBe("done");
    expect(progress.at(-1)).toBe(1);
    expect(button.style.getPropertyValue("--hb-p")).toBe("1.0000");
  });

  it("does nothing when released at 1,300 ms, and does not shake then", () => {
    const { held, button, animate } = setup();
    press(button);
    void wait(1300);
    lift(button);
    expect(button.dataset.phase).toBe("idle");
    void wait(2000);
    expect(held).not.toHaveBeenCalled();
    expect(animate).not.toHaveBeenCalled();
    expect(button.style.getPropertyValue("--hb-p")).toBe("0.0000");
  });

  it("shakes when released after 200 ms, not when cancelled by dragging away", () => {
    const { button, animate } = setup();
    press(button);
    void wait(200);
    lift(button);
    expect(animate).toHaveBeenCalledTimes(1);

    press(button);
    void wait(100);
    fireEvent.pointerMove(button, { clientX: 500, clientY: 500, pointerId: 1 });
    expect(button.dataset.phase).toBe("idle");
    expect(animate).toHaveBeenCalledTimes(1);
  });

  it("returns to idle when onHeld does not keep it or fails", async () => {
    for (const outcome of [() => false, () => Promise.reject(new Error("gone"))]) {
      const { button, view } = setup(outcome);
      press(button);
      await wait(1500);
      expect(button.dataset.phase).toBe("idle");
      view.unmount();
    }
  });

  it("cancels on Escape without letting it reach the page", () => {
    const { held, button } = setup();
    const pageKeys = vi.fn();
    window.addEventListener("keydown", pageKeys);
    press(button);
    void wait(500);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(button.dataset.phase).toBe("idle");
    expect(pageKeys).not.toHaveBeenCalled();
    void wait(2000);
    expect(held).not.toHaveBeenCalled();
    // Without a hold, Escape passes.
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(pageKeys).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", pageKeys);
  });

  it("holds from the keyboard: Space starts, a repeat is ignored, key up releases", async () => {
    const { held, button } = setup();
    fireEvent.keyDown(button, { key: " " });
    fireEvent.keyDown(button, { key: " ", repeat: true });
    await wait(700);
    fireEvent.keyUp(button, { key: " " });
    expect(button.dataset.phase).toBe("idle");
    fireEvent.keyDown(button, { key: "Enter" });
    await wait(1450);
    expect(held).toHaveBeenCalledTimes(1);
  });

  it("ignores a secondary button and a disabled button", () => {
    const held = vi.fn();
    render(<HoldButton label="Remove" disabled onHeld={held} />);
    const disabled = screen.getByRole("button", { name: "Remove" });
    press(disabled);
    expect(disabled.dataset.phase).toBe("idle");
    const { button } = setup();
    fireEvent.pointerDown(button, { button: 2, isPrimary: true, pointerId: 1 });
    expect(button.dataset.phase).toBe("idle");
  });

  it("reports progress 0 when removed mid-hold", () => {
    const { button, progress, view } = setup();
    press(button);
    void wait(400);
    view.unmount();
    expect(progress.at(-1)).toBe(0);
  });
});
