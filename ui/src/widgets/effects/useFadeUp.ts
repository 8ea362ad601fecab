import { useEffect, useRef } from "react";
import { animate, useMotion } from "../motion/motion";

/** A reference for an element that fades up whenever the value changes after the first render. */
export function useFadeUp<T extends Element>(value: unknown) {
  const element = useRef<T>(null);
  const motion = useMotion();
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (!motion || !element.current) return;
    const animation = animate(
      element.current,
      [
        { opacity: 0, transform: "translateY(7px)" },
        { opacity: 1, transform: "none" },
      ],
      { duration: 260, easing: "ease-out" },
    );
    return () => animation?.cancel();
  }, [value, motion]);
  return element;
}
