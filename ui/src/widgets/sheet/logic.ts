export type SheetStep = "enter" | "hide" | "leave" | "none";

/**
 * What a sheet does when the open sheet changes: it enters when it becomes the open one; when it
 * stops being open it leaves with an animation only if no other sheet took its place and motion is on.
 */
export function sheetStep(wasOpen: boolean, isOpen: boolean, anotherOpen: boolean, motion: boolean): SheetStep {
  if (!wasOpen && isOpen) return "enter";
  if (wasOpen && !isOpen) return anotherOpen || !motion ? "hide" : "leave";
  return "none";
}

export const SHEET_ENTER_FROM: Keyframe = { opacity: 0, transform: "translateY(26px) scale(.93)" };
export const SHEET_LEAVE_TO: Keyframe = { opacity: 0, transform: "translateY(12px) scale(.97)" };
export const SHEET_LEAVE_MS = 260;

/** Where Tab sends the focus inside an open sheet: to its first or last stop, or to the sheet itself. */
export type TabStep = "first" | "last" | "sheet" | null;

/**
 * Tab within an open sheet keeps to the browser's own order and wraps round at the sheet's edges:
 * forward from its last stop to its first, backward from its first stop (or from the sheet
 * itself) to its last. Focus outside the sheet comes back in. `before` and `after` count the
 * sheet's stops that come before and after the focused element; null leaves the key alone.
 */
export function tabStep(stops: number, focusInside: boolean, before: number, after: number, backward: boolean): TabStep {
  if (stops === 0) return "sheet";
  if (!focusInside) return backward ? "last" : "first";
  if (backward) return before === 0 ? "last" : null;
  return after === 0 ? "first" : null;
}
