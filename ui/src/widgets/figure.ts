// The player figures register themselves here while they are on the page, so the state can play its
// cape celebration without knowing the stage. The home stage's figure and the wardrobe's may both be
// alive; calls go to the newest one that is shown, whichever finished loading first.

export interface PlayerFigureHandle {
  celebrateCape(): void;
  /** Wears the cape away by an amount from 0 to 0.85 while its delete button is held. */
  erodeCape?(amount: number): void;
  breakCape?(): void;
  /** Whether the figure is on screen now; one without this counts as shown. */
  shown?(): boolean;
}

let figures: PlayerFigureHandle[] = [];

/** Returns a function that unregisters the figure again. */
export function registerPlayerFigure(handle: PlayerFigureHandle): () => void {
  figures = [...figures.filter((figure) => figure !== handle), handle];
  return () => {
    figures = figures.filter((figure) => figure !== handle);
  };
}

function current(): PlayerFigureHandle | null {
  for (let i = figures.length - 1; i >= 0; i--) if (figures[i]!.shown?.() ?? true) return figures[i]!;
  return figures.at(-1) ?? null;
}

export function celebrateCape(): void {
  current()?.celebrateCape();
}

export function erodeCape(amount: number): void {
  current()?.erodeCape?.(amount);
}

export function breakCape(): void {
  current()?.breakCape?.();
}
