import { animate, prefersReducedMotion } from "../../widgets/motion/motion";

/** A locked draft cannot be sent: the lock note shakes (or fades, with reduced motion) instead. */
export function shakeLockNote(): void {
  const note = document.getElementById("capeLockNote");
  if (!note) return;
  if (prefersReducedMotion()) animate(note, [{ opacity: 1 }, { opacity: 0.35 }, { opacity: 1 }], { duration: 360, easing: "ease-in-out" });
  else
    animate(
      note,
      [0, -7, 6, -4, 3, 0].map((x) => ({ transform: `translateX(${x}px)` })),
      { duration: 420, easing: "ease-out" },
    );
}
