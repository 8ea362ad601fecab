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
