// Where the toasts stand: in the stage's corner, or the nearest place to it where they lie over no
// control that can be used, with room left for the tips of the controls under them.

export interface Edges {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The toasts' distance from the stage's edges, and the least gap between them and a control. */
export const TOAST_MARGIN = 22;
export const TOAST_GAP = 8;
/** Over a control whose tip shows above it (no room below): a tip of one line and a gap. */
export const TIP_ROOM = 44;

/** How high a tip of one line stands with its gap; below this much room a control's tip shows above it. */
const TIP_BELOW = 6 + 30 + 8;
/** Sideways moves count this much more than upward ones: the toasts leave the corner upward first. */
const SIDEWAYS = 2;

/** The toasts' right edge and bottom edge in the stage, from its top left corner. */
export interface ToastSpot {
  right: number;
  bottom: number;
}

/**
 * The spot nearest the stage's bottom right corner where the toasts (`stack`, their size) cover
 * none of the controls (their edges in the stage) with a gap around each, and keep clear of the
 * space over a control whose tip shows above it. Null when no such spot lies inside the stage.
 */
export function toastSpot(stack: { width: number; height: number }, stage: { width: number; height: number }, controls: readonly Edges[]): ToastSpot | null {
  const above = (control: Edges) => (control.bottom + TIP_BELOW > stage.height ? TIP_ROOM : TOAST_GAP);
  const clear = (spot: ToastSpot) =>
    spot.right - stack.width >= TOAST_MARGIN &&
    spot.bottom - stack.height >= TOAST_MARGIN &&
    controls.every(
      (control) =>
        control.left - TOAST_GAP >= spot.right ||
        control.right + TOAST_GAP <= spot.right - stack.width ||
        control.top - above(control) >= spot.bottom ||
        control.bottom + TOAST_GAP <= spot.bottom - stack.height,
    );
  const corner = { right: stage.width - TOAST_MARGIN, bottom: stage.height - TOAST_MARGIN };
  // Right edges: the corner's, and just before each control that would lie under the toasts there;
  // bottom edges: the corner's, and above each control.
  const rights = [corner.right, ...controls.filter((control) => control.right + TOAST_GAP > corner.right - stack.width).map((control) => control.left - TOAST_GAP)];
  const bottoms = [corner.bottom, ...controls.map((control) => control.top - above(control))];
  let best: ToastSpot | null = null;
  let distance = Infinity;
  for (const right of rights) {
    if (right > corner.right) continue;
    for (const bottom of bottoms) {
      if (bottom > corner.bottom) continue;
      const far = (corner.right - right) * SIDEWAYS + (corner.bottom - bottom);
      if (far < distance && clear({ right, bottom })) {
        best = { right, bottom };
        distance = far;
      }
    }
  }
  return best;
}
