// The accent colour taken from the worn cape. The capes feature may replace the colour reading;
// the frame only needs a main colour or none.
import type { CapeAnimation } from "../../service/records/capes";
import { contrast } from "../../themes/colour";
import { loadImage } from "../../widgets/wardrobe/pictures";

export interface AccentSet {
  accent: string;
  ink: string;
  mint: string;
  /** "r g b", for rgb(var(--accent-rgb) / alpha). */
  rgb: string;
}

/** Channels from 0 to 1. */
type Rgb = [number, number, number];

const HUE_BUCKETS = 24;

/** Hue (0 to 360), saturation and lightness of the HSL model. */
function toHsl([r, g, b]: Rgb): [number, number, number] {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const chroma = max - min;
  if (chroma === 0) return [0, 0, l];
  const s = chroma / (1 - Math.abs(2 * l - 1));
  let h: number;
  if (max === r) h = ((g - b) / chroma) % 6;
  else if (max === g) h = (b - r) / chroma + 2;
  else h = (r - g) / chroma + 4;
  h *= 60;
  if (h < 0) h += 360;
  return [h, s, l];
}

function fromHsl(h: number, s: number, l: number): Rgb {
  const chroma = (1 - Math.abs(2 * l - 1)) * s;
  const x = chroma * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - chroma / 2;
  const [r, g, b]: Rgb =
    h < 60 ? [chroma, x, 0] : h < 120 ? [x, chroma, 0] : h < 180 ? [0, chroma, x] : h < 240 ? [0, x, chroma] : h < 300 ? [x, 0, chroma] : [chroma, 0, x];
  return [r + m, g + m, b + m];
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const channel = (value: number) => Math.round(clamp(value, 0, 1) * 255);
const hex = (rgb: Rgb) => `#${rgb.map((value) => channel(value).toString(16).padStart(2, "0")).join("")}`;

/**
 * The dominant colour of RGBA pixels (channels 0 to 255) as channels from 0 to 1: the heaviest of
 * 24 hue buckets weighted by chroma, its neighbours counting half. Null for a cape of greys. Only
 * buckets that hold colour can be chosen, so an empty bucket between two equal ones never is.
 */
export function dominantColour(pixels: ArrayLike<number>): Rgb | null {
  const weights = new Array<number>(HUE_BUCKETS).fill(0);
  const sums = Array.from({ length: HUE_BUCKETS }, (): Rgb => [0, 0, 0]);
  let counted = 0;
  let total = 0;
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if ((pixels[i + 3] ?? 0) < 200) continue;
    counted++;
    const rgb: Rgb = [(pixels[i] ?? 0) / 255, (pixels[i + 1] ?? 0) / 255, (pixels[i + 2] ?? 0) / 255];
    const chroma = Math.max(...rgb) - Math.min(...rgb);
    if (chroma < 0.12) continue;
    total += chroma;
    const bucket = Math.floor((toHsl(rgb)[0] / 360) * HUE_BUCKETS) % HUE_BUCKETS;
    weights[bucket]! += chroma;
    const sum = sums[bucket]!;
    sum[0] += chroma * rgb[0];
    sum[1] += chroma * rgb[1];
    sum[2] += chroma * rgb[2];
  }
  if (counted === 0 || total / counted < 0.03) return null;
  let chosen = -1;
  let best = -Infinity;
  for (let bucket = 0; bucket < HUE_BUCKETS; bucket++) {
    const weight = weights[bucket]!;
    if (weight <= 0) continue;
    const score =
      weight + 0.5 * (weights[(bucket + HUE_BUCKETS - 1) % HUE_BUCKETS]! + weights[(bucket + 1) % HUE_BUCKETS]!);
    if (score > best) {
      best = score;
      chosen = bucket;
    }
  }
  if (chosen < 0) return null;
  const weight = weights[chosen]!;
  const sum = sums[chosen]!;
  return [sum[0] / weight, sum[1] / weight, sum[2] / weight];
}

/** The accent, its ink and its lighter mint, from a colour with channels from 0 to 1. */
export function accentSet(colour: Rgb): AccentSet {
  const [h, s, l] = toHsl(colour);
  const accent = fromHsl(h, clamp(s, 0.5, 0.88), clamp(l, 0.56, 0.7));
  const dark = fromHsl(h, 0.7, 0.08);
  const white: Rgb = [1, 1, 1];
  const ink = contrast(dark, accent) >= contrast(white, accent) ? dark : white;
  const [h2, s2, l2] = toHsl(accent);
  const mint = fromHsl(h2, 0.85 * s2, Math.min(l2 + 0.13, 0.84));
  return { accent: hex(accent), ink: hex(ink), mint: hex(mint), rgb: accent.map(channel).join(" ") };
}

/** The cape's front in the first frame: where it lies in a picture of that frame width. */
export function capeFront(frameWidth: number): { x: number; y: number; width: number; height: number } {
  const scale = frameWidth >= 64 ? frameWidth / 64 : 1;
  return { x: Math.round(scale), y: Math.round(scale), width: Math.round(10 * scale), height: Math.round(16 * scale) };
}

/** The accent of a cape picture (its first frame's front when animated), or null. */
export async function accentFromCape(picture: string, animation: CapeAnimation | null): Promise<AccentSet | null> {
  const image = await loadImage(picture).catch(() => null);
  if (image === null) return null;
  const front = capeFront(animation?.frameWidth ?? image.naturalWidth);
  if (front.width <= 0 || front.height <= 0) return null;
  const canvas = document.createElement("canvas");
  canvas.width = front.width;
  canvas.height = front.height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.drawImage(image, front.x, front.y, front.width, front.height, 0, 0, front.width, front.height);
  const colour = dominantColour(context.getImageData(0, 0, front.width, front.height).data);
  return colour === null ? null : accentSet(colour);
}

const ACCENT_PROPERTIES = ["--accent", "--accent-ink", "--mint", "--accent-rgb"] as const;

/** Writes the accent onto the document, or removes it so that the theme's own accent returns. */
export function applyAccent(accent: AccentSet | null, root: HTMLElement = document.documentElement): void {
  if (accent === null) {
    ACCENT_PROPERTIES.forEach((property) => root.style.removeProperty(property));
    return;
  }
  root.style.setProperty("--accent", accent.accent);
  root.style.setProperty("--accent-ink", accent.ink);
  root.style.setProperty("--mint", accent.mint);
  root.style.setProperty("--accent-rgb", accent.rgb);
}
