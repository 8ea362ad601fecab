import { isolate } from "../../texts/bidi";

/** How long the pointer rests on a control before its tip shows, as the toolkit's own tooltips wait. */
export const TIP_DELAY_MS = 500;

/** The gap between a control and its tip, and the tip's least distance from the window's edges. */
const GAP = 6;
const MARGIN = 8;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a tip goes, in window pixels: centred under its control, or over it when there is no room
 * below, and kept inside the window across. Never on the control itself, so its words stay readable.
 */
export function tipPlace(control: Rect, tip: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(control.left + control.width / 2 - tip.width / 2, view.width - MARGIN - tip.width));
  const below = control.top + control.height + GAP;
  const above = control.top - GAP - tip.height;
  const top = below + tip.height <= view.height - MARGIN || above < MARGIN ? below : above;
  return { left, top };
}

/**
 * The properties that give a control a tip of the page's own instead of a `title`: the toolkit
 * shows a title under the pointer, over the control's lower lines and over what the control opens.
 * Assistive technology reads the same words as the control's description. A tip may be a name from
 * outside, which is isolated from the direction of the page's text.
 */
export function tipProps(text: string | null | undefined): { "data-tip"?: string; "aria-description"?: string } {
  if (!text) return {};
  const shown = isolate(text);
  return { "data-tip": shown, "aria-description": shown };
}
