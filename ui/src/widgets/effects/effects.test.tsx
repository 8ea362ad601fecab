import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MotionContext } from "../motion/motion";
import { ShownPageContext, View } from "../view/View";
import { DecodeText } from "./DecodeText";
import { Odometer } from "./Odometer";
import { BlurInText, startBlurIn } from "./BlurInText";
import { PixelFill } from "./PixelFill";
import { useFadeUp } from "./useFadeUp";
import { BLOCK_GLYPHS, decodeCells, decodeRevealed, makeDots, odometerCells, stepDot, type PixelDot } from "./logic";

describe("decoding titles", () => {
  it.each([
    [0, 0],
    [194, 0],
    [195, 1],
    [690, 10],
  ])("after %d ms %d characters show", (elapsed, revealed) => {
    expect(decodeRevealed(elapsed)).toBe(revealed);
  });

  it("never covers blanks and uncovers from the left", () => {
    const cells = decodeCells(Array.from("Ab cd"), 1, ["x", "y", "", "z", "w"]);
    expect(cells.map((cell) => cell.glyph)).toEqual([null, "y", null, "z", "w"]);
  });

  describe("under a fake clock", () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    const title = (shown: string, motion = true) => (
      <MotionContext value={motion}>
        <ShownPageContext value={shown}>
          <View name="look">
            <h1>
              <DecodeText text="Appearance" />
            </h1>
          </View>
        </ShownPageContext>
      </MotionContext>
    );

    it("reveals a ten-character title 690 ms after its view is shown", () => {
      vi.useFakeTimers();
      const { container, rerender } = render(title("lang"));
      // Hidden: plain text, no frames.
      expect(container.querySelector(".dc")).toBeNull();
      rerender(title("look"));
      expect(screen.getByRole("heading", { name: "Appearance" })).toBeTruthy();
      expect(container.querySelectorAll(".dc")).toHaveLength(10);
      const glyph = container.querySelector(".dc")?.getAttribute("data-g") ?? "";
      expect(BLOCK_GLYPHS).toContain(glyph);
      act(() => vi.advanceTimersByTime(400));
      const covered = container.querySelectorAll(".dc").length;
      expect(covered).toBeGreaterThan(0);
      expect(covered).toBeLessThan(10);
      act(() => vi.advanceTimersByTime(310));
      expect(container.querySelector(".dc")).toBeNull();
      expect(container.querySelector("h1")?.textContent).toBe("Appearance");
    });

    it("stays plain with motion off", () => {
      const { container, rerender } = render(title("lang", false));
      rerender(title("look", false));
      expect(container.querySelector(".dc")).toBeNull();
      expect(container.querySelector("h1")?.textContent).toBe("Appearance");
    });
  });
});

describe("Odometer", () => {
  it("keys digits by their place from the right", () => {
    expect(odometerCells("99%").map((cell) => cell.key)).toEqual(["d2", "d1", "c0%"]);
    expect(odometerCells("100%").map((cell) => [cell.key, cell.digit])).toEqual([
      ["d3", 1],
      ["d2", 0],
      ["d1", 0],
      ["c0%", null],
    ]);
  });

  it("rolls the last two digits from 99 to 100 and adds the new leading 1", () => {
    const { container, rerender } = render(
      <MotionContext value={true}>
        <Odometer text="99" />
      </MotionContext>,
    );
    const before = Array.from(container.querySelectorAll<HTMLElement>(".odo-d"));
    rerender(
      <MotionContext value={true}>
        <Odometer text="100" />
      </MotionContext>,
    );
    const after = Array.from(container.querySelectorAll<HTMLElement>(".odo-d"));
    expect(after.map((digit) => digit.style.getPropertyValue("--d"))).toEqual(["1", "0", "0"]);
    // The same elements roll: the tens and units places are kept, the hundreds place is new.
    expect(after.slice(1)).toEqual(before);
    expect(container.querySelector(".odo")?.getAttribute("aria-label")).toBe("100");
  });

  it("is plain text with motion off", () => {
    const { container } = render(
      <MotionContext value={false}>
        <Odometer text="70%" />
      </MotionContext>,
    );
    expect(container.textContent).toBe("70%");
    expect(container.querySelector(".odo-d")).toBeNull();
  });
});

describe("BlurInText", () => {
  it("animates each letter with a growing delay, and nothing with motion off", () => {
    const animate = vi.fn(() => ({}) as Animation);
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const { container } = render(<BlurInText text="Hi you" />);
    expect(container.querySelectorAll(".bt")).toHaveLength(6);
    expect(startBlurIn(container, false)).toEqual([]);
    expect(startBlurIn(container, true)).toHaveLength(6);
    const delays = animate.mock.calls.map((call) => (call as unknown as [unknown, KeyframeAnimationOptions])[1].delay);
    expect(delays).toEqual([140, 182, 224, 266, 308, 350]);
  });
});

describe("pixel fill", () => {
  const dot = (changes: Partial<PixelDot> = {}): PixelDot => ({
    x: 3, y: 3, color: "#fff", size: 0, max: 2, step: 0.1, delay: 50, wait: 0, shimmering: false, falling: false, ...changes,
  });

  it("lays a dot on every 6 px cell, delayed by its distance from the centre", () => {
    const dots = makeDots(24, 12, 1, ["#fff", "#8fe9b0"], () => 0.5);
    expect(dots).toHaveLength(8);
    expect(dots[0]).toMatchObject({ x: 3, y: 3, size: 0 });
    expect(dots[0]?.max).toBeCloseTo(1.3);
    expect(dots[0]?.delay).toBeCloseTo(Math.hypot(9, 3) * 0.9);
  });

  it("waits, grows, then shimmers between 40% and all of its size while hovered", () => {
    const growing = dot();
    // 50 ms of delay: two 60 Hz frames only wait.
    for (let i = 0; i < 2; i++) stepDot(growing, true, 1);
    expect(growing.size).toBe(0);
    for (let i = 0; i < 20; i++) stepDot(growing, true, 1);
    expect(growing.shimmering).toBe(true);
    const sizes: number[] = [];
    for (let i = 0; i < 200; i++) {
      expect(stepDot(growing, true, 1)).toBe(true);
      sizes.push(growing.size);
    }
    expect(Math.min(...sizes)).toBeGreaterThanOrEqual(0.8 - 0.05);
    expect(Math.max(...sizes)).toBeLessThanOrEqual(2 + 0.05);
  });

  it("shrinks away when the pointer leaves and then stops", () => {
    const shimmering = dot({ size: 1.5, shimmering: true });
    let steps = 0;
    while (stepDot(shimmering, false, 1)) steps++;
    expect(shimmering.size).toBe(0);
    expect(shimmering.shimmering).toBe(false);
    expect(steps).toBe(10);
  });

  it("draws nothing with motion off", () => {
    const { container } = render(
      <MotionContext value={false}>
        <PixelFill colors={["#fff"]} hover={true} />
      </MotionContext>,
    );
    expect(container.querySelector("canvas")).toBeNull();
  });
});

describe("useFadeUp", () => {
  function Line({ text }: { text: string }) {
    const element = useFadeUp<HTMLParagraphElement>(text);
    return <p ref={element}>{text}</p>;
  }
  const line = (text: string, motion: boolean) => (
    <MotionContext value={motion}>
      <Line text={text} />
    </MotionContext>
  );

  it("fades the element up on each change after the first render, and never with motion off", () => {
    const animate = vi.fn(() => ({ cancel: vi.fn() }) as unknown as Animation);
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const { rerender } = render(line("Checking files", true));
    expect(animate).not.toHaveBeenCalled();
    rerender(line("Starting", true));
    expect(animate).toHaveBeenCalledTimes(1);
    expect((animate.mock.calls[0] as unknown as [Keyframe[], KeyframeAnimationOptions])[1]).toMatchObject({ duration: 260 });
    rerender(line("Starting", true));
    expect(animate).toHaveBeenCalledTimes(1);
    rerender(line("Running", false));
    expect(animate).toHaveBeenCalledTimes(1);
  });
});
