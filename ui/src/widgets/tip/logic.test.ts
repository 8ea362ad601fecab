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

  it.each([
    ["after a row's end, centred on it", { left: 20, top: 300, width: 200, height: 40 }, { left: 226, top: 307 }],
    ["after a row's end, inside the window at its foot", { left: 20, top: 880, width: 200, height: 20 }, { left: 226, top: 866 }],
    ["under a row with no room after its end", { left: 1300, top: 100, width: 150, height: 40 }, { left: 1305, top: 146 }],
  ])("%s", (_name, control, place) => {
    expect(tipPlace(control, TIP, VIEW, "end")).toEqual(place);
  });

  it.each(["below", "end"] as const)("never lies on its control, placed %s", (side) => {
    for (let top = 0; top <= 860; top += 20) {
      for (const left of [20, 700, 1340]) {
        const control = { left, top, width: 160, height: 40 };
        const place = tipPlace(control, TIP, VIEW, side);
        const apart =
          place.top + TIP.height <= control.top ||
          place.top >= control.top + control.height ||
          place.left + TIP.width <= control.left ||
          place.left >= control.left + control.width;
        expect({ side, control, apart }).toEqual({ side, control, apart: true });
      }
    }
  });
});

describe("a control's tip properties", () => {
  it("give the words as the tip and the description, or nothing without words", () => {
    expect(tipProps("Shortcut: Ctrl+Enter")).toEqual({ "data-tip": "Shortcut: Ctrl+Enter", "aria-description": "Shortcut: Ctrl+Enter" });
    expect(tipProps(undefined)).toEqual({});
    expect(tipProps("")).toEqual({});
  });

  it.each([
    ["as the name of a control without words", { words: "name" } as const, { "data-tip": "Close", "aria-label": "Close" }],
    ["alone, where the control shows them already", { words: "repeat" } as const, { "data-tip": "Close" }],
    ["after a row's end", { side: "end" } as const, { "data-tip": "Close", "data-tip-side": "end", "aria-description": "Close" }],
  ])("give the words %s", (_name, options, props) => {
    expect(tipProps("Close", options)).toEqual(props);
  });
});
