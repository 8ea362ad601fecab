import type { CSSProperties } from "react";
import glyphs from "./glyphs.json";

export type FontGlyphName = keyof typeof glyphs;
export type GlyphName = FontGlyphName | "music" | "pause" | "pencil";

/** Three glyphs are drawn as paths in a 24 × 24 box instead of coming from the icon font. */
const DRAWN: Readonly<Record<Exclude<GlyphName, FontGlyphName>, string>> = {
  music: "M8 5.6 19 3.2v12a2.9 2.9 0 1 1-1.9-2.7V7.3L9.9 8.9v8.4A2.9 2.9 0 1 1 8 14.6Z",
  pause: "M6.8 5h3.6v14H6.8zm6.8 0h3.6v14h-3.6z",
  pencil: "M15.9 3.7a1.9 1.9 0 0 1 2.7 0l1.7 1.7a1.9 1.9 0 0 1 0 2.7L9.6 18.8l-5.3 1.3 1.3-5.3ZM14.3 6.6l3.1 3.1-1 1-3.1-3.1Z",
};

export function isGlyphName(name: string): name is GlyphName {
  return Object.hasOwn(glyphs, name) || Object.hasOwn(DRAWN, name);
}

/** The icon font's character for a glyph name. */
export function glyphCharacter(name: FontGlyphName): string {
  return String.fromCodePoint(glyphs[name].codePoint);
}

export interface GlyphProps {
  name: GlyphName;
  className?: string;
  style?: CSSProperties;
}

/** One icon; decorative, so the control that holds it carries the name. */
export function Glyph({ name, className, style }: GlyphProps) {
  if (Object.hasOwn(DRAWN, name)) {
    return (
      <svg
        className={className ? `ic-drawn ${className}` : "ic-drawn"}
        style={style}
        viewBox="0 0 24 24"
        aria-hidden="true"
        data-glyph={name}
      >
        <path d={DRAWN[name as keyof typeof DRAWN]} fill="currentColor" />
      </svg>
    );
  }
  return (
    <span className={className ? `ic ${className}` : "ic"} style={style} aria-hidden="true" data-glyph={name}>
      {glyphCharacter(name as FontGlyphName)}
    </span>
  );
}
