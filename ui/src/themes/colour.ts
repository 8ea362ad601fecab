// Relative luminance and contrast ratio of sRGB colours, for colours the page makes at run time.

/** Channels from 0 to 1. */
export type Rgb = readonly [number, number, number];

const linear = (channel: number) => (channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4);

export function luminance([r, g, b]: Rgb): number {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** From 1 (the same) to 21 (black and white). */
export function contrast(a: Rgb, b: Rgb): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (high + 0.05) / (low + 0.05);
}

/** A "#rrggbb" colour's channels. */
export function hexRgb(hex: string): Rgb {
  return [1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16) / 255) as [number, number, number];
}

/**
 * The game's colour codes (a pack's description, a server's message) stand on a dark ground in
 * every theme: the dark glass, or a plate of their own where the glass is light. The lightest of
 * those grounds has a luminance of about 0.035; a code colour too dark to keep 4.5:1 against 0.04
 * is mixed towards white until it does, its hue kept.
 */
export const DARK_GROUND = 0.04;
const LEAST = 4.5 * (DARK_GROUND + 0.05) - 0.05;

export function readableOnDark(hex: string): string {
  if (luminance(hexRgb(hex)) >= LEAST) return hex;
  const mix = (t: number) =>
    `#${[1, 3, 5]
      .map((at) => {
        const value = Number.parseInt(hex.slice(at, at + 2), 16);
        return Math.round(value + (255 - value) * t)
          .toString(16)
          .padStart(2, "0");
      })
      .join("")}`;
  let low = 0;
  let high = 1;
  for (let step = 0; step < 16; step++) {
    const middle = (low + high) / 2;
    if (luminance(hexRgb(mix(middle))) >= LEAST) high = middle;
    else low = middle;
  }
  return mix(high);
}
