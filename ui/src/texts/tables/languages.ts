import type { TextKey } from './en_us';

export type LanguageCode = 'zh_cn' | 'zh_tw' | 'en_us' | 'ja_jp';

export interface Language {
  code: LanguageCode;
  /** Shown as is in every language. */
  name: string;
  description: TextKey;
}

/** Order of the language lists on the language page and in the first-run guide. */
export const LANGUAGES: readonly Language[] = [
  { code: 'zh_cn', name: '简体中文', description: 'lang.zh_cn' },
  { code: 'zh_tw', name: '繁體中文', description: 'lang.zh_tw' },
  { code: 'en_us', name: 'English', description: 'lang.en_us' },
  { code: 'ja_jp', name: '日本語', description: 'lang.ja_jp' },
];
