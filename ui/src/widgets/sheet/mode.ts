import { useLayoutEffect, useRef } from "react";

/**
 * Whether the focus has fallen to nothing: onto the body, or left on an element that went away, is
 * no longer shown or can no longer take it (the control that was pressed gave its place to what it
 * switched on, or React made it into a disabled one there).
 */
export function focusLost(): boolean {
  const focused = document.activeElement;
  return focused === null || focused === document.body || cannotKeepFocus(focused);
}

/** Whether an element went away, is hidden or can no longer take the focus. */
export function cannotKeepFocus(element: Element): boolean {
  if (!element.isConnected || (element as HTMLButtonElement).disabled === true || element.closest("[inert]") !== null) return true;
  const check = (element as Element & { checkVisibility?: () => boolean }).checkVisibility;
  return typeof check === "function" && !check.call(element);
}

/** A control that has lost the focus only while its work runs, and takes it back after: see rows.ts. */
let waiting: Element | null = null;

export function waitFor(element: Element | null): void {
  waiting = element;
}

/** Whether a control waits to take the focus back: nothing else takes the focus from it meanwhile. */
export function isWaiting(element: Element): boolean {
  return waiting === element;
}

export interface ModeFocus {
  /** The mode's first control; none when the mode's own field takes the focus as it comes. */
  first?(): HTMLElement | null;
  /** The control that entered the mode, as the page shows it once the mode has ended. */
  back(): HTMLElement | null;
  /** Whether an element belongs to the mode and so gives the focus back as the mode ends. */
  holds?(element: Element): boolean;
}

/**
 * A mode or panel that a control switches on in place (select mode, a rename field, a folded stack
 * that opens) keeps the keyboard's place as a sheet does. Entering puts the focus on the mode's
 * first control when the control that entered gave its place away; leaving gives the focus back
 * to the control that entered, from the mode's own controls or from nothing. A focus the player
 * has taken elsewhere meanwhile stays where it is.
 */
export function useModeFocus(on: boolean, mode: ModeFocus): void {
  const latest = useRef(mode);
  latest.current = mode;
  const was = useRef(on);
  useLayoutEffect(() => {
    if (was.current === on) return;
    was.current = on;
    const { first, back, holds } = latest.current;
    const focused = document.activeElement;
    if (on) {
      if (focusLost()) first?.()?.focus({ preventScroll: true });
    } else if (focusLost() || (focused !== null && holds?.(focused) === true)) {
      back()?.focus({ preventScroll: true });
    }
  }, [on]);
}
