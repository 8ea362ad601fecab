import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { useApp } from "../state/provider";
import type { NavGroup } from "../state/nav";
import { Glyph } from "../widgets/glyph/Glyph";
import { jumpSpring, makeFoldSpring, queueGoal, stepFoldSpring, type FoldSpring } from "../widgets/motion/foldSpring";
import { useMotion } from "../widgets/motion/motion";
import { useModeFocus } from "../widgets/sheet/mode";
import { tipProps } from "../widgets/tip/logic";
import {
  FOLD_TUNING,
  PEEK_BOUNDS,
  ROW_BOUNDS,
  drawRows,
  foldDelays,
  foldGoal,
  moreOpacity,
  rowDepths,
  springValues,
  stackHeight,
} from "./logic";
import { NavItemButton } from "./NavItemButton";

interface Springs {
  folds: FoldSpring[];
  depths: FoldSpring[];
  peek: FoldSpring;
}

export interface FoldGroupProps {
  group: NavGroup & { title: string };
  folded: boolean;
  onToggle(): void;
  /** Called on every frame in which the rows moved, so the pill can follow its item. */
  onRowsMoved(): void;
}

/** A titled navigation group that folds its rows into a stack with the current page's row on top. */
export function FoldGroup({ group, folded, onToggle, onRowsMoved }: FoldGroupProps) {
  const { t, page } = useApp();
  const motion = useMotion();
  const count = group.items.length;
  const rows = useRef<(HTMLButtonElement | null)[]>([]);
  const stack = useRef<HTMLDivElement>(null);
  const badge = useRef<HTMLSpanElement>(null);
  const titleButton = useRef<HTMLButtonElement>(null);
  const [titleHovered, setTitleHovered] = useState(false);
  const [stackHovered, setStackHovered] = useState(false);
  const current = group.items.findIndex((item) => item.page === page);
  const depths = rowDepths(count, current);
  const goal = foldGoal(folded, titleHovered);

  const [springs] = useState<Springs>(() => ({
    folds: group.items.map(() => makeFoldSpring(folded ? 1 : 0)),
    depths: depths.map((depth) => makeFoldSpring(depth)),
    peek: makeFoldSpring(0),
  }));
  // Values jump during the first two frames after mounting: the stored fold shows at once.
  const settledIn = useRef(false);
  const handle = useRef(0);
  const last = useRef<number | null>(null);
  const moved = useRef(onRowsMoved);
  moved.current = onRowsMoved;

  const draw = () => {
    const folds = springValues(springs.folds);
    const stackDepths = springValues(springs.depths);
    const drawings = drawRows(folds, stackDepths, springs.peek.at);
    drawings.forEach((drawing, i) => {
      const row = rows.current[i];
      if (!row) return;
      const style = row.style;
      if (drawing === null) {
        style.removeProperty("transform");
        style.removeProperty("z-index");
        style.removeProperty("opacity");
        style.removeProperty("clip-path");
        style.removeProperty("--card");
        style.removeProperty("--content");
        return;
      }
      style.transform = `translateY(${drawing.shift}px) scale(${drawing.scale})`;
      style.zIndex = String(drawing.zIndex);
      style.opacity = String(drawing.opacity);
      style.setProperty("--card", String(drawing.card));
      style.setProperty("--content", String(drawing.content));
      if (drawing.clip === null) style.removeProperty("clip-path");
      else style.clipPath = `inset(${drawing.clip}px -24px -24px -24px)`;
    });
    const height = stackHeight(folds, stackDepths);
    if (stack.current) stack.current.style.height = height === null ? "" : `${height}px`;
    if (badge.current) badge.current.style.opacity = String(moreOpacity(folds));
    moved.current();
  };

  const run = () => {
    if (handle.current !== 0) return;
    const frame = (now: number) => {
      const dt = last.current === null ? 0 : (now - last.current) / 1000;
      last.current = now;
      let moving = false;
      for (const spring of springs.folds) moving = stepFoldSpring(spring, now, dt, FOLD_TUNING, ROW_BOUNDS) || moving;
      for (const spring of springs.depths) moving = stepFoldSpring(spring, now, dt, FOLD_TUNING, { low: -1, high: count }) || moving;
      moving = stepFoldSpring(springs.peek, now, dt, FOLD_TUNING, PEEK_BOUNDS) || moving;
      draw();
      if (moving) handle.current = requestAnimationFrame(frame);
      else {
        handle.current = 0;
        last.current = null;
      }
    };
    handle.current = requestAnimationFrame(frame);
  };

  const jumping = () => !motion || !settledIn.current;

  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => (settledIn.current = true));
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  // The fold amount: rows follow one after another when the fold itself changes.
  const previousFolded = useRef(folded);
  useLayoutEffect(() => {
    const foldedChanged = previousFolded.current !== folded;
    previousFolded.current = folded;
    if (jumping()) {
      springs.folds.forEach((spring) => jumpSpring(spring, goal));
      draw();
      if (motion) run();
      return;
    }
    const now = performance.now();
    const delays = foldDelays(depths, foldedChanged, folded);
    springs.folds.forEach((spring, i) => queueGoal(spring, goal, now + (delays[i] ?? 0)));
    run();
  }, [goal, folded, motion]);

  // The stack order follows the current page.
  const depthKey = depths.join(",");
  useLayoutEffect(() => {
    const unfolded = !folded && springs.folds.every((spring) => spring.at === 0 && spring.queued === null);
    springs.depths.forEach((spring, i) => {
      const depth = depths[i] ?? 0;
      if (jumping() || unfolded) jumpSpring(spring, depth);
      else spring.goal = depth;
    });
    draw();
    if (motion) run();
  }, [depthKey]);

  useEffect(() => {
    springs.peek.goal = folded && stackHovered ? 1 : 0;
    if (!motion) jumpSpring(springs.peek, springs.peek.goal);
    run();
  }, [folded, stackHovered, motion]);

  useEffect(() => {
    const element = stack.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => draw());
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => () => cancelAnimationFrame(handle.current), []);

  // The folded stack, pressed, gives its place to the rows: the focus goes on to the first of them.
  useModeFocus(!folded, { first: () => rows.current[0] ?? null, back: () => titleButton.current });

  const title = t(group.title);
  const isMouse = (event: PointerEvent) => event.pointerType === "mouse";
  return (
    <div className={folded ? "group foldable folded" : "group foldable"}>
      <button
        ref={titleButton}
        type="button"
        className="fold-title"
        aria-expanded={!folded}
        {...tipProps(t(folded ? "nav.unfold" : "nav.fold", title), { side: "end" })}
        onClick={onToggle}
        onPointerEnter={(event) => isMouse(event) && setTitleHovered(true)}
        onPointerLeave={() => setTitleHovered(false)}
      >
        <span>{title}</span>
        <Glyph name="caret" className="fold-caret" />
      </button>
      <div
        ref={stack}
        className="stack"
        onPointerEnter={(event) => isMouse(event) && setStackHovered(true)}
        onPointerLeave={() => setStackHovered(false)}
      >
        {group.items.map((item, i) => (
          <NavItemButton
            key={item.page}
            item={item}
            ref={(element) => {
              rows.current[i] = element;
            }}
            folded={folded}
          />
        ))}
        <button type="button" className="stack-open" hidden={!folded} aria-label={t("nav.unfold", title)} onClick={onToggle} />
        <span ref={badge} className="stack-more" aria-hidden="true">
          +{count - 1}
        </span>
      </div>
    </div>
  );
}
