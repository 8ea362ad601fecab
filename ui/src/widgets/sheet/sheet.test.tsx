import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MotionContext } from "../motion/motion";
import { Sheet, SheetHostContext } from "./Sheet";
import { sheetStep, tabStep } from "./logic";
import { holdFocus, releaseFocus, setOpener } from "./modal";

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

describe("tab steps inside an open sheet", () => {
  it.each([
    // stops, focus inside, stops before, stops after, backward → step
    [0, true, 0, 0, false, "sheet"],
    [0, false, 0, 0, true, "sheet"],
    [3, false, 0, 0, false, "first"],
    [3, false, 0, 0, true, "last"],
    [3, true, 2, 0, false, "first"],
    [3, true, 1, 1, false, null],
    [3, true, 0, 2, true, "last"],
    [3, true, 1, 1, true, null],
    // The sheet itself has every stop after it.
    [3, true, 0, 3, false, null],
    [3, true, 0, 3, true, "last"],
  ] as const)("%d stops, inside %s, %d before, %d after, backward %s: %s", (stops, inside, before, after, backward, step) => {
    expect(tabStep(stops, inside, before, after, backward)).toBe(step);
  });
});

describe("an open sheet holds the focus", () => {
  function page() {
    const close = vi.fn();
    const view = (open: string | null) => (
      <MotionContext value={false}>
        <SheetHostContext value={{ open, close, closeLabel: "Close" }}>
          <div id="behind">
            <button type="button" id="opener">
              open
            </button>
          </div>
          <div className="scrim" />
          <div className="toasts" aria-live="polite" />
          <Sheet name="a" width={480} title="First">
            <button type="button" id="inA">
              in a
            </button>
          </Sheet>
          <Sheet name="b" width={480} title="Second" />
        </SheetHostContext>
      </MotionContext>
    );
    const result = render(view(null));
    const byId = (id: string) => document.getElementById(id) as HTMLElement;
    const sheet = (name: string) => result.container.querySelector<HTMLElement>(`[data-m="${name}"]`) as HTMLElement;
    return { byId, sheet, rerender: (open: string | null) => result.rerender(view(open)) };
  }

  it("takes the focus, makes the page behind inert and gives both back when it closes", async () => {
    const { byId, sheet, rerender } = page();
    byId("opener").focus();
    rerender("a");
    expect(document.activeElement).toBe(sheet("a"));
    expect(sheet("a").getAttribute("aria-modal")).toBe("true");
    expect(sheet("b").hasAttribute("aria-modal")).toBe(false);
    expect(byId("behind").hasAttribute("inert")).toBe(true);
    // The scrim still takes clicks and the toasts still speak.
    expect(document.querySelector(".scrim")?.hasAttribute("inert")).toBe(false);
    expect(document.querySelector(".toasts")?.hasAttribute("inert")).toBe(false);

    byId("inA").focus();
    rerender(null);
    await Promise.resolve();
    expect(byId("behind").hasAttribute("inert")).toBe(false);
    expect(sheet("a").hasAttribute("aria-modal")).toBe(false);
    expect(document.activeElement).toBe(byId("opener"));
  });

  it("hands the opener on when one sheet replaces another", async () => {
    const { byId, sheet, rerender } = page();
    byId("opener").focus();
    rerender("a");
    byId("inA").focus();
    rerender("b");
    expect(document.activeElement).toBe(sheet("b"));
    expect(byId("behind").hasAttribute("inert")).toBe(true);
    rerender(null);
    await Promise.resolve();
    expect(byId("behind").hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(byId("opener"));
  });

  it("opens over a layer that holds the keyboard and gives the focus back into it", async () => {
    const { byId, sheet, rerender } = page();
    const layer = document.createElement("div");
    layer.innerHTML = '<button type="button" id="inLayer">in the layer</button>';
    document.body.append(layer);
    try {
      byId("opener").focus();
      holdFocus(layer, { layer: true });
      byId("inLayer").focus();
      rerender("a");
      expect(document.activeElement).toBe(sheet("a"));
      expect(layer.hasAttribute("inert")).toBe(true);
      rerender(null);
      await Promise.resolve();
      expect(layer.hasAttribute("inert")).toBe(false);
      expect(document.activeElement).toBe(byId("inLayer"));
      // The layer holds again, and closing it gives the focus back to what opened it.
      releaseFocus(layer);
      await Promise.resolve();
      expect(document.activeElement).toBe(byId("opener"));
    } finally {
      releaseFocus(layer);
      layer.remove();
    }
  });

  it("gives the focus back to the opener it was given last, also when a sheet opened over it meanwhile", async () => {
    const { byId, rerender } = page();
    const layer = document.createElement("div");
    layer.innerHTML = '<button type="button" id="inLayer">in the layer</button>';
    document.body.append(layer);
    const moved = document.createElement("button");
    byId("behind").append(moved);
    try {
      byId("opener").focus();
      holdFocus(layer, { layer: true });
      setOpener(layer, moved);
      rerender("a");
      rerender(null);
      await Promise.resolve();
      expect(document.activeElement).toBe(byId("inLayer"));
      releaseFocus(layer);
      await Promise.resolve();
      expect(document.activeElement).toBe(moved);
    } finally {
      releaseFocus(layer);
      layer.remove();
      moved.remove();
    }
  });

  it("leaves inert what was inert before it opened", async () => {
    const { byId, rerender } = page();
    byId("behind").setAttribute("inert", "");
    rerender("a");
    rerender(null);
    await Promise.resolve();
    expect(byId("behind").hasAttribute("inert")).toBe(true);
  });
});
