import type { LanguageCode } from "../../service/types";
import type { Translate } from "../../texts/translate";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { View } from "../../widgets/view/View";
import { languageRows } from "./langLogic";
import "./lang.css";

export interface LangPageProps {
  t: Translate;
  /** The effective language: the chosen one, or the system's while none is chosen. */
  language: LanguageCode;
  setLanguage(code: LanguageCode): void;
}

/** The language page: one row per language; a click changes the whole page at once. */
export function LangPage({ t, language, setLanguage }: LangPageProps) {
  return (
    <View name="lang">
      <h1 className="title st">
        <DecodeText text={t("lang.title")} />
      </h1>
      <section id="langs" className="block glass st">
        {languageRows(language).map((row) => (
          <button
            key={row.code}
            type="button"
            className={row.current ? "row tall on" : "row tall"}
            data-lang={row.code}
            aria-current={row.current ? "true" : undefined}
            onClick={() => setLanguage(row.code)}
          >
            <span className="row-text">
              <strong>{row.name}</strong>
              <span className="hint">{t(row.description)}</span>
            </span>
            {row.current && <Glyph name="check" className="lang-check" />}
          </button>
        ))}
        <Spot />
        <Rim />
      </section>
    </View>
  );
}
