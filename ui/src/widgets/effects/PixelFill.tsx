import { useEffect, useRef } from "react";
import { useMotion } from "../motion/motion";
import { dotSquare, frameFactor, makeDots, stepDot, type PixelDot } from "./logic";

/** The stage's on-screen scale: its drawn width over its layout width, 1 when that is no positive number. */
export function stageScale(): number {
  const stage = document.getElementById("stage");
  const scale = stage ? stage.getBoundingClientRect().width / stage.offsetWidth : 1;
  return Number.isFinite(scale) && scale > 0 ? scale : 1;
}

/** Shimmering squares over a theme tile while it is hovered; nothing with motion off. */
export function PixelFill({ colors, hover }: { colors: readonly string[]; hover: boolean }) {
  const motion = useMotion();
  const canvas = useRef<HTMLCanvasElement>(null);
  const dots = useRef<PixelDot[]>([]);
  // Colours such as "rgb(1 2 3)" hold blanks, so the key joins them with a bar.
  const colorKey = colors.join("|");

  useEffect(() => {
    const element = canvas.current;
    const context = element?.getContext("2d");
    if (!motion || !element || !context) return;
    const scale = stageScale() * (window.devicePixelRatio || 1);
    const width = Math.round(element.clientWidth * scale);
    const height = Math.round(element.clientHeight * scale);
    if (dots.current.length === 0 || element.width !== width) {
      element.width = width;
      element.height = height;
      dots.current = makeDots(width, height, scale, colorKey.split("|"));
    }
    for (const dot of dots.current) dot.wait = 0;

    let frame = 0;
    let previous = performance.now();
    const draw = (now: number) => {
      const factor = frameFactor(now - previous);
      previous = now;
      context.clearRect(0, 0, element.width, element.height);
      let active = false;
      for (const dot of dots.current) {
        if (stepDot(dot, hover, factor)) active = true;
        const square = dotSquare(dot);
        if (!square) continue;
        context.fillStyle = dot.color;
        context.fillRect(square.x, square.y, square.side, square.side);
      }
      if (active) frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [hover, colorKey, motion]);

  if (!motion) return null;
  return <canvas ref={canvas} className="fx-pixels" aria-hidden="true" />;
}
