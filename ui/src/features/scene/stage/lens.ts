// Glass lenses: a displacement map painted for a rounded rectangle becomes an SVG filter in the
// page's hidden "lenses" definitions, applied as a backdrop filter (Chrome-based engines only).

export interface LensShape {
  width: number;
  height: number;
  radius: number;
  depth: number;
}

/** RGBA bytes of the map: the outward normal near the rim, scaled by the strength. */
export function lensMap({ width, height, radius, depth }: LensShape): Uint8ClampedArray<ArrayBuffer> {
  const out = new Uint8ClampedArray(width * height * 4);
  const hw = width / 2;
  const hh = height / 2;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const px = x + 0.5 - hw;
      const py = y + 0.5 - hh;
      // Signed distance to the rounded rectangle, and its gradient.
      const qx = Math.abs(px) - (hw - radius);
      const qy = Math.abs(py) - (hh - radius);
      const ox = Math.max(qx, 0);
      const oy = Math.max(qy, 0);
      const outside = Math.hypot(ox, oy);
      const distance = outside + Math.min(Math.max(qx, qy), 0) - radius;
      let nx = 0;
      let ny = 0;
      if (outside > 0) {
        nx = (ox / outside) * Math.sign(px);
        ny = (oy / outside) * Math.sign(py);
      } else if (qx > qy) nx = Math.sign(px);
      else ny = Math.sign(py);
      const strength = Math.pow(1 - Math.min(Math.max(-distance / depth, 0), 1), 2.2);
      const at = (y * width + x) * 4;
      out[at] = 128 - 127 * nx * strength;
      out[at + 1] = 128 - 127 * ny * strength;
      out[at + 2] = 128;
      out[at + 3] = 255;
    }
  return out;
}

const SVG = "http://www.w3.org/2000/svg";

/** Whether lenses are offered: a Chrome-based engine and no "nolens" switch. */
export function lensesAvailable(nolens: boolean, scope: Window = window): boolean {
  return !nolens && /Chrome\//.test(scope.navigator.userAgent) && CSS.supports("backdrop-filter", "url(#x)");
}

/** Puts a lens filter for the shape into the "lenses" definitions and gives its backdrop-filter value. */
export function lensFilter(id: string, shape: LensShape, scale: number, extra: string): string | null {
  const defs = document.getElementById("lenses");
  const canvas = document.createElement("canvas");
  canvas.width = shape.width;
  canvas.height = shape.height;
  const context = canvas.getContext("2d");
  if (!defs || !context) return null;
  context.putImageData(new ImageData(lensMap(shape), shape.width, shape.height), 0, 0);
  document.getElementById(id)?.remove();
  const filter = document.createElementNS(SVG, "filter");
  filter.id = id;
  filter.setAttribute("x", "0");
  filter.setAttribute("y", "0");
  filter.setAttribute("width", "100%");
  filter.setAttribute("height", "100%");
  filter.setAttribute("color-interpolation-filters", "sRGB");
  const image = document.createElementNS(SVG, "feImage");
  image.setAttribute("href", canvas.toDataURL());
  image.setAttribute("width", String(shape.width));
  image.setAttribute("height", String(shape.height));
  image.setAttribute("result", "map");
  const displace = document.createElementNS(SVG, "feDisplacementMap");
  displace.setAttribute("in", "SourceGraphic");
  displace.setAttribute("in2", "map");
  displace.setAttribute("scale", String(scale));
  displace.setAttribute("xChannelSelector", "R");
  displace.setAttribute("yChannelSelector", "G");
  filter.append(image, displace);
  defs.append(filter);
  return `url(#${id}) ${extra}`;
}

export interface Lens {
  id: string;
  shape: LensShape;
  scale: number;
  extra: string;
}

/** The sidebar's pill. */
export const PILL_LENS: Lens = { id: "lens-pill", shape: { width: 200, height: 40, radius: 14, depth: 7 }, scale: 16, extra: "brightness(1.12) saturate(1.2)" };
/** A slider's thumb while it is dragged; its style reads the value from `THUMB_LENS_VARIABLE`. */
export const THUMB_LENS: Lens = { id: "lens-thumb", shape: { width: 40, height: 26, radius: 13, depth: 11 }, scale: 26, extra: "saturate(1.5)" };
export const THUMB_LENS_VARIABLE = "--lens-thumb";

/**
 * Puts the stage's lenses on: the pill's at its present size, and the thumbs' as a style variable
 * on the root, so a thumb wears it only while its slider is dragged. Gives the function that takes
 * both off again.
 */
export function applyLenses(root: HTMLElement, make: typeof lensFilter = lensFilter): () => void {
  const pill = root.ownerDocument.getElementById("pill");
  const pillShape = { ...PILL_LENS.shape, width: pill?.offsetWidth || PILL_LENS.shape.width, height: pill?.offsetHeight || PILL_LENS.shape.height };
  const pillValue = make(PILL_LENS.id, pillShape, PILL_LENS.scale, PILL_LENS.extra);
  if (pill && pillValue) pill.style.backdropFilter = pillValue;
  const thumbValue = make(THUMB_LENS.id, THUMB_LENS.shape, THUMB_LENS.scale, THUMB_LENS.extra);
  if (thumbValue) root.style.setProperty(THUMB_LENS_VARIABLE, thumbValue);
  return () => {
    if (pill && pillValue && pill.style.backdropFilter === pillValue) pill.style.backdropFilter = "";
    root.style.removeProperty(THUMB_LENS_VARIABLE);
    for (const id of [PILL_LENS.id, THUMB_LENS.id]) root.ownerDocument.getElementById(id)?.remove();
  };
}
