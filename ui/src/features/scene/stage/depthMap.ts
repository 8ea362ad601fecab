// The photo's depth and leaf map (240 × 144): depth drives the parallax, leaf the swaying leaves.
import { clamp } from "./stageLogic";

export const MAP_WIDTH = 240;
export const MAP_HEIGHT = 144;

function boxBlur(values: Float32Array<ArrayBuffer>, width: number, height: number, radius: number): Float32Array<ArrayBuffer> {
  const pass = (src: Float32Array<ArrayBuffer>, horizontal: boolean) => {
    const out = new Float32Array(src.length);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        let sum = 0;
        let count = 0;
        for (let k = -radius; k <= radius; k++) {
          const xx = horizontal ? x + k : x;
          const yy = horizontal ? y : y + k;
          if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
          sum += src[yy * width + xx]!;
          count++;
        }
        out[y * width + x] = sum / count;
      }
    return out;
  };
  return pass(pass(values, true), false);
}

/** RGBA bytes of the map from RGBA pixels of the photo scaled to 240 × 144: depth in red, leaf in green. */
export function depthLeafMap(pixels: Uint8ClampedArray | Uint8Array): Uint8Array {
  const count = MAP_WIDTH * MAP_HEIGHT;
  let depth = new Float32Array(count);
  let leaf = new Float32Array(count);
  for (let j = 0; j < MAP_HEIGHT; j++)
    for (let i = 0; i < MAP_WIDTH; i++) {
      const at = j * MAP_WIDTH + i;
      const r = pixels[at * 4]!;
      const g = pixels[at * 4 + 1]!;
      const b = pixels[at * 4 + 2]!;
      const x = (i + 0.5) / MAP_WIDTH;
      const y = (j + 0.5) / MAP_HEIGHT;
      const leafiness = clamp((g - 1.06 * Math.max(r, b)) / 44, 0, 1);
      const top = y < 0.2;
      const rightLower = x > 0.7 && y > 0.42;
      const base = y > 0.66 ? 0.34 + ((y - 0.66) / 0.34) * 0.42 : 0.14 + 0.1 * y;
      const far = rightLower ? 1 : top ? 0.9 : 0.26;
      const spot = clamp(1.2 - Math.hypot((x - 0.393) / 0.1, (y - 0.717) / 0.115), 0, 1);
      depth[at] = base + (far - base) * leafiness + 0.12 * spot;
      leaf[at] = leafiness * (rightLower ? 1 : top ? 0.9 : 0.5);
    }
  for (let n = 0; n < 2; n++) {
    depth = boxBlur(depth, MAP_WIDTH, MAP_HEIGHT, 3);
    leaf = boxBlur(leaf, MAP_WIDTH, MAP_HEIGHT, 1);
  }
  const out = new Uint8Array(count * 4);
  for (let k = 0; k < count; k++) {
    out[k * 4] = Math.round(clamp(depth[k]!, 0, 1) * 255);
    out[k * 4 + 1] = Math.round(clamp(leaf[k]!, 0, 1) * 255);
    out[k * 4 + 3] = 255;
  }
  return out;
}
