import { isolate } from "../../texts/bidi";
import { animate } from "../motion/motion";
import { blurInDelay } from "./logic";

/**
 * Text as one inline block per character, ready for startBlurIn. Each block is a paragraph of its
 * own, so the text's direction orders them: a name from outside keeps its own, and its controls
 * stay inside their blocks.
 */
export function BlurInText({ text }: { text: string }) {
  const shown = isolate(text);
  return (
    <span className="blur-in" dir="auto" aria-label={shown}>
      {Array.from(shown).map((character, index) => (
        <span key={index} className="bt" aria-hidden="true">
          {character}
        </span>
      ))}
    </span>
  );
}

/** Blurs in, letter by letter, every BlurInText inside a container; nothing with motion off. */
export function startBlurIn(container: Element, motion: boolean): Animation[] {
  if (!motion) return [];
  const running: Animation[] = [];
  container.querySelectorAll(".bt").forEach((letter, index) => {
    const animation = animate(
      letter,
      [
        { opacity: 0, filter: "blur(12px)", transform: "translateY(12px)" },
        { opacity: 1, filter: "blur(0)", transform: "none" },
      ],
      { duration: 620, easing: "cubic-bezier(.2, .75, .25, 1)", delay: blurInDelay(index), fill: "backwards" },
    );
    if (animation) running.push(animation);
  });
  return running;
}
