// The player figure registers itself here while it is on the stage, so the state can play its
// cape celebration without knowing the stage.

export interface PlayerFigureHandle {
  celebrateCape(): void;
  /** Wears the cape away by an amount from 0 to 0.85 while its delete button is held. */
  erodeCape?(amount: number): void;
  breakCape?(): void;
}

let figure: PlayerFigureHandle | null = null;

/** Returns a function that unregisters the figure again. */
export function registerPlayerFigure(handle: PlayerFigureHandle): () => void {
  figure = handle;
  return () => {
    if (figure === handle) figure = null;
  };
}

export function celebrateCape(): void {
  figure?.celebrateCape();
}

export function erodeCape(amount: number): void {
  figure?.erodeCape?.(amount);
}

export function breakCape(): void {
  figure?.breakCape?.();
}
