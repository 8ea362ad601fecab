// The accent colour taken from the worn cape. The capes feature may replace the colour reading;
// the frame only needs a main colour or none.
import type { CapeAnimation } from "../../service/records/capes";

export interface AccentSet {
  accent: string;
  ink: string;
  mint: string;
  /** "r g b", for rgb(var(--accent-rgb) / alpha). */
  rgb: string;
}

type Rgb = [number, number, number];

const hex = (rgb: Rgb) => `#${rgb.map((value) => Math.round(value).toString(16).padStart(2, "0")).join("")}`;

function saturation([r, g, b]: Rgb): number {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  return max === 0 ? 0 : (max - min) / max;
}

/**
 * The main colour of RGBA pixels: the mean of the opaque, coloured ones, or null when too few
 * pixels have colour (a grey or colourless cape).
 */
export function mainColour(pixels: ArrayLike<number>): Rgb | null {
  let count = 0;
  let coloured = 0;
  const sum: Rgb = [0, 0, 0];
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if ((pixels[i + 3] ?? 0) < 128) continue;
    count++;
    const rgb: Rgb = [pixels[i] ?? 0, pixels[i + 1] ?? 0, pixels[i + 2] ?? 0];
    if (saturation(rgb) < 0.25 || Math.max(...rgb) < 48) continue;
    coloured++;
    sum[0] += rgb[0];
    sum[1] += rgb[1];
    sum[2] += rgb[2];
  }
  if (count === 0 || coloured / count < 0.2) return null;
  return [sum[0] / coloured, sum[1] / coloured, sum[2] / coloured];
}

/** An accent set around a colour, brightened so that it reads on dark glass. */
export function accentSet(colour: Rgb): AccentSet {
  const max = Math.max(...colour);
  const lift = max < 200 ? 200 / Math.max(max, 1) : 1;
  const accent = colour.map((value) => Math.min(255, value * lift)) as Rgb;
  const mint = accent.map((value) => value + (255 - value) * 0.35) as Rgb;
  const ink = accent.map((value) => value * 0.12) as Rgb;
  return { accent: hex(accent), ink: hex(ink), mint: hex(mint), rgb: accent.map((value) => Math.round(value)).join(" ") };
}

function loadPicture(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("cape picture did not load"));
    image.src = src;
  });
}

/** The accent of a cape picture (its first frame when animated), or null. */
export async function accentFromCape(picture: string, animation: CapeAnimation | null): Promise<AccentSet | null> {
  const image = await loadPicture(picture).catch(() => null);
  if (image === null) return null;
  const width = animation?.frameWidth ?? image.naturalWidth;
  const height = animation?.frameHeight ?? image.naturalHeight;
  if (width <= 0 || height <= 0) return null;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.drawImage(image, 0, 0, width, height, 0, 0, width, height);
  const colour = mainColour(context.getImageData(0, 0, width, height).data);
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
