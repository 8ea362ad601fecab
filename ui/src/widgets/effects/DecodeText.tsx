import { useEffect, useMemo, useState } from "react";
import { useMotion } from "../motion/motion";
import { useViewShown } from "../view/View";
import { DECODE_SHUFFLE_MS, decodeCells, decodeRevealed, isBlank, randomGlyph, type DecodeCell } from "./logic";

/** A page title that decodes from block glyphs each time its view is shown or its text changes. */
export function DecodeText({ text }: { text: string }) {
  const motion = useMotion();
  const shown = useViewShown();
  const characters = useMemo(() => Array.from(text), [text]);
  const [cells, setCells] = useState<DecodeCell[] | null>(null);

  useEffect(() => {
    setCells(null);
    if (!motion || !shown) return;
    let glyphs = characters.map((character) => (isBlank(character) ? "" : randomGlyph()));
    const start = performance.now();
    let shuffled = start;
    let frame = 0;
    const draw = (now: number) => {
      const revealed = decodeRevealed(now - start);
      if (revealed >= characters.length) {
        setCells(null);
        return;
      }
      if (now - shuffled >= DECODE_SHUFFLE_MS) {
        shuffled = now;
        glyphs = glyphs.map((glyph, index) => (index < revealed || glyph === "" ? glyph : randomGlyph()));
      }
      setCells(decodeCells(characters, revealed, glyphs));
      frame = requestAnimationFrame(draw);
    };
    setCells(decodeCells(characters, 0, glyphs));
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [characters, motion, shown]);

  if (cells === null) return <span className="decode">{text}</span>;
  return (
    <span className="decode" aria-label={text}>
      {cells.map((cell, index) =>
        cell.glyph === null ? (
          <span key={index} aria-hidden="true">
            {cell.character}
          </span>
        ) : (
          <span key={index} className="dc" data-g={cell.glyph} aria-hidden="true">
            {cell.character}
          </span>
        ),
      )}
    </span>
  );
}
