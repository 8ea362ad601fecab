export const SPREAD_MS = 420;
export const JITTER_MS = 140;
export const GROW_MS = 90;
/** When the screen is covered and the theme changes: every cell has started and grown. */
export const COVER_MS = SPREAD_MS + JITTER_MS + GROW_MS;
export const SHRINK_MS = 110;

type Rgb = readonly [number, number, number];

export interface SwapGrid {
  cell: number;
  columns: number;
  rows: number;
}

export function swapGrid(width: number, height: number): SwapGrid {
  const cell = Math.max(18, Math.round(Math.min(width, height) / 26));
  return { cell, columns: Math.ceil(width / cell), rows: Math.ceil(height / cell) };
}

export interface SwapCell {
  left: number;
  top: number;
  /** When the cell starts, in ms from the start of its phase. */
  at: number;
  color: string;
}

/** The theme's glass colour, each channel × f + 6 (capped, not rounded): neighbours differ a little. */
export function cellColor(glass: Rgb, factor: number): string {
  const [r, g, b] = glass.map((channel) => Math.min(255, channel * factor + 6));
  return `rgb(${r} ${g} ${b})`;
}

/** The cells row by row, each starting later the farther its centre lies from the origin. */
export function swapCells(
  width: number,
  height: number,
  originX: number,
  originY: number,
  glass: Rgb,
  random: () => number = Math.random,
): { grid: SwapGrid; cells: SwapCell[] } {
  const grid = swapGrid(width, height);
  const far = Math.max(
    Math.hypot(originX, originY),
    Math.hypot(width - originX, originY),
    Math.hypot(originX, height - originY),
    Math.hypot(width - originX, height - originY),
  );
  const cells: SwapCell[] = [];
  for (let row = 0; row < grid.rows; row++) {
    for (let column = 0; column < grid.columns; column++) {
      const left = column * grid.cell;
      const top = row * grid.cell;
      const distance = Math.hypot(left + grid.cell / 2 - originX, top + grid.cell / 2 - originY);
      const at = (far > 0 ? distance / far : 0) * SPREAD_MS + random() * JITTER_MS;
      cells.push({ left, top, at, color: cellColor(glass, 0.9 + random() * 0.2) });
    }
  }
  return { grid, cells };
}

/** The side of a cell's square while covering, or 0 before it starts. */
export function coverSide(cell: number, elapsed: number, at: number): number {
  return elapsed < at ? 0 : cell * Math.min((elapsed - at) / GROW_MS, 1);
}

/** The side of a cell's square while uncovering. */
export function uncoverSide(cell: number, elapsed: number, at: number): number {
  return cell * (1 - Math.min(Math.max((elapsed - at) / SHRINK_MS, 0), 1));
}

/** The rectangle drawn for a square: centred in its cell, half a pixel larger so neighbours overlap. */
export function squareRect(cell: SwapCell, size: number, side: number): [number, number, number, number] {
  const offset = (size - side) / 2;
  return [cell.left + offset, cell.top + offset, Math.ceil(side) + 0.5, Math.ceil(side) + 0.5];
}
