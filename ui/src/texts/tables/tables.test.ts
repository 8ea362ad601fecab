import { describe, expect, it } from 'vitest';
import en_us from './en_us';
import ja_jp from './ja_jp';
import { KEYS_BY_AREA } from './keys.fixture';
import { LANGUAGES } from './languages';
import zh_cn from './zh_cn';
import zh_tw from './zh_tw';

const tables: Record<string, Record<string, string>> = { zh_cn, zh_tw, en_us, ja_jp };
const expectedKeys = Object.entries(KEYS_BY_AREA).flatMap(([area, names]) =>
  names.map((name) => `${area}.${name}`),
);

const placeholders = (text: string | undefined) =>
  [...new Set(text?.match(/\{\d+\}/g) ?? [])].sort();

describe('key list', () => {
  it('has 48 areas and 922 keys, each once', () => {
    expect(Object.keys(KEYS_BY_AREA)).toHaveLength(48);
    expect(expectedKeys).toHaveLength(922);
    expect(new Set(expectedKeys).size).toBe(922);
  });

  it('is the English key set, in order', () => {
    expect(Object.keys(en_us)).toEqual(expectedKeys);
  });

  it('lists the four languages in order, each with a described code', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(['zh_cn', 'zh_tw', 'en_us', 'ja_jp']);
    for (const l of LANGUAGES) expect(l.description).toBe(`lang.${l.code}`);
  });
});

describe.each(Object.entries(tables))('%s', (_code, table) => {
  it('holds exactly the English keys', () => {
    expect(Object.keys(table).sort()).toEqual([...expectedKeys].sort());
  });

  it('keeps the placeholders of each English text', () => {
    const wrong = expectedKeys.filter(
      (key) => placeholders(table[key]).join() !== placeholders(en_us[key as keyof typeof en_us]).join(),
    );
    expect(wrong).toEqual([]);
  });

  it('has plain, non-empty texts', () => {
    const bad = expectedKeys.filter((key) => {
      const text = table[key];
      return typeof text !== 'string' || text.trim() === '' || /[\r\n<>]/.test(text);
    });
    expect(bad).toEqual([]);
  });
});

it('keeps the given translations', () => {
  expect(ja_jp['logs.shown']).toBe('{1} 行中 {0} 行');
  expect(LANGUAGES.map((l) => l.name)).toEqual(['简体中文', '繁體中文', 'English', '日本語']);
});

describe('the game folder', () => {
  // One term per language for the folder the game lives in; generic folders keep the plain word.
  const gameFolderKeys = expectedKeys.filter((key) => /game folder/i.test(en_us[key as keyof typeof en_us]));

  it.each([
    ['zh_cn', '游戏目录', /游戏文件夹|遊戲|游戏路径/],
    ['zh_tw', '遊戲目錄', /遊戲資料夾|游戏|遊戲路徑/],
    ['ja_jp', 'ゲームフォルダー', /ゲームディレクトリ|ゲームフォルダ(?!ー)/],
  ])('is named %s one way', (code, term, drift) => {
    const table = tables[code] ?? {};
    expect(gameFolderKeys.length).toBeGreaterThan(10);
    expect(gameFolderKeys.filter((key) => !table[key]?.includes(term))).toEqual([]);
    expect(Object.entries(table).filter(([, text]) => drift.test(text))).toEqual([]);
  });

  it.each(['dir.moveHint', 'dir.useExistingHint', 'dir.redownloadHint', 'dir.stage.removingOld'])(
    '%s calls the old or current game folder a directory in Chinese',
    (key) => {
      expect(tables.zh_cn?.[key]).toMatch(/目录/);
      expect(tables.zh_tw?.[key]).toMatch(/目錄/);
    },
  );
});
