import { createContext, useContext, useLayoutEffect, useRef, type ReactNode } from "react";
import { animate, useMotion } from "../motion/motion";
import { focusHome } from "../sheet/modal";
import { focusLost } from "../sheet/mode";
import { useFocusInPlace } from "../sheet/rows";
import { springEasing } from "../motion/spring";
import { rowDelay, stagedDelay } from "./logic";

/** The page currently displayed; without a provider every view counts as shown. */
export const ShownPageContext = createContext<string | undefined>(undefined);

/** Whether the view around a component is shown; true outside any view. */
export const ViewShownContext = createContext(true);

export function useViewShown(): boolean {
  return useContext(ViewShownContext);
}

function hasBackdrop(element: Element): boolean {
  const style = getComputedStyle(element);
  const filter = style.backdropFilter || style.getPropertyValue("-webkit-backdrop-filter");
  return element.classList.contains("glass") || (filter !== "" && filter !== "none");
}

function playEntrance(view: HTMLElement): Animation[] {
  const [soft, softMs] = springEasing(150, 21);
  const running: Animation[] = [];
  view.querySelectorAll(".st").forEach((element, i) => {
    const blur = !hasBackdrop(element);
    const from: Keyframe = { opacity: 0, transform: "translateY(16px) scale(.985)", ...(blur && { filter: "blur(10px)" }) };
    const to: Keyframe = { opacity: 1, transform: "none", ...(blur && { filter: "blur(0)" }) };
    const animation = animate(element, [from, to], { duration: softMs, easing: soft, delay: stagedDelay(i), fill: "backwards" });
    if (animation) running.push(animation);
  });
  view.querySelectorAll(".block > .row, .themes > .th").forEach((element, j) => {
    const animation = animate(
      element,
      [
        { opacity: 0, transform: "translateY(14px) scale(.97)" },
        { opacity: 1, transform: "none" },
      ],
      { duration: 520, easing: "cubic-bezier(.2, 1.3, .4, 1)", delay: rowDelay(j), fill: "backwards" },
    );
    if (animation) running.push(animation);
  });
  return running;
}

/** The container of one page: hidden unless its page is shown, with an entrance each time it appears. */
export function View({ name, children }: { name: string; children?: ReactNode }) {
  const shownPage = useContext(ShownPageContext);
  const shown = shownPage === undefined || shownPage === name;
  const motion = useMotion();
  const element = useRef<HTMLDivElement>(null);
  const first = useRef(true);
  // Every page keeps the focus in place when the control that had it goes.
  useFocusInPlace();

  // A control that shows another page (a feature's card, a link in the text) hides itself with its
  // page: the focus goes to the shown page's row, unless a sheet opening with it has taken it.
  const wasShown = useRef(shown);
  useLayoutEffect(() => {
    const view = element.current;
    const hiding = wasShown.current && !shown;
    wasShown.current = shown;
    if (!hiding || view === null || !view.contains(document.activeElement)) return;
    queueMicrotask(() => {
      if (focusLost()) focusHome();
    });
  }, [shown]);

  useLayoutEffect(() => {
    const isFirst = first.current;
    first.current = false;
    const view = element.current;
    if (!shown || isFirst || !motion || !view) return;
    const running = playEntrance(view);
    return () => running.forEach((animation) => animation.cancel());
  }, [shown, motion]);

  return (
    <div ref={element} className="view" data-v={name} hidden={!shown}>
      <ViewShownContext value={shown}>{children}</ViewShownContext>
    </div>
  );
}
