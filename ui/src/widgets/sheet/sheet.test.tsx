import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MotionContext } from "../motion/motion";
import { Sheet, SheetHostContext } from "./Sheet";
import { sheetStep } from "./logic";

describe("sheet steps", () => {
  it.each([
    [false, true, true, true, "enter"],
    [true, false, false, true, "leave"],
    [true, false, true, true, "hide"],
    [true, false, false, false, "hide"],
    [true, true, true, true, "none"],
    [false, false, true, true, "none"],
  ] as const)("was open %s, is open %s, another open %s, motion %s: %s", (was, is, another, motion, step) => {
    expect(sheetStep(was, is, another, motion)).toBe(step);
  });
});

interface FakeAnimation {
  keyframes: Keyframe[];
  cancel: ReturnType<typeof vi.fn>;
  onfinish: (() => void) | null;
}

function setup() {
  const animations: FakeAnimation[] = [];
  const animate = vi.fn((keyframes: Keyframe[]) => {
    const animation: FakeAnimation = { keyframes, cancel: vi.fn(), onfinish: null };
    animations.push(animation);
    return animation as unknown as Animation;
  });
  Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
  const close = vi.fn();
  const closedA = vi.fn();
  const closedB = vi.fn();
  const view = (open: string | null, motion = true) => (
    <MotionContext value={motion}>
      <SheetHostContext value={{ open, close, closeLabel: "Close" }}>
        <Sheet name="a" width={480} title="First" onClosed={closedA}>
          <p>first body</p>
        </Sheet>
        <Sheet name="b" width={640} title="Second" closable={false} onClosed={closedB} />
      </SheetHostContext>
    </MotionContext>
  );
  const result = render(view(null));
  const sheet = (name: string) => result.container.querySelector<HTMLElement>(`[data-m="${name}"]`) as HTMLElement;
  return { animations, close, closedA, closedB, sheet, rerender: (open: string | null, motion?: boolean) => result.rerender(view(open, motion)) };
}

describe("Sheet", () => {
  it("starts hidden, opens with its spring entrance and closes through the host", () => {
    const { animations, close, sheet, rerender } = setup();
    expect(sheet("a").hidden).toBe(true);
    rerender("a");
    expect(sheet("a").hidden).toBe(false);
    expect(sheet("a").style.width).toBe("480px");
    expect(animations[0]?.keyframes[0]).toEqual({ opacity: 0, transform: "translateY(26px) scale(.93)" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(close).toHaveBeenCalledTimes(1);
    // Only closable sheets get a close button.
    expect(screen.getAllByRole("button", { name: "Close" })).toHaveLength(1);
  });

  it("leaves with an animation when no sheet follows, and is hidden after it", () => {
    const { animations, closedA, sheet, rerender } = setup();
    rerender("a");
    rerender(null);
    expect(sheet("a").hidden).toBe(false);
    const leaving = animations.at(-1);
    expect(leaving?.keyframes[1]).toEqual({ opacity: 0, transform: "translateY(12px) scale(.97)" });
    act(() => leaving?.onfinish?.());
    expect(sheet("a").hidden).toBe(true);
    expect(closedA).toHaveBeenCalledTimes(1);
  });

  it("swaps at once when another sheet opens, and when one opens during a leave", () => {
    const { closedA, sheet, rerender, animations } = setup();
    rerender("a");
    rerender("b");
    expect(sheet("a").hidden).toBe(true);
    expect(sheet("b").hidden).toBe(false);
    expect(closedA).toHaveBeenCalledTimes(1);

    rerender("a");
    rerender(null);
    const leaving = animations.at(-1);
    rerender("b");
    expect(sheet("a").hidden).toBe(true);
    expect(closedA).toHaveBeenCalledTimes(2);
    // The interrupted leave finishing later changes nothing.
    act(() => leaving?.onfinish?.());
    expect(closedA).toHaveBeenCalledTimes(2);
  });

  it("stays open when it is opened again during its leave", () => {
    const { closedA, sheet, rerender, animations } = setup();
    rerender("a");
    rerender(null);
    const leaving = animations.at(-1);
    rerender("a");
    act(() => leaving?.onfinish?.());
    expect(sheet("a").hidden).toBe(false);
    expect(closedA).not.toHaveBeenCalled();
  });

  it("opens and hides at once with motion off", () => {
    const { animations, closedA, sheet, rerender } = setup();
    rerender("a", false);
    rerender(null, false);
    expect(sheet("a").hidden).toBe(true);
    expect(closedA).toHaveBeenCalledTimes(1);
    expect(animations).toHaveLength(0);
  });
});
