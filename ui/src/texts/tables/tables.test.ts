import { describe, expect, it } from 'vitest';
import en_us from './en_us';
import ja_jp from './ja_jp';
import { freeName } from '../../testing/freeName';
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

/**
 * Where the key list and the English table part: each key once, in both, in the table's order. No
 * count is held, so a new key changes none.
 */
function keyListProblems(keysByArea: Record<string, readonly string[]>, english: Record<string, string>): string[] {
  const listed = Object.entries(keysByArea).flatMap(([area, names]) => names.map((name) => `${area}.${name}`));
  const inTable = Object.keys(english);
  const problems = listed.filter((key, index) => listed.indexOf(key) !== index).map((key) => `${key} is listed twice`);
  for (const key of listed) if (!inTable.includes(key)) problems.push(`${key} is not in the English table`);
  for (const key of inTable) if (!listed.includes(key)) problems.push(`${key} is not in keys.fixture.ts`);
  const moved = inTable.findIndex((key, index) => listed[index] !== key);
  if (problems.length === 0 && moved !== -1) {
    problems.push(`${inTable[moved]} comes before ${listed[moved]} in the English table`);
  }
  return problems;
}

describe('key list', () => {
  /** The table with a text put in after the given key, where a new key of an area goes. */
  const insertedAfter = (english: Record<string, string>, key: string, added: [string, string]) =>
    Object.fromEntries(Object.entries(english).flatMap((entry) => (entry[0] === key ? [entry, added] : [entry])));

  /** The names the samples take on the tables given: a new area, and a new key of the first area. */
  function sampleNames(keysByArea: Record<string, readonly string[]>, english: Record<string, string>) {
    const area = freeName('notes', [...Object.keys(keysByArea), ...Object.keys(english).map((key) => key.split('.')[0] ?? '')]);
    const [first = '', names = []] = Object.entries(keysByArea)[0] ?? [];
    const inFirst = Object.keys(english).filter((key) => key.startsWith(`${first}.`));
    const name = freeName('notes', [...names, ...inFirst.map((key) => key.slice(first.length + 1))]);
    return { area, first, name };
  }

  /** The tables given with a new key of the first area, put in after its last. */
  const withKey = (keysByArea: Record<string, readonly string[]>, english: Record<string, string>, first: string, name: string) => ({
    keys: { ...keysByArea, [first]: [...(keysByArea[first] ?? []), name] },
    english: insertedAfter(english, `${first}.${keysByArea[first]?.at(-1)}`, [`${first}.${name}`, 'Notes']),
  });

  /** A new area and a new key of the first area, named to be neither an area nor a key of the tables given. */
  function samples(keysByArea: Record<string, readonly string[]>, english: Record<string, string>) {
    const { area, first, name } = sampleNames(keysByArea, english);
    const withArea = (list: string[]) => ({ ...keysByArea, [area]: list });
    const both = withArea(['title', 'empty']);
    const inTable = { ...english, [`${area}.title`]: 'Notes', [`${area}.empty`]: 'No notes yet' };
    const newKey = withKey(keysByArea, english, first, name);
    return [
      ['a new area in both', both, inTable, []],
      ['a new key in both', newKey.keys, newKey.english, []],
      ['a key only in the list', both, { ...english, [`${area}.title`]: 'Notes' }, [`${area}.empty is not in the English table`]],
      ['a key only in the table', withArea(['title']), inTable, [`${area}.empty is not in keys.fixture.ts`]],
      ['a key listed twice', withArea(['title', 'empty', 'title']), inTable, [`${area}.title is listed twice`]],
      ['keys in another order', withArea(['empty', 'title']), inTable, [`${area}.title comes before ${area}.empty in the English table`]],
    ] as const;
  }

  // The samples stay new whatever the tables hold: here also on the tables with an area and a key of
  // the names the samples take on the real ones. Those names are none of the tables', so no sample
  // stands in for an area the tables hold, whatever keys it has.
  const taken = sampleNames(KEYS_BY_AREA, en_us);
  const takenKey = withKey(KEYS_BY_AREA, en_us, taken.first, taken.name);
  const withTaken = {
    keys: { ...takenKey.keys, [taken.area]: ['title', 'empty', 'add'] },
    english: { ...takenKey.english, [`${taken.area}.title`]: 'Notes', [`${taken.area}.empty`]: 'None', [`${taken.area}.add`]: 'Add' },
  };
  describe.each([
    ['the tables', KEYS_BY_AREA, en_us],
    [`the tables with an area ${taken.area} and a key ${taken.first}.${taken.name}`, withTaken.keys, withTaken.english],
  ])('on %s', (_tables, keysByArea: Record<string, readonly string[]>, english: Record<string, string>) => {
    it('is the English key set, each key once, in order', () => {
      expect(keyListProblems(keysByArea, english)).toEqual([]);
    });

    it.each(samples(keysByArea, english))('finds %s', (_name, keys: Record<string, readonly string[]>, table: Record<string, string>, problems: readonly string[]) => {
      expect(keyListProblems(keys, table)).toEqual(problems);
    });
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
