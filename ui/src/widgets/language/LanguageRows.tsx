import type { LanguageCode } from "../../service/types";
import { LANGUAGES } from "../../texts/languages";
import type { Translate } from "../../texts/translate";
import { Glyph } from "../glyph/Glyph";

export interface LanguageRowsProps {
  t: Translate;
  /** The language marked as the current one. */
  current: LanguageCode;
  pick(code: LanguageCode): void;
}

/**
 * The languages as rows, each named in its own words and described in the page's language: one
 * list with one look on the Language page and in the first-run guide. The description takes the
 * secondary ink, which reads on the page's glass as on a sheet.
 */
export function LanguageRows({ t, current, pick }: LanguageRowsProps) {
  return LANGUAGES.map((language) => {
    const on = language.code === current;
    return (
      <button
        key={language.code}
        type="button"
        className={on ? "row tall lang-row on" : "row tall lang-row"}
        data-lang={language.code}
        aria-current={on ? "true" : undefined}
        onClick={() => pick(language.code)}
      >
        <span className="row-text">
          <strong>{language.name}</strong>
          <span className="lang-sub">{t(language.description)}</span>
        </span>
        {on && <Glyph name="check" className="lang-check" />}
      </button>
    );
  });
}
