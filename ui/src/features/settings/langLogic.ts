import type { LanguageCode } from "../../service/types";
import { LANGUAGES, type Language } from "../../texts/languages";

export interface LanguageRow extends Language {
  current: boolean;
}

/** The language rows in their fixed order, the effective language marked. */
export function languageRows(current: LanguageCode): LanguageRow[] {
  return LANGUAGES.map((language) => ({ ...language, current: language.code === current }));
}
