import { useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { gradientId, rimRect } from "./logic";

/**
 * A 1 px glass edge inside its parent, lit by a radial gradient whose centre the home stage moves
 * to the pointer (moveRimLight). It measures itself only when the parent resizes.
 */
export function Rim() {
  const svg = useRef<SVGSVGElement>(null);
  const id = gradientId(useId());
  const [box, setBox] = useState({ width: 0, height: 0, radius: 0 });

  useLayoutEffect(() => {
    const parent = svg.current?.parentElement;
    if (!parent) return;
    const measure = () => {
      const radius = Number.parseFloat(getComputedStyle(parent).borderTopLeftRadius) || 0;
      setBox({ width: parent.clientWidth, height: parent.clientHeight, radius });
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    return () => observer.disconnect();
  }, []);

  const rect = rimRect(box.width, box.height, box.radius);
  return (
    <svg ref={svg} className="rim" aria-hidden="true" data-rim="">
      <defs>
        <radialGradient id={id} gradientUnits="userSpaceOnUse" cx="30%" cy="-40" r="520">
          <stop offset="0" className="rim-a" />
          <stop offset=".62" className="rim-b" />
          <stop offset="1" className="rim-c" />
        </radialGradient>
      </defs>
      <rect {...rect} fill="none" stroke={`url(#${id})`} strokeWidth="1" />
    </svg>
  );
}

/** The light spot of a glass block; with effects on it follows the pointer. */
export function Spot() {
  return <div className="spot" aria-hidden="true" />;
}

/** Moves the light of one rim and of its block's spot to a point relative to the block, in layout pixels. */
export function moveRimLight(rim: SVGSVGElement, x: number, y: number): void {
  const gradient = rim.querySelector("radialGradient");
  gradient?.setAttribute("cx", x.toFixed(1));
  gradient?.setAttribute("cy", y.toFixed(1));
  const block = rim.parentElement;
  block?.style.setProperty("--mx", `${x.toFixed(1)}px`);
  block?.style.setProperty("--my", `${y.toFixed(1)}px`);
}

/** A glass block of rows on a page, with its spotlight and rim. */
export function Block({ id, children }: { id?: string; children: ReactNode }) {
  return (
    <section id={id} className="block glass st">
      {children}
      <Spot />
      <Rim />
    </section>
  );
}
