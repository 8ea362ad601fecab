import { useLayoutEffect, useRef } from "react";
import { TOASTS_ABOVE } from "../state/logic";
import { useApp } from "../state/provider";
import { Glyph } from "../widgets/glyph/Glyph";

/** Above a page's foot: the height of a tip of one line over its controls, and a gap of the toasts' own. */
const TIP_ROOM = 44;

/** The element's top in the ancestor's layout, before any transform (a page's entrance, a sheet's zoom). */
function topWithin(element: HTMLElement, ancestor: HTMLElement): number {
  let top = 0;
  for (let at: HTMLElement | null = element; at !== null && at !== ancestor; at = at.offsetParent as HTMLElement | null) top += at.offsetTop;
  return top;
}

export function Toasts() {
  const { toasts, shownPage } = useApp();
  const layer = useRef<HTMLDivElement>(null);
  const showing = toasts.length > 0;

  // The toasts stand in the stage's corner, or above the shown page's foot when it keeps one clear.
  useLayoutEffect(() => {
    const element = layer.current;
    const stage = element?.parentElement;
    if (!element || !stage || !showing) return;
    const foot = stage.querySelector<HTMLElement>(`.view[data-v="${CSS.escape(shownPage)}"] [${TOASTS_ABOVE}]`);
    const place = () => {
      const kept = foot !== null && foot.offsetParent !== null;
      element.style.bottom = kept ? `${stage.clientHeight - topWithin(foot, stage) + TIP_ROOM}px` : "";
    };
    place();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(place);
    observer.observe(stage);
    if (foot !== null) observer.observe(foot);
    return () => observer.disconnect();
  }, [showing, shownPage]);

  return (
    <div ref={layer} className="toasts" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast ${toast.kind}`}>
          <Glyph name={toast.kind === "error" ? "warning" : "check"} />
          <span>{toast.text}</span>
        </div>
      ))}
    </div>
  );
}
