import { useLayoutEffect, useRef, type ReactNode } from "react";
import { useMotion } from "../motion/motion";

export interface SegmentedOption<T extends string> {
  value: T;
  label: ReactNode;
  badge?: ReactNode;
}

export interface SegmentedProps<T extends string> {
  value: T;
  options: readonly SegmentedOption<T>[];
  onChange(value: T): void;
  small?: boolean;
  label?: string;
}

export function Segmented<T extends string>({ value, options, onChange, small = false, label }: SegmentedProps<T>) {
  const motion = useMotion();
  const list = useRef<HTMLDivElement>(null);
  const pill = useRef<HTMLSpanElement>(null);
  const placed = useRef(false);

  // The pill follows the current button after every render; its first placement does not glide.
  useLayoutEffect(() => {
    const current = list.current?.querySelector<HTMLElement>(".seg-o.on");
    const element = pill.current;
    if (!current || !element) return;
    const glide = motion && placed.current;
    element.style.transition = glide ? "" : "none";
    element.style.width = `${current.offsetWidth}px`;
    element.style.transform = `translateX(${current.offsetLeft}px)`;
    placed.current = true;
  });

  return (
    <div ref={list} role="tablist" aria-label={label} className={small ? "seg small" : "seg"}>
      <span ref={pill} className="seg-pill" aria-hidden="true" />
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={option.value === value}
          className={option.value === value ? "seg-o on" : "seg-o"}
          onClick={() => onChange(option.value)}
        >
          {option.label}
          {option.badge !== undefined && <em>{option.badge}</em>}
        </button>
      ))}
    </div>
  );
}
