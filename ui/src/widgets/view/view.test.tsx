import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MotionContext } from "../motion/motion";
import { ClickSpark } from "./ClickSpark";
import { ShownPageContext, View, useViewShown } from "./View";
import { rowDelay, sparkOffsets } from "./logic";

function Probe() {
  return <p className="st">{useViewShown() ? "shown" : "hidden"}</p>;
}

function Pages({ shown, motion }: { shown: string; motion: boolean }) {
  return (
    <MotionContext value={motion}>
      <ShownPageContext value={shown}>
        <View name="look">
          <Probe />
          <div className="block">
            <div className="row">row</div>
          </div>
        </View>
        <View name="lang">
          <Probe />
        </View>
      </ShownPageContext>
    </MotionContext>
  );
}

describe("View", () => {
  it("shows only the shown page and tells its contents", () => {
    const { container } = render(<Pages shown="look" motion={false} />);
    const [look, lang] = Array.from(container.querySelectorAll<HTMLElement>(".view"));
    expect(look?.hidden).toBe(false);
    expect(lang?.hidden).toBe(true);
    expect(look?.textContent).toContain("shown");
    expect(lang?.textContent).toBe("hidden");
  });

  it("plays its entrance each time it appears, never on the first render, and cancels it when hidden", () => {
    const cancel = vi.fn();
    const animate = vi.fn(() => ({ cancel }) as unknown as Animation);
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const { rerender } = render(<Pages shown="look" motion={true} />);
    expect(animate).not.toHaveBeenCalled();

    rerender(<Pages shown="lang" motion={true} />);
    expect(animate).toHaveBeenCalledTimes(1); // the lang view's one staged element
    rerender(<Pages shown="look" motion={true} />);
    expect(cancel).toHaveBeenCalledTimes(1);
    // look: one staged element and one row.
    expect(animate).toHaveBeenCalledTimes(3);
    const rowOptions = animate.mock.calls[2] as unknown as [Keyframe[], KeyframeAnimationOptions];
    expect(rowOptions[1]).toMatchObject({ duration: 520, delay: 90, fill: "backwards" });
  });

  it("has no entrance with motion off", () => {
    const animate = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const { rerender } = render(<Pages shown="look" motion={false} />);
    rerender(<Pages shown="lang" motion={false} />);
    expect(animate).not.toHaveBeenCalled();
  });

  it("staggers rows and caps the stagger at the fifteenth", () => {
    expect([0, 1, 14, 30].map(rowDelay)).toEqual([90, 124, 566, 566]);
  });
});

describe("ClickSpark", () => {
  it("throws eight pieces on a primary press only, and none with motion off", () => {
    const animate = vi.fn(() => ({ cancel: vi.fn() }) as unknown as Animation);
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const { container, rerender } = render(
      <MotionContext value={true}>
        <ClickSpark />
      </MotionContext>,
    );
    fireEvent.pointerDown(document.body, { button: 2 });
    expect(animate).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.body, { button: 0, clientX: 40, clientY: 50 });
    expect(container.querySelectorAll(".click-spark-piece")).toHaveLength(8);

    rerender(
      <MotionContext value={false}>
        <ClickSpark />
      </MotionContext>,
    );
    expect(container.querySelectorAll(".click-spark-piece")).toHaveLength(0);
    fireEvent.pointerDown(document.body, { button: 0 });
    expect(animate).toHaveBeenCalledTimes(8);
  });

  it("spreads the pieces a turn apart, each 38 px out", () => {
    const offsets = sparkOffsets(() => 0);
    expect(offsets).toHaveLength(8);
    expect(offsets[0]?.dx).toBeCloseTo(38);
    expect(offsets[2]?.dy).toBeCloseTo(38);
    for (const { dx, dy } of sparkOffsets()) expect(Math.hypot(dx, dy)).toBeCloseTo(38);
  });
});
