import { useEffect, useState } from "react";

/** The size the interface is laid out for; the stage scales it to the window. */
export const STAGE_WIDTH = 1500;
export const STAGE_HEIGHT = 900;

export interface StageFit {
  /** The scale of the stage: the window's shorter side decides. */
  fit: number;
  /** The stage's logical size, which fills the window at that scale. */
  width: number;
  height: number;
  /** How much larger than the laid-out size the stage is, for pictures that must cover it. */
  cover: number;
}

export function stageFit(windowWidth: number, windowHeight: number): StageFit {
  const fit = Math.min(windowWidth / STAGE_WIDTH, windowHeight / STAGE_HEIGHT);
  const width = windowWidth / fit;
  const height = windowHeight / fit;
  return { fit, width, height, cover: Math.max(width / STAGE_WIDTH, height / STAGE_HEIGHT) };
}

/** Writes the stage's custom properties onto the document element. */
export function applyStageFit(root: HTMLElement, fit: StageFit): void {
  root.style.setProperty("--fit", String(fit.fit));
  root.style.setProperty("--cover", String(fit.cover));
  root.style.setProperty("--stage-w", `${fit.width}px`);
  root.style.setProperty("--stage-h", `${fit.height}px`);
}

/** The stage's scale as the page frame last set it. */
export function currentStageFit(root: HTMLElement = document.documentElement): number {
  return Number.parseFloat(getComputedStyle(root).getPropertyValue("--fit")) || 1;
}

/** How long the window must stay one size before a figure redraws at the new scale. */
export const FIT_SETTLE_MS = 200;

/** The stage's scale, followed once a resize has settled (drawing buffers are dear to remake). */
export function useStageFit(): number {
  const [fit, setFit] = useState(currentStageFit);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const settle = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setFit(currentStageFit()), FIT_SETTLE_MS);
    };
    window.addEventListener("resize", settle);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", settle);
    };
  }, []);
  return fit;
}
