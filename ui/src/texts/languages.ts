import type { LanguageCode } from "../service/types";

export { LANGUAGES, type Language } from "./tables/languages";

/** The default language for a language tag such as "zh-Hant-HK" or "en-GB". */
export function systemLanguage(tag: string = navigator.language ?? ""): LanguageCode {
  const lower = tag.toLowerCase();
  if (lower.startsWith("ja")) return "ja_jp";
  if (lower.startsWith("zh")) return ["hant", "tw", "hk", "mo"].some((mark) => lower.includes(mark)) ? "zh_tw" : "zh_cn";
  return lower === "" ? "zh_cn" : "en_us";
}

/** The chosen language, or the system's while the user has not chosen one. */
export function effectiveLanguage(configured: LanguageCode | "", tag?: string): LanguageCode {
  return configured === "" ? systemLanguage(tag) : configured;
}

/** The language as a document language and date locale ("en-us"). */
export function languageTag(code: LanguageCode): string {
  return code.replace("_", "-");
}
