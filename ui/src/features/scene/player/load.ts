// The figure's renderer comes in its own chunk, fetched only when a figure is first made.
import type { FigureOptions, PlayerFigure } from "./types";

export async function loadPlayerFigure(canvas: HTMLCanvasElement, options: FigureOptions): Promise<PlayerFigure> {
  // Without WebGL 2 there is no figure; the renderer is not even fetched.
  if (!webgl2()) throw new Error("no WebGL 2");
  const { createPlayerFigure } = await import("./renderer");
  return createPlayerFigure(canvas, options);
}

let available: boolean | null = null;

/** Whether this page can make a WebGL 2 context; asked once, on a canvas given back at once. */
function webgl2(): boolean {
  if (available !== null) return available;
  if (typeof WebGL2RenderingContext === "undefined") return (available = false);
  const probe = document.createElement("canvas").getContext("webgl2");
  probe?.getExtension("WEBGL_lose_context")?.loseContext();
  return (available = probe !== null);
}
