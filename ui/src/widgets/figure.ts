// The player figure registers itself here while it is on the stage, so the state can play its
// cape celebration without knowing the stage.

export interface PlayerFigureHandle {
  celebrateCape(): void;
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
