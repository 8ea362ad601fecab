// The demo's pictures, drawn on a canvas: nothing from outside is shown.
import type { CapeAnimation } from "../service/records/capes";

/** A hue from 0 to 359 taken from a text, the same for the same text. */
export function hueOf(text: string): number {
  let hash = 0;
  for (const char of text) hash = (hash * 31 + (char.codePointAt(0) ?? 0)) >>> 0;
  return hash % 360;
}

// A 1 × 1 grey PNG, for engines without a 2D canvas (the unit tests' DOM).
const BLANK =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNk+A8AAQUBAScY42YAAAAASUVORK5CYII=";

function draw(width: number, height: number, paint: (context: CanvasRenderingContext2D) => void): string {
  if (typeof document === "undefined") return BLANK;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  if (!context) return BLANK;
  paint(context);
  return canvas.toDataURL("image/png");
}

const cache = new Map<string, string>();
function cached(key: string, make: () => string): string {
  let value = cache.get(key);
  if (value === undefined) {
    value = make();
    cache.set(key, value);
  }
  return value;
}

/** A diagonal gradient between two hues taken from the seed, with a soft sun. */
export function gradientPicture(seed: string, width = 480, height = 270): string {
  return cached(`gradient:${seed}:${width}x${height}`, () =>
    draw(width, height, (context) => {
      const hue = hueOf(seed);
      const gradient = context.createLinearGradient(0, 0, width, height);
      gradient.addColorStop(0, `hsl(${hue} 70% 62%)`);
      gradient.addColorStop(1, `hsl(${(hue + 70) % 360} 60% 28%)`);
      context.fillStyle = gradient;
      context.fillRect(0, 0, width, height);
      const sun = context.createRadialGradient(width * 0.72, height * 0.3, 0, width * 0.72, height * 0.3, height * 0.5);
      sun.addColorStop(0, "rgb(255 255 255 / 0.55)");
      sun.addColorStop(1, "rgb(255 255 255 / 0)");
      context.fillStyle = sun;
      context.fillRect(0, 0, width, height);
      context.fillStyle = `hsl(${(hue + 150) % 360} 35% 18% / 0.8)`;
      context.beginPath();
      context.moveTo(0, height);
      context.quadraticCurveTo(width * 0.35, height * 0.55, width, height * 0.8);
      context.lineTo(width, height);
      context.fill();
    }),
  );
}

export const CAPE_FRAME = { width: 64, height: 32 } as const;

/**
 * A cape picture: frames of 64 × 32 stacked downwards, in two tones of the key's hue with a stripe
 * that moves 2 px a frame; official capes get two more panels.
 */
export function capePicture(key: string, animation: CapeAnimation | null, official = false): string {
  const frames = animation?.frames ?? 1;
  const { width, height } = CAPE_FRAME;
  return cached(`cape:${key}:${frames}:${official}`, () =>
    draw(width, height * frames, (context) => {
      const hue = hueOf(key);
      for (let frame = 0; frame < frames; frame++) {
        const top = frame * height;
        context.fillStyle = `hsl(${hue} 65% 38%)`;
        context.fillRect(0, top, width, height);
        // The cape's front and back faces (the game's cape layout: 1 + 10 + 1 + 10 by 1 + 16).
        context.fillStyle = `hsl(${hue} 70% 58%)`;
        context.fillRect(2, top + 2, 20, 32 - 4);
        context.fillStyle = `hsl(${(hue + 30) % 360} 75% 78%)`;
        context.fillRect(2, top + 4 + ((frame * 2) % 24), 20, 3);
        if (official) {
          context.fillStyle = `hsl(${(hue + 180) % 360} 60% 50%)`;
          context.fillRect(24, top + 2, 20, 6);
          context.fillRect(24, top + 12, 20, 6);
        }
      }
    }),
  );
}
