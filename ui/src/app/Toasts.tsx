import { useLayoutEffect, useRef } from "react";
import { useApp } from "../state/provider";
import { Glyph } from "../widgets/glyph/Glyph";
import { TOAST_GAP, TOAST_MARGIN, toastSpot, type Edges } from "./toastPlace";

/** What a player can use on the page, and so what toasts must not lie over. */
const CONTROLS =
  'button, a[href], input, select, textarea, summary, [contenteditable="true"], [role="slider"], [role="switch"], [role="tab"], [tabindex]:not([tabindex="-1"])';

function usable(control: HTMLElement): boolean {
  return !(control as HTMLButtonElement).disabled && control.closest("[inert], .toasts, .tip") === null && control.checkVisibility();
}

export function Toasts() {
  const { toasts, shownPage, sheet } = useApp();
  const layer = useRef<HTMLDivElement>(null);
  const showing = toasts.length > 0;

  // The toasts stand in the stage's corner, or the nearest place to it where they lie over no
  // control. A page that scrolls, whose controls pass under any place, gives up its foot to them.
  useLayoutEffect(() => {
    const element = layer.current;
    const stage = element?.parentElement;
    if (!element || !stage || !showing) return;
    let yielded: HTMLElement | null = null;
    let waiting = false;
    const place = () => {
      const view = stage.querySelector<HTMLElement>("#app > .view:not([hidden])");
      const band = yielded === view && view !== null ? Number.parseFloat(view.style.bottom) || 0 : 0;
      const scrolls = view !== null && view.scrollHeight > view.clientHeight + band;
      const box = stage.getBoundingClientRect();
      const scale = box.width / stage.offsetWidth || 1;
      const size = { width: stage.offsetWidth, height: stage.offsetHeight };
      // A control on a pane of glass (the launch dock, a block of rows) keeps the whole pane clear:
      // a toast over its edge would hide what the pane says beside the control.
      const held = new Set<Element>();
      for (const control of stage.querySelectorAll<HTMLElement>(CONTROLS)) {
        if ((scrolls && view.contains(control)) || !usable(control)) continue;
        held.add(control.closest(".glass, .sheet") ?? control);
      }
      const controls: Edges[] = [];
      for (const part of held) {
        const rect = part.getBoundingClientRect();
        if (rect.width === 0 || rect.height === 0) continue;
        controls.push({
          left: (rect.left - box.left) / scale,
          top: (rect.top - box.top) / scale,
          right: (rect.right - box.left) / scale,
          bottom: (rect.bottom - box.top) / scale,
        });
      }
      const stack = { width: element.offsetWidth, height: element.offsetHeight };
      const spot = toastSpot(stack, size, controls) ?? { right: size.width - TOAST_MARGIN, bottom: size.height - TOAST_MARGIN };
      element.style.right = `${size.width - spot.right}px`;
      element.style.bottom = `${size.height - spot.bottom}px`;
      if (yielded !== null && yielded !== view) yielded.style.bottom = "";
      yielded = scrolls ? view : null;
      if (yielded !== null) yielded.style.bottom = `${size.height - (spot.bottom - stack.height) + TOAST_GAP}px`;
      // A page still coming in moves its controls: they are measured again where they come to rest.
      const moving = view?.getAnimations({ subtree: true }).filter((animation) => animation.playState === "running") ?? [];
      if (moving.length > 0 && !waiting) {
        waiting = true;
        void Promise.all(moving.map((animation) => animation.finished.catch(() => undefined))).then(() => {
          waiting = false;
          if (element.isConnected) place();
        });
      }
    };
    place();
    let frame = 0;
    const soon = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        place();
      });
    };
    // What scrolls under the toasts, other than a page that has given up its foot, may move a control there.
    const scrolled = (event: Event) => {
      if (event.target !== yielded) soon();
    };
    stage.addEventListener("scroll", scrolled, { capture: true, passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
    observer?.observe(stage);
    observer?.observe(element);
    // So may a control that comes, goes or changes (a list that arrives late).
    const changes = new MutationObserver(soon);
    changes.observe(stage, { subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "disabled", "inert"] });
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      changes.disconnect();
      stage.removeEventListener("scroll", scrolled, { capture: true });
      if (yielded !== null) yielded.style.bottom = "";
      element.style.right = "";
      element.style.bottom = "";
    };
  }, [showing, toasts, shownPage, sheet]);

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
