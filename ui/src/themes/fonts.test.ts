import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readUiFile } from "../testing/files";
import { freeName } from "../testing/freeName";
import { texts, type TextTable } from "../texts/table";
import { LANGUAGES } from "../texts/languages";

const css = readUiFile("src/themes/fonts.css").toString("utf8");
const faces = [...css.matchAll(/url\("\.\/(fonts\/[\w.-]+)"\)[^;]*;\s*unicode-range:\s*([^;]+);/g)];
const ranges = faces.flatMap(([, , range]) =>
  (range ?? "").split(",").map((part) => {
    const [from = "0", to] = part.replace("U+", "").split("-");
    return [parseInt(from, 16), parseInt(to ?? from, 16)] as const;
  }),
);

const covered = (code: number) => ranges.some(([from, to]) => code >= from && code <= to);

/** Each character the texts show that the face does not cover, with its code point and first text. */
function uncovered(tables: Readonly<Record<string, TextTable>>): string[] {
  const first = new Map<string, string>();
  for (const [table, entries] of Object.entries(tables)) {
    for (const [key, text] of Object.entries(entries)) for (const c of text) if (!first.has(c)) first.set(c, `${table} ${key}`);
  }
  return [...first]
    .filter(([c]) => !covered(c.codePointAt(0) ?? 0))
    .map(([c, where]) => `${c} U+${(c.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, "0")} in ${where}`);
}

const languageNames = Object.fromEntries(LANGUAGES.map((language) => [language.code, language.name]));

describe("the text face", () => {
  it("covers every character the text tables can show", () => {
    // A text with a new character needs the face made again, from the installed packages:
    // node scripts/make-fonts.mjs
    expect(uncovered({ ...texts, languages: languageNames }), "not in src/themes/fonts.css").toEqual([]);
  });

  // The sample's key is one no table holds: here also on the tables with a key of the name the
  // sample takes on the real ones, so it stands in for no text the tables hold.
  const sampleKey = (tables: Readonly<Record<string, TextTable>>) => freeName("notes.title", Object.values(tables).flatMap((table) => Object.keys(table)));
  const taken = sampleKey(texts);
  const withTaken = Object.fromEntries(Object.entries(texts).map(([code, table]) => [code, { ...table, [taken]: "Notes" }]));
  it.each([
    ["the tables", texts],
    [`the tables with a key ${taken}`, withTaken],
  ])("names a character it lacks, and where it is shown, on %s", (_name, tables: Readonly<Record<string, TextTable>>) => {
    const key = sampleKey(tables);
    const zh_cn = { ...tables.zh_cn, [key]: "新龘" };
    expect(uncovered({ ...tables, zh_cn, languages: languageNames })).toEqual([`龘 U+9F98 in zh_cn ${key}`]);
  });

  it("declares only files that are there, under its own family, in three weights", () => {
    expect(faces.length).toBeGreaterThan(0);
    for (const [, file] of faces) expect(existsSync(join(process.cwd(), "src/themes", file ?? "")), file).toBe(true);
    expect(css).not.toMatch(/Noto Sans SC['"]?\s*;/);
    expect(css.match(/font-family: ZorvSans;/g)).toHaveLength(faces.length);
    expect(css.match(/font-weight: 400 600;/g)).toHaveLength(faces.length);
  });
});
