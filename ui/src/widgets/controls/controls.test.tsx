import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { MotionContext } from "../motion/motion";
import { NumberField } from "./NumberField";
import { Segmented } from "./Segmented";
import { Slider } from "./Slider";
import { Switch } from "./Switch";
import { numberFieldInput, numberFieldValue, sliderFromPointer, sliderKey, sliderStretch } from "./logic";

const glass = { min: 0, max: 200, step: 10 };

describe("slider logic", () => {
  // A 440 px slider at x = 100: the inner track runs from 120 to 520.
  const box = { left: 100, width: 440, layoutWidth: 440 };

  it.each([
    ["34.7% of the inner track", 120 + 0.347 * 400, 70],
    ["the left inset", 100, 0],
    ["far beyond the right end", 900, 200],
    ["the middle", 320, 100],
    ["just below a half step", 120 + 0.0249 * 400, 0],
  ])("a pointer at %s gives %d", (_case, x, value) => {
    expect(sliderFromPointer(x, box, glass).value).toBe(value);
  });

  it("keeps the shown value continuous and scales the inset with the drawn size", () => {
    // Drawn at 1.5× its layout width: the inset is 30 px.
    const scaled = sliderFromPointer(100 + 30 + 0.25 * 600, { left: 100, width: 660, layoutWidth: 440 }, glass);
    expect(scaled.shown).toBeCloseTo(50);
    expect(sliderFromPointer(120 + 0.347 * 400, box, glass).shown).toBeCloseTo(69.4);
    // A slider not laid out yet reads its scale as 1.
    expect(sliderFromPointer(120, { left: 100, width: 0, layoutWidth: 0 }, glass).value).toBe(0);
  });

  it.each([
    ["ArrowRight", 190, 200],
    ["ArrowUp", 200, 200],
    ["ArrowLeft", 10, 0],
    ["ArrowDown", 0, 0],
    ["Home", 50, null],
  ])("%s from %d gives %j", (key, value, next) => {
    expect(sliderKey(key, value, glass)).toBe(next);
  });

  it("stretches like rubber up to 18 px beyond either end", () => {
    expect(sliderStretch(0.5, 400)).toEqual({ left: 0, right: 0 });
    expect(sliderStretch(-0.108, 400).left).toBeCloseTo(18 * (1 - Math.exp(-1)), 5);
    expect(sliderStretch(5, 400).right).toBeCloseTo(18, 3);
    expect(sliderStretch(5, 400).left).toBe(0);
  });
});

describe("number field logic", () => {
  it.each([
    ["12a3", "123"],
    ["1 920", "1920"],
    ["1234567", "12345"],
    ["-5", "5"],
    ["", ""],
  ])("typing %j keeps %j", (typed, kept) => {
    expect(numberFieldInput(typed)).toBe(kept);
  });

  it.each([
    ["", 0],
    ["0854", 854],
  ])("%j commits %d", (text, value) => {
    expect(numberFieldValue(text)).toBe(value);
  });
});

describe("controls", () => {
  it("a switch flips its value and names itself", () => {
    const onChange = vi.fn();
    render(<Switch on={false} label="Low-spec mode" onChange={onChange} />);
    const toggle = screen.getByRole("switch", { name: "Low-spec mode" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it("a segmented choice selects its current tab and reports a click", () => {
    const onChange = vi.fn();
    render(
      <MotionContext value={false}>
        <Segmented
          label="Channel"
          value="stable"
          options={[
            { value: "stable", label: "Stable" },
            { value: "beta", label: "Beta", badge: "new" },
          ]}
          onChange={onChange}
        />
      </MotionContext>,
    );
    expect(screen.getByRole("tab", { name: "Stable" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: /Beta/ }));
    expect(onChange).toHaveBeenCalledWith("beta");
    expect(screen.getByRole("tab", { name: /Beta/ }).querySelector("em")?.textContent).toBe("new");
  });

  it("a number field shows digits only and commits on Enter and on leaving", () => {
    const onCommit = vi.fn();
    function Field() {
      const [value, setValue] = useState(0);
      return (
        <>
          <NumberField value={value} label="Width" onCommit={onCommit} />
          <button type="button" onClick={() => setValue(1280)}>
            outside
          </button>
        </>
      );
    }
    render(<Field />);
    const field = screen.getByRole("textbox", { name: "Width" }) as HTMLInputElement;
    expect(field.value).toBe("");
    fireEvent.change(field, { target: { value: "12a3" } });
    expect(field.value).toBe("123");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onCommit).toHaveBeenLastCalledWith(123);
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(onCommit).toHaveBeenLastCalledWith(0);
    fireEvent.click(screen.getByRole("button", { name: "outside" }));
    expect(field.value).toBe("1280");
  });

  it("a slider steps with the arrow keys and stops at its ends", () => {
    function Glass() {
      const [value, setValue] = useState(190);
      return <Slider id="glassSlider" label="Panel tint" {...glass} value={value} onChange={setValue} />;
    }
    render(<Glass />);
    const slider = screen.getByRole("slider", { name: "Panel tint" });
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    expect(slider.getAttribute("aria-valuenow")).toBe("200");
    expect(slider.style.getPropertyValue("--t")).toBe("1.0000");
    for (let i = 0; i < 25; i++) fireEvent.keyDown(slider, { key: "ArrowDown" });
    expect(slider.getAttribute("aria-valuenow")).toBe("0");
  });
});
