/** The block glyphs a decoding title is covered with. */
export const BLOCK_GLYPHS = Array.from("▖▗▘▙▚▛▜▝▞▟█▓▒░");
export const DECODE_DELAY_MS = 140;
export const DECODE_STEP_MS = 55;
export const DECODE_SHUFFLE_MS = 45;

/** How many characters of a decoding title show themselves after elapsed ms. */
export function decodeRevealed(elapsedMs: number): number {
  return Math.max(0, Math.floor((elapsedMs - DECODE_DELAY_MS) / DECODE_STEP_MS));
}

export function isBlank(character: string): boolean {
  return character.trim() === "";
}

export function randomGlyph(random: () => number = Math.random): string {
  return BLOCK_GLYPHS[Math.floor(random() * BLOCK_GLYPHS.length)] ?? "█";
}

export interface DecodeCell {
  character: string;
  /** The glyph covering the character, or null once it shows itself. */
  glyph: string | null;
}

/** The title after `revealed` characters, each covered one keeping its glyph from `glyphs`. */
export function decodeCells(characters: readonly string[], revealed: number, glyphs: readonly string[]): DecodeCell[] {
  return characters.map((character, index) => ({
    character,
    glyph: index < revealed || isBlank(character) ? null : (glyphs[index] ?? "█"),
  }));
}

export interface OdometerCell {
  key: string;
  character: string;
  digit: number | null;
}

/**
 * The cells of a rolling number. Keys count from the right, so the digits in each place roll to
 * their new values and added places appear on the left.
 */
export function odometerCells(text: string): OdometerCell[] {
  const characters = Array.from(text);
  return characters.map((character, index) => {
    const fromRight = characters.length - 1 - index;
    const digit = /^[0-9]$/.test(character) ? Number(character) : null;
    return { key: digit === null ? `c${fromRight}${character}` : `d${fromRight}`, character, digit };
  });
}

export function blurInDelay(index: number): number {
  return 140 + index * 42;
}

export interface PixelDot {
  x: number;
  y: number;
  color: string;
  size: number;
  max: number;
  step: number;
  delay: number;
  wait: number;
  shimmering: boolean;
  /** While shimmering: whether the size is falling. */
  falling: boolean;
}

/** A dot at the centre of every cell of a canvas, growing outwards from its centre. */
export function makeDots(
  width: number,
  height: number,
  scale: number,
  colors: readonly string[],
  random: () => number = Math.random,
): PixelDot[] {
  const cell = Math.round(6 * scale);
  const dots: PixelDot[] = [];
  if (cell <= 0 || colors.length === 0) return dots;
  for (let x = cell / 2; x < width; x += cell) {
    for (let y = cell / 2; y < height; y += cell) {
      dots.push({
        x,
        y,
        color: colors[Math.floor(random() * colors.length)] ?? colors[0] ?? "#fff",
        size: 0,
        max: (0.6 + random() * 1.4) * scale,
        step: (0.05 + random() * 0.12) * scale,
        delay: Math.hypot(x - width / 2, y - height / 2) * 0.9,
        wait: 0,
        shimmering: false,
        falling: false,
      });
    }
  }
  return dots;
}

export const FRAME_MS = 16.67;

/** The frame factor: time since the previous frame in 60 Hz frames, at most 3. */
export function frameFactor(elapsedMs: number): number {
  return Math.min(elapsedMs / FRAME_MS, 3);
}

/** Moves one dot by one frame; returns whether it still waits, grows, shimmers or shrinks. */
export function stepDot(dot: PixelDot, hovered: boolean, factor: number): boolean {
  if (!hovered) {
    dot.shimmering = false;
    if (dot.size <= 0) return false;
    dot.size = Math.max(0, dot.size - dot.step * 1.6 * factor);
    return true;
  }
  dot.wait += FRAME_MS * factor;
  if (dot.wait < dot.delay) return true;
  if (!dot.shimmering) {
    dot.size += dot.step * 2 * factor;
    if (dot.size >= dot.max) {
      dot.size = dot.max;
      dot.shimmering = true;
      dot.falling = true;
    }
    return true;
  }
  const change = dot.step * 0.5 * factor;
  if (dot.falling) {
    dot.size -= change;
    if (dot.size <= 0.4 * dot.max) dot.falling = false;
  } else {
    dot.size += change;
    if (dot.size >= dot.max) dot.falling = true;
  }
  return true;
}

/** The square a dot is drawn as, or null when it is too small to draw. */
export function dotSquare(dot: PixelDot): { x: number; y: number; side: number } | null {
  if (dot.size <= 0.2) return null;
  const side = Math.max(1, Math.round(dot.size));
  return { x: Math.round(dot.x) - side / 2, y: Math.round(dot.y) - side / 2, side };
}
