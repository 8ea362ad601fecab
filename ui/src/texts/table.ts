import type { LanguageCode } from "../service/types";
import en_us from "./tables/en_us";
import ja_jp from "./tables/ja_jp";
import zh_cn from "./tables/zh_cn";
import zh_tw from "./tables/zh_tw";

export type TextTable = Readonly<Record<string, string>>;

// Every language holds the same keys with the same placeholders; a translation may reorder them.
export const texts: Readonly<Record<LanguageCode, TextTable>> = { zh_cn, zh_tw, en_us, ja_jp };
