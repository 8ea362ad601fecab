const UNFOCUSED_GAP = 1000 / 12;
const LOW_SPEC_GAP = 32;

export interface FramePacer {
  /** The least time in ms between two frames that a renderer may draw. */
  gap(wanted: number): number;
  readonly away: boolean;
  readonly lowSpec: boolean;
  setLowSpec(on: boolean): void;
  listen(listener: () => void): () => void;
}

/**
 * Slows the page's renderers while the window is in the background or low-spec mode is on, and
 * marks the document "data-away" so the style sheet pauses its animations.
 */
export function createFramePacer(scope: Window): FramePacer {
  const root = scope.document.documentElement;
  const listeners = new Set<() => void>();
  let focused = scope.document.hasFocus();
  let lowSpec = false;
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const setFocused = (next: boolean) => {
    if (next === focused) return;
    focused = next;
    root.toggleAttribute("data-away", !focused);
    notify();
  };
  root.toggleAttribute("data-away", !focused);
  scope.addEventListener("focus", () => setFocused(true));
  scope.addEventListener("blur", () => setFocused(false));

  return {
    gap: (wanted) => Math.max(wanted, focused ? 0 : UNFOCUSED_GAP, lowSpec ? LOW_SPEC_GAP : 0),
    get away() {
      return !focused;
    },
    get lowSpec() {
      return lowSpec;
    },
    setLowSpec(on) {
      if (on === lowSpec) return;
      lowSpec = on;
      root.toggleAttribute("data-lowspec", on);
      notify();
    },
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

let shared: FramePacer | null = null;

/** The page's one pacer, made on first use. */
export const framePacer: FramePacer = {
  gap: (wanted) => pacer().gap(wanted),
  get away() {
    return pacer().away;
  },
  get lowSpec() {
    return pacer().lowSpec;
  },
  setLowSpec: (on) => pacer().setLowSpec(on),
  listen: (listener) => pacer().listen(listener),
};

/** The name some pages use for the same object. */
export const framePacing = framePacer;

function pacer(): FramePacer {
  shared ??= createFramePacer(window);
  return shared;
}
