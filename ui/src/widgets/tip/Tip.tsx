import { useEffect, useRef } from "react";
import { TIP_DELAY_MS, tipPlace, type TipSide } from "./logic";

/**
 * The tips of the controls marked with `data-tip` (see `tipProps`), mounted once at the page root.
 * A tip shows when a mouse has rested on its control for a moment, beside the control; it goes when
 * the pointer leaves, on a press or a key, and does not come back over what a press opened until
 * the pointer has left the control. A control whose menu is unfolded under it (`aria-expanded`)
 * shows none; a tip after a control's end (a sidebar group's title) lies beside what unfolded.
 */
export function TipLayer() {
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const tip = layer.current;
    if (!tip) return;
    let control: HTMLElement | null = null;
    let pressed: HTMLElement | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let pointer = { x: 0, y: 0 };
    // A tip under a control whose menu unfolded would lie over the menu.
    const covers = (element: HTMLElement) => element.getAttribute("aria-expanded") === "true" && element.dataset.tipSide !== "end";
    // The shown tip follows its control's words, and goes with them or when the control unfolds.
    const watch = new MutationObserver(() => {
      const text = control?.dataset.tip;
      if (!control || !text || covers(control)) hide();
      else place(control, text);
    });

    const hide = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      watch.disconnect();
      tip.hidden = true;
    };
    const show = () => {
      timer = null;
      const text = control?.dataset.tip;
      // Only for what the pointer is still on: a layer that opened over the control meanwhile wins.
      const under = document.elementFromPoint(pointer.x, pointer.y);
      if (!control || !text || !control.isConnected || !control.contains(under) || covers(control)) return;
      place(control, text);
      watch.observe(control, { attributes: true, attributeFilter: ["data-tip", "aria-expanded"] });
    };
    const place = (beside: HTMLElement, text: string) => {
      tip.textContent = text;
      tip.hidden = false;
      // Measured at the window's corner: near the right edge its width would shrink to what is left.
      tip.style.left = "0px";
      tip.style.top = "0px";
      const side: TipSide = beside.dataset.tipSide === "end" ? "end" : "below";
      const at = tipPlace(beside.getBoundingClientRect(), tip.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }, side);
      tip.style.left = `${at.left}px`;
      tip.style.top = `${at.top}px`;
      // WebKit painting without compositing (no graphics card) now and then leaves a change made
      // from a timer off the screen until the next input; a second change a frame later is painted.
      tip.style.opacity = "";
      requestAnimationFrame(() => {
        if (!tip.hidden) tip.style.opacity = "0.999";
      });
    };
    const leave = () => {
      hide();
      if (pressed === control) pressed = null;
      control = null;
    };

    const onOver = (event: PointerEvent) => {
      pointer = { x: event.clientX, y: event.clientY };
      const target = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-tip]") : null;
      if (target === control) return;
      leave();
      if (target === null || event.pointerType !== "mouse") return;
      control = target;
      if (pressed !== target) timer = setTimeout(show, TIP_DELAY_MS);
    };
    const onMove = (event: PointerEvent) => {
      pointer = { x: event.clientX, y: event.clientY };
    };
    const onOut = (event: PointerEvent) => {
      const next = event.relatedTarget;
      if (control !== null && !(next instanceof Node && control.contains(next))) leave();
    };
    const onPress = () => {
      hide();
      pressed = control;
    };

    const listening = new AbortController();
    const options = { capture: true, passive: true, signal: listening.signal };
    document.addEventListener("pointerover", onOver, options);
    document.addEventListener("pointermove", onMove, options);
    document.addEventListener("pointerout", onOut, options);
    document.addEventListener("pointerdown", onPress, options);
    document.addEventListener("keydown", hide, options);
    document.addEventListener("wheel", hide, options);
    window.addEventListener("blur", hide, { signal: listening.signal });
    return () => {
      hide();
      listening.abort();
    };
  }, []);

  return <div ref={layer} className="tip" role="tooltip" aria-hidden="true" hidden />;
}
