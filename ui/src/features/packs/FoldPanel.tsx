import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { jumpSpring, makeFoldSpring, queueGoal, stepFoldSpring, type FoldSpring } from "../../widgets/motion/foldSpring";
import { useMotion } from "../../widgets/motion/motion";
import { tipProps } from "../../widgets/tip/logic";
import { foldCrowded, leafDelays, leafStyle, readFolded } from "./packLogic";

export interface FoldLeaf {
  key: string;
  node: ReactNode;
}

export interface FoldPanelProps {
  storageKey: string;
  leaves: FoldLeaf[];
  summary: ReactNode;
  label: string;
  openLabel: string;
  closeLabel: string;
}

function Bars() {
  return (
    <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
      {[2.2, 7.2, 12.2].map((x) => (
        <rect key={x} x={x} y={3.5} width={3.6} height={11} rx={1.2} fill="currentColor" />
      ))}
    </svg>
  );
}

/** A row of controls that folds away behind a tab showing their summary; it folds by itself when crowded. */
export function FoldPanel({ storageKey, leaves, summary, label, openLabel, closeLabel }: FoldPanelProps) {
  const motion = useMotion();
  const [folded, setFolded] = useState(() => readFolded(() => localStorage.getItem(storageKey)));
  const [crowded, setCrowded] = useState(false);
  const [peek, setPeek] = useState(false);
  const [hover, setHover] = useState(false);
  const group = useRef<HTMLDivElement>(null);
  const tab = useRef<HTMLButtonElement>(null);
  const sum = useRef<HTMLSpanElement>(null);
  const leafRefs = useRef<(HTMLDivElement | null)[]>([]);
  const faceRefs = useRef<(HTMLDivElement | null)[]>([]);
  const faceWidths = useRef<number[]>([]);
  const [springs] = useState<FoldSpring[]>(() => leaves.map(() => makeFoldSpring(folded ? 1 : 0)));
  const jumping = useRef(true);
  const handle = useRef(0);
  const last = useRef<number | null>(null);

  const shownFolded = crowded ? !peek : folded;
  useEffect(() => {
    if (!crowded) setPeek(false);
  }, [crowded]);

  const apply = () => {
    springs.forEach((spring, i) => {
      const leaf = leafRefs.current[i];
      const face = faceRefs.current[i];
      if (!leaf || !face) return;
      const style = leafStyle(spring.at, faceWidths.current[i] ?? 0, i % 2 === 1);
      if (style === null) {
        leaf.style.width = "";
        leaf.style.paddingLeft = "";
        face.style.transform = "";
        face.style.opacity = "";
        leaf.style.setProperty("--crease", "0");
        return;
      }
      leaf.style.width = `${style.width}px`;
      leaf.style.paddingLeft = `${style.padding}px`;
      face.style.transform = `perspective(520px) rotateY(${style.turn}rad)`;
      face.style.opacity = String(style.opacity);
      leaf.style.setProperty("--crease", style.crease);
    });
  };

  const run = () => {
    if (handle.current !== 0) return;
    const frame = (now: number) => {
      const dt = last.current === null ? 0 : Math.min(0.034, Math.max(0, (now - last.current) / 1000));
      last.current = now;
      let moving = false;
      for (const spring of springs) moving = stepFoldSpring(spring, now, dt) || moving;
      apply();
      if (moving) handle.current = requestAnimationFrame(frame);
      else {
        handle.current = 0;
        last.current = null;
      }
    };
    handle.current = requestAnimationFrame(frame);
  };
  useEffect(() => () => cancelAnimationFrame(handle.current), []);

  const goal = shownFolded ? (hover ? 0.88 : 1) : hover ? 0.07 : 0;
  const previous = useRef({ goal, shownFolded });
  useLayoutEffect(() => {
    const before = previous.current;
    previous.current = { goal, shownFolded };
    if (!motion || jumping.current) {
      springs.forEach((spring) => jumpSpring(spring, goal));
      apply();
      return;
    }
    if (before.goal === goal) return;
    const now = performance.now();
    const delays = leafDelays(springs.length, goal > before.goal, before.shownFolded !== shownFolded);
    springs.forEach((spring, i) => queueGoal(spring, goal, now + (delays[i] ?? 0)));
    run();
  }, [goal, shownFolded, motion]);

  // Crowding: what the row needs open against its parent's width.
  useEffect(() => {
    const parent = group.current?.parentElement;
    if (!parent || typeof ResizeObserver === "undefined") return;
    let settle = 0;
    const measure = () => {
      faceWidths.current = faceRefs.current.map((face) => face?.offsetWidth ?? 0);
      const width = parent.clientWidth;
      if (width === 0) {
        jumping.current = true;
        return;
      }
      const others = [...parent.children].filter((child) => child !== group.current).map((child) => (child as HTMLElement).offsetWidth);
      const gap = parseFloat(getComputedStyle(parent).columnGap) || 0;
      setCrowded(foldCrowded(width, tab.current?.offsetWidth ?? 0, sum.current?.offsetWidth ?? 0, faceWidths.current, others, gap));
      if (jumping.current) {
        cancelAnimationFrame(settle);
        settle = requestAnimationFrame(() => (settle = requestAnimationFrame(() => (jumping.current = false))));
      }
      apply();
    };
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    for (const child of parent.children) observer.observe(child);
    for (const face of faceRefs.current) if (face) observer.observe(face);
    measure();
    return () => {
      observer.disconnect();
      cancelAnimationFrame(settle);
    };
  }, []);

  const toggle = () => {
    setHover(false);
    if (crowded) {
      setPeek((on) => !on);
      return;
    }
    const next = !folded;
    setFolded(next);
    try {
      localStorage.setItem(storageKey, next ? "1" : "0");
    } catch {
      // The choice then lasts only for this page.
    }
  };

  return (
    <div ref={group} className="fold" role="group" aria-label={label} data-folded={shownFolded ? "" : undefined}>
      <button
        ref={tab}
        type="button"
        className="fold-tab"
        aria-expanded={!shownFolded}
        {...tipProps(shownFolded ? openLabel : closeLabel, { words: "name" })}
        onClick={toggle}
        onPointerEnter={(event) => event.pointerType === "mouse" && setHover(true)}
        onPointerLeave={() => setHover(false)}
      >
        <Bars />
        <span ref={sum} className="fold-sum" aria-hidden={shownFolded ? undefined : true}>
          {summary}
        </span>
      </button>
      <div className="fold-leaves" inert={shownFolded}>
        {leaves.map((leaf, i) => (
          <div
            key={leaf.key}
            ref={(element) => {
              leafRefs.current[i] = element;
            }}
            className="fold-leaf"
            data-hinge={i % 2 === 0 ? "left" : "right"}
          >
            <div
              ref={(element) => {
                faceRefs.current[i] = element;
              }}
              className="fold-face"
            >
              {leaf.node}
            </div>
            <span className="fold-crease" />
          </div>
        ))}
      </div>
    </div>
  );
}
