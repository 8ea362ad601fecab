/** What a number field shows for a value: nothing for 0. */
export function numberFieldText(value: number): string {
  return value === 0 ? "" : String(value);
}

/** Typing keeps only the digits, at most five of them. */
export function numberFieldInput(typed: string): string {
  return typed.replace(/\D/g, "").slice(0, 5);
}

/** The text read as a decimal whole number; an empty field is 0. */
export function numberFieldValue(text: string): number {
  return text === "" ? 0 : Number.parseInt(text, 10);
}

export interface SliderRange {
  min: number;
  max: number;
  step: number;
}

/** The slider's track runs 20 layout pixels in from each end. */
export const SLIDER_INSET = 20;
const STRETCH_MAX = 18;
const STRETCH_SCALE = 43.2;

/**
 * The value under a pointer: `shown` follows the pointer continuously (for the thumb), `value` is
 * it rounded to the step; `fraction` is unclamped so the rubber stretch can read the overshoot.
 */
export function sliderFromPointer(
  pointerX: number,
  box: { left: number; width: number; layoutWidth: number },
  range: SliderRange,
): { fraction: number; shown: number; value: number } {
  const scaleRaw = box.width / box.layoutWidth;
  const scale = Number.isFinite(scaleRaw) ? scaleRaw : 1;
  const inset = SLIDER_INSET * scale;
  const fraction = (pointerX - box.left - inset) / (box.width - 2 * inset);
  const clamped = Math.min(Math.max(fraction, 0), 1);
  const shown = range.min + clamped * (range.max - range.min);
  return { fraction, shown, value: roundToStep(shown, range) };
}

export function roundToStep(value: number, range: SliderRange): number {
  const stepped = range.min + Math.round((value - range.min) / range.step) * range.step;
  // Keep decimal steps (0.1) free of binary noise.
  return Number(Math.min(Math.max(stepped, range.min), range.max).toFixed(10));
}

/** The rubber stretch in px for a pointer beyond either end of a track of the given layout length. */
export function sliderStretch(fraction: number, trackLength: number): { left: number; right: number } {
  const over = fraction < 0 ? -fraction : fraction > 1 ? fraction - 1 : 0;
  const stretch = STRETCH_MAX * (1 - Math.exp(-(over * trackLength) / STRETCH_SCALE));
  return { left: fraction < 0 ? stretch : 0, right: fraction > 1 ? stretch : 0 };
}

/** The value after an arrow key, or null for any other key. */
export function sliderKey(key: string, value: number, range: SliderRange): number | null {
  const direction = key === "ArrowRight" || key === "ArrowUp" ? 1 : key === "ArrowLeft" || key === "ArrowDown" ? -1 : 0;
  if (direction === 0) return null;
  return Number(Math.min(Math.max(value + direction * range.step, range.min), range.max).toFixed(10));
}

/** The slider's position 0..1 for a value. */
export function sliderPosition(value: number, range: SliderRange): number {
  return range.max === range.min ? 0 : (value - range.min) / (range.max - range.min);
}
