// A figure whose WebGL context is lost is given up and made anew on a fresh canvas a while later:
// a lost context keeps its canvas, so waiting on that canvas could show nothing for good.
import { useCallback, useEffect, useRef, useState } from "react";

/** How long the figure stays away after its context is lost before it is made anew. */
export const REMAKE_AFTER_MS = 4000;

/** Calls back once if the canvas's context is lost; the returned function stops listening. */
export function watchContextLoss(canvas: HTMLCanvasElement, lost: () => void): () => void {
  const listener = () => lost();
  canvas.addEventListener("webglcontextlost", listener, { once: true });
  return () => canvas.removeEventListener("webglcontextlost", listener);
}

export interface Remake {
  /** Counts the figures made on this spot; a new canvas with each. */
  generation: number;
  /** The figure is gone after a loss and its new one not yet due. */
  away: boolean;
  /** Gives the figure up: it comes back, new, after REMAKE_AFTER_MS. */
  lost(): void;
}

export function useRemakeAfterLoss(onAway?: (away: boolean) => void): Remake {
  const [generation, setGeneration] = useState(0);
  const [away, setAway] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const report = useRef(onAway);
  report.current = onAway;

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    },
    [],
  );

  const lost = useCallback(() => {
    if (timer.current) return;
    setAway(true);
    report.current?.(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setAway(false);
      report.current?.(false);
      setGeneration((count) => count + 1);
    }, REMAKE_AFTER_MS);
  }, []);

  return { generation, away, lost };
}
