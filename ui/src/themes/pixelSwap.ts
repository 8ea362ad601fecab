import { COVER_MS, coverSide, squareRect, swapCells, uncoverSide } from "./pixelSwapLogic";
import { THEME_LOOKS, type ThemeName } from "./themes";

/**
 * The transition into a theme: squares of the theme's glass colour spread from (x, y) until they
 * cover the page, `covered` changes the theme, and the squares withdraw. x and y are client
 * coordinates; null (a keyboard click) spreads from the page root's top-left corner. A second swap
 * does not cancel the first: each owns its canvas until its last square is gone.
 */
export function pixelSwap(name: ThemeName, x: number | null, y: number | null, covered: () => void, scope: Window = window): void {
  const document = scope.document;
  const root = document.getElementById("root") ?? document.body;
  const box = root.getBoundingClientRect();
  const canvas = document.createElement("canvas");
  canvas.className = "fx-pixel-swap";
  canvas.setAttribute("aria-hidden", "true");
  Object.assign(canvas.style, {
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
  });
  const ratio = scope.devicePixelRatio || 1;
  canvas.width = Math.round(box.width * ratio);
  canvas.height = Math.round(box.height * ratio);
  document.body.append(canvas);
  const context = canvas.getContext("2d");

  const originX = x === null ? 0 : x - box.left;
  const originY = y === null ? 0 : y - box.top;
  const { grid, cells } = swapCells(box.width, box.height, originX, originY, THEME_LOOKS[name].glass);
  const start = scope.performance.now();
  let coveredAt: number | null = null;

  const frame = (now: number) => {
    context?.setTransform(ratio, 0, 0, ratio, 0, 0);
    context?.clearRect(0, 0, box.width, box.height);
    if (coveredAt === null && now - start >= COVER_MS) {
      coveredAt = now;
      covered();
    }
    let left = 0;
    for (const cell of cells) {
      const side =
        coveredAt === null ? coverSide(grid.cell, now - start, cell.at) : uncoverSide(grid.cell, now - coveredAt, cell.at);
      if (side <= 0) continue;
      if (coveredAt !== null) left++;
      if (!context) continue;
      context.fillStyle = cell.color;
      context.fillRect(...squareRect(cell, grid.cell, side));
    }
    if (coveredAt !== null && left === 0) {
      canvas.remove();
      return;
    }
    scope.requestAnimationFrame(frame);
  };
  scope.requestAnimationFrame(frame);
}

export interface TintChange {
  /** Whether motion is on; without it the theme changes at once. */
  motion: boolean;
  /** Makes the change; with motion it runs at the moment the screen is covered. */
  apply(): void;
}

/** Picks a theme, through the pixel swap when motion is on. */
export function changeTintWith(name: ThemeName, x: number | null, y: number | null, change: TintChange): void {
  if (!change.motion) change.apply();
  else pixelSwap(name, x, y, change.apply);
}
