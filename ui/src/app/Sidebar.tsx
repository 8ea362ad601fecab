import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { Slot, useApp } from "../state/provider";
import { FOOT_LINKS, versionLabel } from "../state/nav";
import { PICTURES } from "../widgets/assets/assets";
import { Glyph } from "../widgets/glyph/Glyph";
import { animate, useMotion } from "../widgets/motion/motion";
import { tipProps } from "../widgets/tip/logic";
import { FoldGroup } from "./FoldGroup";
import { gooParticles, nearness, pillTransform, readFolded, stepPill, tileColours, writeFolded, type Box, type Pill } from "./logic";
import { NavItemButton } from "./NavItemButton";

const GOO_EASING = "cubic-bezier(.2,.8,.3,1)";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The sidebar's layout scale: its drawn width over its laid-out width. */
function scaleOf(element: HTMLElement): number {
  return element.offsetWidth > 0 ? element.getBoundingClientRect().width / element.offsetWidth : 1;
}

/** An element's box relative to the sidebar, in the sidebar's own pixels. */
function boxIn(side: HTMLElement, element: Element): Box {
  const scale = scaleOf(side);
  const outer = side.getBoundingClientRect();
  const inner = element.getBoundingClientRect();
  return {
    left: (inner.left - outer.left) / scale,
    top: (inner.top - outer.top) / scale,
    width: inner.width / scale,
    height: inner.height / scale,
  };
}

/** A blob and drops in the current item's colours that burst and melt through the goo filter. */
function gooBurst(side: HTMLElement, layer: HTMLElement, item: HTMLElement, background: string): void {
  const box = boxIn(side, item);
  const colours = tileColours(background);
  const pieces: HTMLElement[] = [];
  const add = (piece: HTMLElement, keyframes: Keyframe[], options: KeyframeAnimationOptions) => {
    layer.append(piece);
    pieces.push(piece);
    const animation = animate(piece, keyframes, { ...options, easing: GOO_EASING, fill: "both" });
    const remove = () => {
      piece.remove();
      if (layer.childElementCount === 0) layer.classList.remove("on");
    };
    if (animation) animation.onfinish = remove;
    else remove();
  };
  layer.classList.add("on");
  const blob = document.createElement("i");
  Object.assign(blob.style, {
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    borderRadius: "14px",
    background: colours[0] ?? "",
  });
  add(
    blob,
    [
      { transform: "scale(.86, .7)", opacity: 1 },
      { transform: "scale(1.03, 1.12)", opacity: 1, offset: 0.35 },
      { transform: "scale(.97)", opacity: 0 },
    ],
    { duration: 640 },
  );
  for (const drop of gooParticles(box, side.offsetWidth, colours)) {
    const piece = document.createElement("i");
    Object.assign(piece.style, {
      left: `${drop.x - drop.size / 2}px`,
      top: `${drop.y - drop.size / 2}px`,
      width: `${drop.size}px`,
      height: `${drop.size}px`,
      borderRadius: "50%",
      background: drop.colour,
    });
    add(
      piece,
      [
        { transform: "translate(0, 0) scale(.4)" },
        { transform: `translate(${drop.dx}px, ${drop.dy}px) scale(1)`, offset: 0.4 },
        { transform: `translate(${0.3 * drop.dx}px, ${0.3 * drop.dy}px) scale(0)` },
      ],
      { duration: drop.duration, delay: drop.delay },
    );
  }
}

export function Sidebar() {
  const app = useApp();
  const { t, page, accountsOpen, studio } = app;
  const motion = useMotion();
  const side = useRef<HTMLElement>(null);
  const pillElement = useRef<HTMLDivElement>(null);
  const goo = useRef<HTMLDivElement>(null);
  const [folded, setFolded] = useState(() => readFolded(storage()));
  const pill = useRef<Pill | null>(null);
  const pillFrame = useRef(0);
  const firstPage = useRef(true);

  /**
   * Sets the pill's goal to the current item: "slide" springs there (with motion on); "follow" keeps
   * a running slide going to the new goal and otherwise goes there at once, as the rows it follows
   * moved at once.
   */
  const placePill = useCallback(
    (how: "slide" | "follow") => {
      const element = side.current;
      const item = element?.querySelector<HTMLElement>(`.item[data-go="${page}"]`);
      const drawn = pillElement.current;
      if (!element || !item || !drawn) return;
      const goal = boxIn(element, item).top;
      const current = pill.current;
      const sliding = pillFrame.current !== 0;
      if (current === null || !motion || (how === "follow" && !sliding)) {
        cancelAnimationFrame(pillFrame.current);
        pillFrame.current = 0;
        pill.current = { y: goal, speed: 0, goal };
        drawn.style.transform = pillTransform(pill.current);
        return;
      }
      current.goal = goal;
      if (sliding) return;
      let last: number | null = null;
      const frame = (now: number) => {
        const dt = last === null ? 0 : (now - last) / 1000;
        last = now;
        const moving = stepPill(current, dt);
        drawn.style.transform = pillTransform(current);
        pillFrame.current = moving ? requestAnimationFrame(frame) : 0;
      };
      pillFrame.current = requestAnimationFrame(frame);
    },
    [page, motion],
  );
  const place = useRef(placePill);
  place.current = placePill;

  useLayoutEffect(() => {
    placePill("slide");
    const element = side.current;
    const item = element?.querySelector<HTMLElement>(`.item[data-go="${page}"]`);
    if (firstPage.current) {
      firstPage.current = false;
      return;
    }
    const background = app.layout.groups.flatMap((group) => group.items).find((entry) => entry.page === page)?.tile ?? "";
    if (motion && element && item && goo.current) gooBurst(element, goo.current, item, background);
  }, [page]);

  // The rows also move without a page change: the account card above them grows or shrinks with
  // the language, the account or the fonts arriving, and the window's size lays the sidebar out anew.
  useEffect(() => {
    const element = side.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const follow = () => place.current("follow");
    const observer = new ResizeObserver(follow);
    observer.observe(element);
    for (const part of element.querySelectorAll(":scope > *, .nav > *")) observer.observe(part);
    document.fonts?.addEventListener("loadingdone", follow);
    return () => {
      observer.disconnect();
      document.fonts?.removeEventListener("loadingdone", follow);
    };
  }, []);

  useEffect(() => () => cancelAnimationFrame(pillFrame.current), []);

  const onRowsMoved = useCallback(() => placePill("slide"), [placePill]);

  const toggle = (title: string) => {
    const next = folded.includes(title) ? folded.filter((entry) => entry !== title) : [...folded, title];
    setFolded(next);
    writeFolded(storage(), next);
  };

  const clearNear = () => side.current?.querySelectorAll<HTMLElement>(".item").forEach((item) => item.style.removeProperty("--near"));
  const onPointerMove = (event: PointerEvent) => {
    const element = side.current;
    if (!motion || !element) return;
    if (accountsOpen) {
      clearNear();
      return;
    }
    const scale = scaleOf(element);
    element.querySelectorAll<HTMLElement>(".item").forEach((item) => {
      const box = item.getBoundingClientRect();
      item.style.setProperty("--near", nearness(event.clientY, box.top + box.height / 2, scale));
    });
  };

  return (
    <aside ref={side} className="side" onPointerMove={onPointerMove} onPointerLeave={clearNear}>
      <div className="brand">
        <img src={PICTURES.logoMark} alt="" draggable={false} />
        <h1 className="shiny">Zorv Launcher</h1>
        {app.launcherBuildChannel === "beta" && <span className="tag">Beta</span>}
      </div>

      <div className="acc-slot" inert={studio}>
        <Slot name="sidebar.account" />
      </div>

      <nav className="nav" aria-label="Zorv Launcher">
        {app.layout.groups.map((group, index) =>
          group.title === null ? (
            <div key={index} className="group">
              {group.items.map((item) => (
                <NavItemButton key={item.page} item={item} />
              ))}
            </div>
          ) : (
            <FoldGroup
              key={group.title}
              group={{ ...group, title: group.title }}
              folded={folded.includes(group.title)}
              onToggle={() => toggle(group.title as string)}
              onRowsMoved={onRowsMoved}
            />
          ),
        )}
      </nav>

      <footer className="foot">
        <span className="foot-version">v{versionLabel(app.version, app.launcherBuildChannel)}</span>
        {FOOT_LINKS.map((link) => (
          <button
            key={link.label}
            type="button"
            className="foot-link"
            {...tipProps(t(link.label), { words: "name" })}
            onClick={() => void app.openUrl(link.url)}
          >
            <Glyph name={link.glyph} />
          </button>
        ))}
      </footer>

      <div ref={pillElement} id="pill" className="pill" aria-hidden="true" />
      <div ref={goo} className="goo" aria-hidden="true" />
      <Slot name="sidebar.studio" />
    </aside>
  );
}
