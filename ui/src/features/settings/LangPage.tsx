import type { LanguageCode } from "../../service/types";
import type { Translate } from "../../texts/translate";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { LanguageRows } from "../../widgets/language/LanguageRows";
import { View } from "../../widgets/view/View";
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
        <LanguageRows t={t} current={language} pick={setLanguage} />
        <Spot />
        <Rim />
      </section>
    </View>
  );
}
