import type { CSSProperties } from "react";
import { useMotion } from "../motion/motion";
import { odometerCells } from "./logic";

const DIGITS = Array.from("0123456789");

/** Rolling digits for counts, percentages and times. */
export function Odometer({ text }: { text: string }) {
  const motion = useMotion();
  if (!motion) return <span className="odo-plain">{text}</span>;
  return (
    <span className="odo" aria-label={text}>
      {odometerCells(text).map((cell) =>
        cell.digit === null ? (
          <span key={cell.key} aria-hidden="true">
            {cell.character}
          </span>
        ) : (
          <span key={cell.key} className="odo-d" style={{ "--d": cell.digit } as CSSProperties} aria-hidden="true">
            <span className="odo-ghost">{cell.character}</span>
            <span className="odo-strip">
              {DIGITS.map((digit) => (
                <span key={digit}>{digit}</span>
              ))}
            </span>
          </span>
        ),
      )}
    </span>
  );
}
