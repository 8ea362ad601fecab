// The figure's renderer comes in its own chunk, fetched only when a figure is first made.
import { webgl2Available } from "../../../widgets/webgl";
import type { FigureOptions, PlayerFigure } from "./types";

export async function loadPlayerFigure(canvas: HTMLCanvasElement, options: FigureOptions): Promise<PlayerFigure> {
  // Without WebGL 2 there is no figure; the renderer is not even fetched.
  if (!webgl2Available()) throw new Error("no WebGL 2");
  const { createPlayerFigure } = await import("./renderer");
  return createPlayerFigure(canvas, options);
}
