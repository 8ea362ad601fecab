// The action picker's magnifier: pictograms near the pointer grow, none beyond 96 stage pixels.

const REACH = 96;
const GROWTH = 0.38;

/** The --mag of a pictogram whose centre is `distance` window pixels from the pointer. */
export function magnification(distance: number, stageScale: number): string {
  const g = Math.max(0, 1 - Math.abs(distance) / (stageScale || 1) / REACH);
  return (1 + GROWTH * g * g).toFixed(3);
}
