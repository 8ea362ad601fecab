import { useState, type CSSProperties, type PointerEvent } from "react";
import { useMotion } from "../motion/motion";
import { SLIDER_INSET, sliderFromPointer, sliderKey, sliderPosition, sliderStretch, type SliderRange } from "./logic";

export interface SliderProps extends SliderRange {
  id?: string;
  label: string;
  value: number;
  onChange(value: number): void;
}

interface Drag {
  shown: number;
  left: number;
  right: number;
}

export function Slider({ id, label, min, max, step, value, onChange }: SliderProps) {
  const motion = useMotion();
  const [drag, setDrag] = useState<Drag | null>(null);
  const range = { min, max, step };

  const follow = (event: PointerEvent<HTMLDivElement>) => {
    const element = event.currentTarget;
    const rect = element.getBoundingClientRect();
    const layoutWidth = element.offsetWidth;
    const { fraction, shown, value: next } = sliderFromPointer(
      event.clientX,
      { left: rect.left, width: rect.width, layoutWidth },
      range,
    );
    const stretch = motion ? sliderStretch(fraction, layoutWidth - 2 * SLIDER_INSET) : { left: 0, right: 0 };
    setDrag({ shown, ...stretch });
    if (next !== value) onChange(next);
  };

  const end = () => setDrag(null);
  const style = {
    "--t": sliderPosition(drag?.shown ?? value, range).toFixed(4),
    "--pl": `${(drag?.left ?? 0).toFixed(2)}px`,
    "--pr": `${(drag?.right ?? 0).toFixed(2)}px`,
  } as CSSProperties;

  return (
    <div
      id={id}
      className={drag ? "slider drag" : "slider"}
      role="slider"
      tabIndex={0}
      aria-label={label}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      style={style}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        follow(event);
      }}
      onPointerMove={(event) => {
        if (drag) follow(event);
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onKeyDown={(event) => {
        const next = sliderKey(event.key, value, range);
        if (next === null) return;
        event.preventDefault();
        if (next !== value) onChange(next);
      }}
    >
      <div className="track">
        <div className="fill" />
        <div className="thumb" />
      </div>
    </div>
  );
}
