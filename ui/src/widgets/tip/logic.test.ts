import { describe, expect, it } from "vitest";
import { tipPlace, tipProps } from "./logic";

const VIEW = { width: 1500, height: 900 };
const TIP = { width: 140, height: 26 };

describe("a tip's place", () => {
  it.each([
    ["under a control with room below", { left: 100, top: 100, width: 200, height: 40 }, { left: 130, top: 146 }],
    ["over a control at the window's foot", { left: 1300, top: 840, width: 170, height: 50 }, { left: 1315, top: 808 }],
    ["inside the window at its left edge", { left: 0, top: 10, width: 40, height: 40 }, { left: 8, top: 56 }],
    ["inside the window at its right edge", { left: 1480, top: 10, width: 20, height: 20 }, { left: 1352, top: 36 }],
    ["under a control as tall as the window, where neither side has room", { left: 600, top: 0, width: 300, height: 900 }, { left: 680, top: 906 }],
  ])("%s", (_name, control, place) => {
    expect(tipPlace(control, TIP, VIEW)).toEqual(place);
  });

  it("never lies on its control", () => {
    for (let top = 0; top <= 860; top += 20) {
      const control = { left: 700, top, width: 160, height: 40 };
      const place = tipPlace(control, TIP, VIEW);
      expect(place.top + TIP.height <= control.top || place.top >= control.top + control.height).toBe(true);
    }
  });
});

describe("a control's tip properties", () => {
  it("give the words as the tip and the description, or nothing without words", () => {
    expect(tipProps("Shortcut: Ctrl+Enter")).toEqual({ "data-tip": "Shortcut: Ctrl+Enter", "aria-description": "Shortcut: Ctrl+Enter" });
    expect(tipProps(undefined)).toEqual({});
    expect(tipProps("")).toEqual({});
  });
});
