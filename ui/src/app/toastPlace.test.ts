import { describe, expect, it } from "vitest";
import { TIP_ROOM, TOAST_GAP, TOAST_MARGIN, toastSpot, type Edges } from "./toastPlace";

const STAGE = { width: 1500, height: 900 };
const STACK = { width: 300, height: 130 };
const CORNER = { right: 1500 - TOAST_MARGIN, bottom: 900 - TOAST_MARGIN };

const box = (left: number, top: number, width: number, height: number): Edges => ({ left, top, right: left + width, bottom: top + height });

/** Whether toasts at a spot cover a control. */
const covers = (spot: { right: number; bottom: number }, control: Edges) =>
  control.left < spot.right && control.right > spot.right - STACK.width && control.top < spot.bottom && control.bottom > spot.bottom - STACK.height;

describe("where the toasts stand", () => {
  it.each<[string, Edges[], { right: number; bottom: number } | null]>([
    ["in the corner when nothing lies there", [box(300, 100, 900, 40), box(0, 0, 240, 900)], CORNER],
    // A row of the page with room for its tip under it: the toasts stand just above it.
    ["above a control in the corner", [box(300, 700, 1160, 46)], { right: CORNER.right, bottom: 700 - TOAST_GAP }],
    // The launch dock at the foot: its tips show above its buttons, so the toasts leave them room.
    ["above the controls at the foot, leaving room for their tips", [box(1080, 820, 380, 56), box(300, 830, 600, 40)], { right: CORNER.right, bottom: 820 - TIP_ROOM }],
    // Something standing the whole height of the corner: the toasts stand beside it.
    ["beside controls that fill the corner's height", [box(1200, 0, 300, 900)], { right: 1200 - TOAST_GAP, bottom: CORNER.bottom }],
    ["nowhere when controls leave no room", [box(0, 0, 1500, 300), box(0, 300, 1500, 300), box(0, 600, 1500, 300)], null],
  ])("%s", (_name, controls, spot) => {
    const found = toastSpot(STACK, STAGE, controls);
    expect(found).toEqual(spot);
    if (found !== null) expect(controls.filter((control) => covers(found, control))).toEqual([]);
  });

  it("takes the nearest of several free places, upward before sideways", () => {
    // A row across the page under the corner, with a gap above it, and a column at the right.
    const controls = [box(300, 760, 1180, 40), box(1300, 0, 180, 500)];
    expect(toastSpot(STACK, STAGE, controls)).toEqual({ right: CORNER.right, bottom: 760 - TOAST_GAP });
  });
});
