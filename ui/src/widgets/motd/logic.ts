export interface MotdStyle {
  color?: string;
  bold?: boolean;
  italic?: boolean;
  /** One line decoration at a time: the later code replaces the earlier. */
  decoration?: "underline" | "line-through";
}

export interface MotdSegment {
  text: string;
  style: MotdStyle;
}

/** The standard formatting colours of the game. */
export const MOTD_COLORS: Readonly<Record<string, string>> = {
  "0": "#000000",
  "1": "#0000aa",
  "2": "#00aa00",
  "3": "#00aaaa",
  "4": "#aa0000",
  "5": "#aa00aa",
  "6": "#ffaa00",
  "7": "#aaaaaa",
  "8": "#555555",
  "9": "#5555ff",
  a: "#55ff55",
  b: "#55ffff",
  c: "#ff5555",
  d: "#ff55ff",
  e: "#ffff55",
  f: "#ffffff",
};

function applyCode(style: MotdStyle, code: string): MotdStyle {
  const color = MOTD_COLORS[code];
  if (color) return { color };
  switch (code) {
    case "l":
      return { ...style, bold: true };
    case "o":
      return { ...style, italic: true };
    case "n":
      return { ...style, decoration: "underline" };
    case "m":
      return { ...style, decoration: "line-through" };
    case "r":
      return {};
    default:
      return style;
  }
}

/** Splits text with "§" formatting codes into styled pieces; the codes themselves are never shown. */
export function parseMotd(text: string): MotdSegment[] {
  const [first = "", ...rest] = text.split("§");
  const segments: MotdSegment[] = first === "" ? [] : [{ text: first, style: {} }];
  let style: MotdStyle = {};
  for (const piece of rest) {
    const [code = "", ...tail] = Array.from(piece);
    style = applyCode(style, code.toLowerCase());
    const body = tail.join("");
    if (body !== "") segments.push({ text: body, style });
  }
  return segments;
}
