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

/** Where a tip lies beside its control: under it (over it when there is no room), or after its end. */
export type TipSide = "below" | "end";

/**
 * Where a tip goes, in window pixels: centred under its control, or over it when there is no room
 * below, and kept inside the window across. A row among rows (the sidebar's) takes its tip after
 * its end instead, centred on it, so that it lies over neither the row nor the next one; without
 * room there it goes under. Never on the control itself, so its words stay readable.
 */
export function tipPlace(
  control: Rect,
  tip: { width: number; height: number },
  view: { width: number; height: number },
  side: TipSide = "below",
): { left: number; top: number } {
  const end = control.left + control.width + GAP;
  if (side === "end" && end + tip.width <= view.width - MARGIN) {
    const top = Math.max(MARGIN, Math.min(control.top + control.height / 2 - tip.height / 2, view.height - MARGIN - tip.height));
    return { left: end, top };
  }
  const left = Math.max(MARGIN, Math.min(control.left + control.width / 2 - tip.width / 2, view.width - MARGIN - tip.width));
  const below = control.top + control.height + GAP;
  const above = control.top - GAP - tip.height;
  const top = below + tip.height <= view.height - MARGIN || above < MARGIN ? below : above;
  return { left, top };
}

export interface TipOptions {
  /**
   * How the tip's words stand to the control's: they add to its name (the default, read as its
   * description), they are its name (a control of a glyph or a picture alone), or they repeat words
   * the control shows, perhaps cut short (nothing more to read).
   */
  words?: "describe" | "name" | "repeat";
  side?: TipSide;
}

/**
 * The properties that give a control a tip of the page's own instead of a `title`: the toolkit
 * shows a title under the pointer, over the control's lower lines and over what the control opens.
 * Assistive technology reads the same words as the control's description or name. A tip may be a
 * name from outside, which is isolated from the direction of the page's text.
 */
export function tipProps(
  text: string | null | undefined,
  options: TipOptions = {},
): { "data-tip"?: string; "data-tip-side"?: TipSide; "aria-description"?: string; "aria-label"?: string } {
  if (!text) return {};
  const shown = isolate(text);
  const words = options.words ?? "describe";
  return {
    "data-tip": shown,
    ...(options.side === "end" && { "data-tip-side": "end" as const }),
    ...(words === "describe" && { "aria-description": shown }),
    ...(words === "name" && { "aria-label": shown }),
  };
}
