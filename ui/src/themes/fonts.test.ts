import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readUiFile } from "../testing/files";
import { texts } from "../texts/table";
import { LANGUAGES } from "../texts/languages";

const css = readUiFile("src/themes/fonts.css").toString("utf8");
const faces = [...css.matchAll(/url\("\.\/(fonts\/[\w.-]+)"\)[^;]*;\s*unicode-range:\s*([^;]+);/g)];
const ranges = faces.flatMap(([, , range]) =>
  (range ?? "").split(",").map((part) => {
    const [from = "0", to] = part.replace("U+", "").split("-");
    return [parseInt(from, 16), parseInt(to ?? from, 16)] as const;
  }),
);

describe("the text face", () => {
  it("covers every character the text tables can show", () => {
    const shown = new Set<string>();
    for (const table of Object.values(texts)) for (const text of Object.values(table)) for (const c of text) shown.add(c);
    for (const language of LANGUAGES) for (const c of language.name) shown.add(c);
    const missing = [...shown].filter((c) => {
      const code = c.codePointAt(0) ?? 0;
      return !ranges.some(([from, to]) => code >= from && code <= to);
    });
    // A new text with a new character needs the fonts made again: node scripts/make-fonts.mjs
    expect(missing.join("")).toBe("");
  });

  it("declares only files that are there, under its own family, in three weights", () => {
    expect(faces.length).toBeGreaterThan(0);
    for (const [, file] of faces) expect(existsSync(join(process.cwd(), "src/themes", file ?? "")), file).toBe(true);
    expect(css).not.toMatch(/Noto Sans SC['"]?\s*;/);
    expect(css.match(/font-family: ZorvSans;/g)).toHaveLength(faces.length);
    expect(css.match(/font-weight: 400 600;/g)).toHaveLength(faces.length);
  });
});
