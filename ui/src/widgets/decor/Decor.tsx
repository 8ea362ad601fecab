import type { Translate } from "../../texts/translate";
import { Glyph, type GlyphName } from "../glyph/Glyph";
import { tipProps, type TipSide } from "../tip/logic";
import supporterBadge from "./supporter.svg";

export interface TileProps {
  glyph: GlyphName;
  background: string;
  large?: boolean;
}

/** A small coloured square holding a white glyph. */
export function Tile({ glyph, background, large = false }: TileProps) {
  return (
    <span className={large ? "tile lg" : "tile"} style={{ background }} aria-hidden="true">
      <Glyph name={glyph} />
    </span>
  );
}

/** An outline chevron drawn from the page's shared symbol (ChevronSymbol). */
export function Chevron() {
  return (
    <svg className="chev" width="8" height="14" viewBox="0 0 8 14" aria-hidden="true">
      <use href="#chev" />
    </svg>
  );
}

/** The shared chevron, placed once in the page root's hidden definitions. */
export function ChevronSymbol() {
  return (
    <symbol id="chev" viewBox="0 0 8 14">
      <path d="m1 1 6 6-6 6" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </symbol>
  );
}

/**
 * The supporter picture, named by its label, which is also its tip of the page's own: inside a
 * control (the account card) a title would be the toolkit's, over the card's second line. There
 * it lies after the badge's end, on the badge's own line.
 */
export function SupporterBadge({ label, tipSide }: { label: string; tipSide?: TipSide }) {
  return <img className="sup" src={supporterBadge} alt={label} {...tipProps(label, { words: "repeat", side: tipSide })} draggable={false} />;
}

export type ChangeType = "fix" | "add" | "remove";

/** A changelog entry's type as a coloured tag. */
export function TypeTag({ type, t }: { type: ChangeType; t: Translate }) {
  return <span className={`type ${type}`}>{t(`type.${type}`)}</span>;
}
