import { useEffect, useId, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { animate, prefersReducedMotion } from "../motion/motion";
import { tipProps } from "../tip/logic";
import {
  COMPLETE_TIMER_EXTRA_MS,
  SHAKE_FRAMES,
  canComplete,
  holdingProgress,
  isPointerAway,
  returningProgress,
  shouldShake,
  type Box,
  type HoldPhase,
} from "./logic";

export interface HoldButtonProps {
  id?: string;
  className?: string;
  label: string;
  /** A tip of the page's own, for a button that shows no words. */
  tip?: string;
  icon?: ReactNode;
  content?: ReactNode;
  doneLabel?: ReactNode;
  hint?: string;
  holdMs?: number;
  disabled?: boolean;
  /** Marks of the page's own, such as the row the button takes away (`rowFor`). */
  data?: Record<`data-${string}`, string>;
  /** Resolving to true keeps the button done (its row is about to go); anything else returns it to idle. */
  onHeld(): Promise<unknown> | unknown;
  onProgress?(progress: number): void;
  onArmed?(armed: boolean): void;
}

interface Hold {
  startedAt: number;
  byKeyboard: boolean;
  box: Box;
  pointerId: number | null;
}

/** A button that acts only after being held down: the page's removals use it. */
export function HoldButton(props: HoldButtonProps) {
  const { id, className, label, tip, icon, content, doneLabel, hint, holdMs = 1400, disabled = false } = props;
  const hintId = useId();
  const button = useRef<HTMLButtonElement>(null);
  const [phase, setPhaseState] = useState<HoldPhase>("idle");
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);

  // Timing lives in refs: the frame loop and the timer must see changes at once, not after a render.
  const live = useRef({
    phase: "idle" as HoldPhase,
    progress: 0,
    hold: null as Hold | null,
    frame: 0,
    timer: 0 as ReturnType<typeof setTimeout> | 0,
    mounted: true,
  });
  const callbacks = useRef(props);
  callbacks.current = props;

  const setPhase = (next: HoldPhase) => {
    live.current.phase = next;
    setPhaseState(next);
  };

  const show = (progress: number) => {
    live.current.progress = progress;
    button.current?.style.setProperty("--hb-p", progress.toFixed(4));
    callbacks.current.onProgress?.(progress);
  };

  const stopClock = () => {
    const state = live.current;
    cancelAnimationFrame(state.frame);
    if (state.timer) clearTimeout(state.timer);
    state.frame = 0;
    state.timer = 0;
  };

  const returnToZero = () => {
    const from = live.current.progress;
    const start = performance.now();
    const step = () => {
      const progress = returningProgress(from, performance.now() - start);
      show(progress);
      if (progress > 0) live.current.frame = requestAnimationFrame(step);
    };
    live.current.frame = requestAnimationFrame(step);
  };

  const complete = async () => {
    const state = live.current;
    if (!state.hold || !canComplete(state.phase, state.hold.startedAt, performance.now(), holdMs)) return;
    stopClock();
    state.hold = null;
    show(1);
    setPhase("done");
    let kept = false;
    try {
      kept = (await callbacks.current.onHeld()) === true;
    } catch {
      kept = false;
    }
    if (kept || !live.current.mounted) return;
    setPhase("idle");
    returnToZero();
  };

  const start = (byKeyboard: boolean, pointerId: number | null) => {
    const state = live.current;
    const element = button.current;
    if (disabled || state.phase !== "idle" || !element) return;
    stopClock();
    const rect = element.getBoundingClientRect();
    const startedAt = performance.now();
    state.hold = { startedAt, byKeyboard, pointerId, box: rect };
    setPhase("holding");
    const from = state.progress;
    const step = () => {
      const progress = holdingProgress(from, performance.now() - startedAt, holdMs);
      show(progress);
      if (progress >= 1) void complete();
      else state.frame = requestAnimationFrame(step);
    };
    state.frame = requestAnimationFrame(step);
    state.timer = setTimeout(() => void complete(), holdMs + COMPLETE_TIMER_EXTRA_MS);
  };

  /** Ends a hold; a quick release (not a cancel) shakes the button. */
  const release = (shake: boolean) => {
    const state = live.current;
    if (state.phase !== "holding" || !state.hold) return;
    const heldMs = performance.now() - state.hold.startedAt;
    stopClock();
    state.hold = null;
    setPhase("idle");
    returnToZero();
    if (shake && button.current && shouldShake(heldMs, prefersReducedMotion())) {
      animate(button.current, SHAKE_FRAMES, { duration: 320, easing: "ease-out" });
    }
  };

  // Leaving the window, hiding the page or Escape cancel a hold; Escape goes no further.
  useEffect(() => {
    if (phase !== "holding") return;
    const cancel = () => release(false);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopImmediatePropagation();
      event.preventDefault();
      cancel();
    };
    const onVisibility = () => {
      if (document.hidden) cancel();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", cancel);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", cancel);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  });

  const armed = hovered || focused || phase !== "idle";
  useEffect(() => {
    callbacks.current.onArmed?.(armed);
  }, [armed]);

  useEffect(() => {
    const element = button.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      element.style.setProperty("--hb-w", `${element.offsetWidth}px`);
      element.style.setProperty("--hb-h", `${element.offsetHeight}px`);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const state = live.current;
    state.mounted = true;
    return () => {
      state.mounted = false;
      stopClock();
      if (state.phase !== "done") callbacks.current.onProgress?.(0);
      callbacks.current.onArmed?.(false);
    };
    // Runs once: stopClock reads only refs.
  }, []);

  const style = { "--hb-cycles": (holdMs / 1100).toFixed(4), "--hb-hold": `${holdMs}ms` } as CSSProperties;

  return (
    <button
      ref={button}
      id={id}
      type="button"
      className={className ? `hold ${className}` : "hold"}
      {...props.data}
      data-phase={phase}
      aria-label={label}
      aria-describedby={hint ? hintId : undefined}
      {...tipProps(tip, { words: tip === label ? "repeat" : "describe" })}
      disabled={disabled}
      style={style}
      onContextMenu={(event) => event.preventDefault()}
      onPointerDown={(event) => {
        if (event.button !== 0 || !event.isPrimary || live.current.hold) return;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        start(false, event.pointerId);
      }}
      onPointerMove={(event) => {
        const hold = live.current.hold;
        if (hold && !hold.byKeyboard && isPointerAway(hold.box, event.clientX, event.clientY)) release(false);
      }}
      onPointerUp={(event) => {
        const hold = live.current.hold;
        if (hold && !hold.byKeyboard && hold.pointerId === event.pointerId) release(true);
      }}
      onPointerCancel={() => release(false)}
      onLostPointerCapture={() => {
        if (!live.current.hold?.byKeyboard) release(false);
      }}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => {
        setHovered(false);
        if (!live.current.hold?.byKeyboard) release(false);
      }}
      onKeyDown={(event) => {
        if ((event.key !== " " && event.key !== "Enter") || event.repeat) return;
        event.preventDefault();
        start(true, null);
      }}
      onKeyUp={(event) => {
        if ((event.key === " " || event.key === "Enter") && live.current.hold?.byKeyboard) release(true);
      }}
      onFocus={() => setFocused(true)}
      onBlur={() => {
        setFocused(false);
        if (live.current.hold?.byKeyboard) release(false);
      }}
    >
      <span className="hold-clip" aria-hidden="true">
        <span className="hold-fill" />
        <span className="hold-crest" />
      </span>
      <span className="hold-face">
        <span className="hold-idle">
          {icon}
          {content ?? label}
        </span>
        <span className="hold-done">{doneLabel}</span>
      </span>
      {hint && (
        <span id={hintId} className="hold-hint">
          {hint}
        </span>
      )}
    </button>
  );
}
