import { createContext, useContext } from "react";
import { springEasing } from "./spring";

/** Whether the address's query holds the preview switch "still". */
export function isStill(search: string): boolean {
  return new URLSearchParams(search).has("still");
}

/** Motion is off with the preview switch "still" or when the system asks for reduced motion at load. */
export function detectMotion(scope: Window): boolean {
  if (isStill(scope.location.search)) return false;
  return !(scope.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false);
}

/** Reduced motion is asked afresh at each use by a few effects (the click spark, the hold shake). */
export function prefersReducedMotion(scope: Window = window): boolean {
  return scope.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
}

let atLoad: boolean | null = null;

/** Motion as read once, at the page's load. */
export function motionAtLoad(): boolean {
  atLoad ??= typeof window === "undefined" ? false : detectMotion(window);
  return atLoad;
}

/** Whether animations run; every effect shows its end state at once when it is false. */
export const MotionContext = createContext<boolean>(motionAtLoad());

export function useMotion(): boolean {
  return useContext(MotionContext);
}

/**
 * The document's motion switches: the spring curves, the class "still" and the attribute
 * "data-fx" that turns the decorative effects on.
 */
export function applyMotion(root: HTMLElement, options: { still: boolean; motion: boolean }): void {
  const [spring, springMs] = springEasing(230, 19);
  const [soft, softMs] = springEasing(150, 21);
  root.style.setProperty("--spring", spring);
  root.style.setProperty("--spring-d", `${springMs}ms`);
  root.style.setProperty("--soft", soft);
  root.style.setProperty("--soft-d", `${softMs}ms`);
  root.classList.toggle("still", options.still);
  root.toggleAttribute("data-fx", options.motion);
}

/** Web Animations where the engine has them; test DOMs do not. */
export function animate(
  element: Element,
  keyframes: Keyframe[],
  options: KeyframeAnimationOptions,
): Animation | null {
  return typeof element.animate === "function" ? element.animate(keyframes, options) : null;
}
