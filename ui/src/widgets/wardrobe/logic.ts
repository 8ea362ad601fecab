// The wardrobe cards' arithmetic.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The pointer over a card: relative to its centre (−0.5 to 0.5 on each axis, three decimals) and
 * relative to its picture in unscaled pixels (one decimal), as custom property values.
 */
export function cardPointer(x: number, y: number, card: Box, picture: Box, scale: number) {
  const centred = (at: number, start: number, size: number) => (size > 0 ? Math.min(0.5, Math.max(-0.5, (at - start) / size - 0.5)) : 0);
  return {
    mx: centred(x, card.left, card.width).toFixed(3),
    my: centred(y, card.top, card.height).toFixed(3),
    px: `${((x - picture.left) / scale).toFixed(1)}px`,
    py: `${((y - picture.top) / scale).toFixed(1)}px`,
  };
}

/** A date as year, month and day (numeric) in the page's language ("en_us" → "en-us"); empty when unknown. */
export function wardrobeDate(value: string | number | null | undefined, language: string): string {
  if (value === null || value === undefined || value === "") return "";
  const time = new Date(value).getTime();
  if (Number.isNaN(time)) return "";
  try {
    return new Intl.DateTimeFormat(language.replace("_", "-"), { year: "numeric", month: "numeric", day: "numeric" }).format(time);
  } catch {
    return "";
  }
}
