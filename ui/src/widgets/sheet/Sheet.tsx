import { createContext, useContext, useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { Glyph } from "../glyph/Glyph";
import { animate, useMotion } from "../motion/motion";
import { springEasing } from "../motion/spring";
import { tipProps } from "../tip/logic";
import { SHEET_ENTER_FROM, SHEET_LEAVE_MS, SHEET_LEAVE_TO, sheetStep } from "./logic";
import { holdFocus, releaseFocus } from "./modal";

/** What every sheet reads of the page's state: the open sheet's id and the close operation. */
export interface SheetHost {
  open: string | null;
  close(): void;
  closeLabel: string;
}

export const SheetHostContext = createContext<SheetHost>({ open: null, close: () => {}, closeLabel: "Close" });

export interface SheetProps {
  name: string;
  width: number;
  title: ReactNode;
  closable?: boolean;
  /** Runs each time the sheet has been hidden. */
  onClosed?(): void;
  children?: ReactNode;
}

/**
 * The frame of every sheet; hidden, not unmounted, while closed, so its content keeps its state.
 * While open it holds the keyboard's focus (see modal.ts).
 */
export function Sheet({ name, width, title, closable = true, onClosed, children }: SheetProps) {
  const host = useContext(SheetHostContext);
  const motion = useMotion();
  const section = useRef<HTMLElement>(null);
  const running = useRef<Animation | null>(null);
  const wasOpen = useRef(false);
  const closed = useRef(onClosed);
  closed.current = onClosed;
  const isOpen = host.open === name;

  useLayoutEffect(() => {
    const element = section.current;
    if (!element) return;
    const step = sheetStep(wasOpen.current, isOpen, host.open !== null, motion);
    wasOpen.current = isOpen;

    // A running animation stops where it stands: that state is where the next one starts.
    const stop = (): Keyframe | null => {
      const animation = running.current;
      if (!animation) return null;
      const style = getComputedStyle(element);
      const from = { opacity: Number(style.opacity), transform: style.transform === "none" ? "none" : style.transform };
      animation.cancel();
      running.current = null;
      return from;
    };
    const hide = () => {
      stop();
      element.hidden = true;
      closed.current?.();
    };

    if (step === "none") {
      if (isOpen) return;
      // Another sheet opening while this one leaves hides it at once.
      if (running.current && host.open !== null) hide();
      else if (!running.current) element.hidden = true;
      return;
    }
    if (step === "hide") {
      releaseFocus(element);
      return hide();
    }
    if (step === "enter") {
      const from = stop() ?? SHEET_ENTER_FROM;
      element.hidden = false;
      holdFocus(element);
      if (!motion) return;
      const [easing, duration] = springEasing(230, 19);
      running.current = animate(element, [from, { opacity: 1, transform: "none" }], { duration, easing });
      if (running.current) running.current.onfinish = () => (running.current = null);
      return;
    }
    releaseFocus(element);
    const from = stop() ?? { opacity: 1, transform: "none" };
    const leaving = animate(element, [from, SHEET_LEAVE_TO], { duration: SHEET_LEAVE_MS, easing: "ease-in-out", fill: "forwards" });
    if (!leaving) return hide();
    running.current = leaving;
    leaving.onfinish = () => {
      if (running.current !== leaving) return;
      running.current = null;
      leaving.cancel();
      element.hidden = true;
      closed.current?.();
    };
  }, [isOpen, host.open, motion]);

  useEffect(() => {
    const element = section.current;
    return () => {
      if (element) releaseFocus(element);
    };
  }, []);

  return (
    <section
      ref={section}
      className="sheet"
      data-m={name}
      style={{ width }}
      role="dialog"
      aria-modal={isOpen || undefined}
      aria-label={typeof title === "string" ? title : undefined}
      tabIndex={-1}
    >
      <header className="sheet-head">
        <h2>{title}</h2>
        {closable && (
          <button type="button" className="sheet-x" {...tipProps(host.closeLabel, { words: "name" })} onClick={host.close}>
            <Glyph name="close" />
          </button>
        )}
      </header>
      {children}
    </section>
  );
}
