// The game's heads-up display over the preview, drawn with the pack's own GUI pictures and font.
// The layout is worked out as a list of parts first, so the rules hold without a canvas.
import { drawModelIcon, readAlpha, tintPicture, type Look, type Sprite } from "./pictures";

export interface HudState {
  slot: number;
  items: { model: string; count: number }[];
  health: number;
  food: number;
  /** Half-icons: 20 is ten full icons. */
  armor: number;
  xp: number;
  level: number;
  crosshair: boolean;
}

export type GuiPicture = "gui/widgets" | "gui/icons";

export type HudPart =
  | { kind: "gui"; picture: GuiPicture; x: number; y: number; u: number; v: number; width: number; height: number }
  | { kind: "icon"; model: string; x: number; y: number }
  | { kind: "count"; text: string; x: number; y: number }
  | { kind: "level"; text: string; x: number; y: number }
  | { kind: "crosshair"; x: number; y: number };

/** The game's automatic GUI scale for a window of w × h page pixels. */
export function guiScale(width: number, height: number): number {
  let scale = 1;
  while (scale < 6 && width / (scale + 1) >= 320 && height / (scale + 1) >= 240) scale++;
  return scale;
}

export interface HudHas {
  icons: boolean;
  /** The width of a text in GUI units, or none without a font. */
  textWidth: ((text: string) => number) | null;
}

/** Everything the HUD draws for a GUI of w × h units. */
export function hudParts(w: number, h: number, state: HudState, has: HudHas): HudPart[] {
  const parts: HudPart[] = [];
  const gui = (picture: GuiPicture, x: number, y: number, u: number, v: number, width: number, height: number) =>
    parts.push({ kind: "gui", picture, x, y, u, v, width, height });
  const c = Math.floor(w / 2);
  if (state.crosshair && has.icons) parts.push({ kind: "crosshair", x: c - 7, y: Math.floor(h / 2) - 7 });
  gui("gui/widgets", c - 91, h - 22, 0, 0, 182, 22);
  gui("gui/widgets", c - 92 + state.slot * 20, h - 23, 0, 22, 24, 22);
  state.items.forEach((item, i) => {
    const x = c - 88 + i * 20;
    parts.push({ kind: "icon", model: item.model, x, y: h - 19 });
    if (item.count > 1 && has.textWidth) {
      const text = String(item.count);
      parts.push({ kind: "count", text, x: x + 17 - has.textWidth(text), y: h - 10 });
    }
  });
  gui("gui/icons", c - 91, h - 29, 0, 64, 182, 5);
  const filled = Math.floor(state.xp * 183);
  if (filled > 0) gui("gui/icons", c - 91, h - 29, 0, 69, filled, 5);
  if (has.textWidth) {
    const text = String(state.level);
    parts.push({ kind: "level", text, x: Math.floor((w - has.textWidth(text)) / 2), y: h - 35 });
  }
  const left = c - 91;
  const right = c + 91;
  const y = h - 39;
  for (let q = 0; q < 10; q++) {
    const odd = 2 * q + 1;
    gui("gui/icons", left + 8 * q, y, 16, 0, 9, 9);
    if (odd < state.health) gui("gui/icons", left + 8 * q, y, 52, 0, 9, 9);
    else if (odd === state.health) gui("gui/icons", left + 8 * q, y, 61, 0, 9, 9);
    if (state.armor > 0) gui("gui/icons", left + 8 * q, y - 10, odd < state.armor ? 34 : odd === state.armor ? 25 : 16, 9, 9, 9);
    gui("gui/icons", right - 8 * q - 9, y, 16, 27, 9, 9);
    if (odd < state.food) gui("gui/icons", right - 8 * q - 9, y, 52, 27, 9, 9);
    else if (odd === state.food) gui("gui/icons", right - 8 * q - 9, y, 61, 27, 9, 9);
  }
  return parts;
}

/** Glyph widths of a 16 × 16 font sheet, from the rightmost column of each cell with any ink. */
export function glyphWidths(width: number, height: number, alpha: (x: number, y: number) => number): number[] {
  const cell = width / 16;
  const cellHeight = height / 16;
  const widths: number[] = [];
  for (let code = 0; code < 256; code++) {
    if (code === 32) {
      widths.push(4);
      continue;
    }
    const left = (code % 16) * cell;
    const top = Math.floor(code / 16) * cellHeight;
    let column = 0;
    for (let x = cell - 1; x >= 0 && column === 0; x--)
      for (let y = 0; y < cellHeight; y++)
        if (alpha(Math.floor(left + x), Math.floor(top + y)) > 0) {
          column = x + 1;
          break;
        }
    widths.push(Math.floor(0.5 + (column * 8) / cell) + 1);
  }
  return widths;
}

/** Width in GUI units of a text of a font with these glyph widths. */
export function textWidth(widths: readonly number[], text: string): number {
  let sum = 0;
  for (const char of text) sum += widths[char.codePointAt(0) ?? 0] ?? 6;
  return sum;
}

export class BitmapFont {
  readonly widths: number[];
  private readonly cell: number;
  private readonly cellHeight: number;
  private readonly sheets = new Map<string, HTMLCanvasElement>();

  constructor(private readonly sprite: Sprite) {
    this.cell = sprite.width / 16;
    this.cellHeight = sprite.height / 16;
    this.widths = glyphWidths(sprite.width, sprite.height, readAlpha(sprite.image, 0, 0, sprite.width, sprite.height));
  }

  width(text: string): number {
    return textWidth(this.widths, text);
  }

  draw(context: CanvasRenderingContext2D, text: string, x: number, y: number, colour: string) {
    let sheet = this.sheets.get(colour);
    if (!sheet) {
      sheet = tintPicture(this.sprite.image, this.sprite.width, this.sprite.height, colour);
      this.sheets.set(colour, sheet);
    }
    for (const char of text) {
      const code = char.codePointAt(0) ?? 0;
      const n = this.widths[code] ?? 6;
      if (code !== 32 && code < 256 && n > 1)
        context.drawImage(sheet, (code % 16) * this.cell, Math.floor(code / 16) * this.cellHeight, ((n - 1) * this.cell) / 8, this.cellHeight, x, y, n - 1, 8);
      x += n;
    }
  }

  shadowed(context: CanvasRenderingContext2D, text: string, x: number, y: number) {
    this.draw(context, text, x + 1, y + 1, "#3f3f3f");
    this.draw(context, text, x, y, "#ffffff");
  }
}

/** Draws a region of a 256-unit GUI picture; larger pictures are read at their own detail. */
export function drawGuiPart(context: CanvasRenderingContext2D, sprite: Sprite | undefined, x: number, y: number, u: number, v: number, width: number, height: number) {
  if (!sprite) return;
  const k = sprite.width / 256;
  context.drawImage(sprite.image, u * k, v * k, width * k, height * k, x, y, width, height);
}

const crosshairs = new WeakMap<Sprite, HTMLCanvasElement>();

export function crosshairImage(sprite: Sprite): HTMLCanvasElement {
  let image = crosshairs.get(sprite);
  if (image) return image;
  const n = Math.max(1, Math.round(sprite.width / 16));
  image = document.createElement("canvas");
  image.width = image.height = n;
  image.getContext("2d")?.drawImage(sprite.image, 0, 0, n, n, 0, 0, n, n);
  crosshairs.set(sprite, image);
  return image;
}

const fonts = new WeakMap<Sprite, BitmapFont>();

function fontOf(look: Look): BitmapFont | null {
  const sprite = look.sprites.get("font/ascii");
  if (!sprite || sprite.missing) return null;
  let font = fonts.get(sprite);
  if (!font) {
    font = new BitmapFont(sprite);
    fonts.set(sprite, font);
  }
  return font;
}

export function drawHud(hud: HTMLCanvasElement, crosshair: HTMLCanvasElement, look: Look | null, state: HudState, ratio: number) {
  const context = hud.getContext("2d");
  const crossContext = crosshair.getContext("2d");
  for (const [canvas, c] of [[hud, context], [crosshair, crossContext]] as const) {
    c?.setTransform(1, 0, 0, 1, 0, 0);
    c?.clearRect(0, 0, canvas.width, canvas.height);
  }
  if (!context || !crossContext || !look) return;
  const W = hud.width / ratio;
  const H = hud.height / ratio;
  if (W < 10 || H < 10) return;
  const s = guiScale(W, H);
  const w = Math.ceil(W / s);
  const h = Math.ceil(H / s);
  for (const c of [context, crossContext]) {
    c.setTransform(s * ratio, 0, 0, s * ratio, 0, 0);
    c.imageSmoothingEnabled = false;
  }
  const icons = look.sprites.get("gui/icons");
  const font = fontOf(look);
  const parts = hudParts(w, h, state, { icons: icons !== undefined && !icons.missing, textWidth: font ? (text) => font.width(text) : null });
  for (const part of parts) {
    if (part.kind === "gui") drawGuiPart(context, look.sprites.get(part.picture), part.x, part.y, part.u, part.v, part.width, part.height);
    else if (part.kind === "icon") drawModelIcon(context, look, look.models.get(part.model), part.x, part.y);
    else if (part.kind === "count") font?.shadowed(context, part.text, part.x, part.y);
    else if (part.kind === "level" && font) {
      for (const [dx, dy] of [[-1, 0], [1, 0], [0, -1], [0, 1]] as const) font.draw(context, part.text, part.x + dx, part.y + dy, "#000000");
      font.draw(context, part.text, part.x, part.y, "#80ff20");
    } else if (part.kind === "crosshair" && icons) crossContext.drawImage(crosshairImage(icons), part.x, part.y, 16, 16);
  }
}
