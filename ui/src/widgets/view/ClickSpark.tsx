import { useEffect, useRef } from "react";
import { animate, prefersReducedMotion, useMotion } from "../motion/motion";
import { sparkOffsets } from "./logic";

/** Eight accent-coloured squares thrown from every primary press; mounted once at the page root. */
export function ClickSpark() {
  const motion = useMotion();
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const host = layer.current;
    if (!motion || !host) return;
    const running = new Set<Animation>();
    const onPress = (event: PointerEvent) => {
      if (event.button !== 0 || prefersReducedMotion() || document.visibilityState !== "visible") return;
      const accent = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
      const box = host.getBoundingClientRect();
      for (const { dx, dy } of sparkOffsets()) {
        const piece = document.createElement("div");
        piece.className = "click-spark-piece";
        piece.style.left = `${event.clientX - box.left}px`;
        piece.style.top = `${event.clientY - box.top}px`;
        piece.style.background = accent;
        host.append(piece);
        const animation = animate(
          piece,
          [
            { transform: "translate(-50%, -50%)", opacity: 1 },
            { transform: `translate(calc(-50% + ${dx}px), calc(-50% + ${dy}px)) scale(.35)`, opacity: 0.3 },
          ],
          { duration: 480, easing: "cubic-bezier(.22, 1, .36, 1)" },
        );
        if (!animation) {
          piece.remove();
          continue;
        }
        running.add(animation);
        animation.onfinish = () => {
          running.delete(animation);
          piece.remove();
        };
      }
    };
    document.addEventListener("pointerdown", onPress, { capture: true, passive: true });
    return () => {
      document.removeEventListener("pointerdown", onPress, { capture: true });
      running.forEach((animation) => animation.cancel());
      host.replaceChildren();
    };
  }, [motion]);

  return <div ref={layer} className="click-spark" aria-hidden="true" />;
}
