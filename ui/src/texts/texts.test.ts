import { describe, expect, it } from "vitest";
import type { LanguageCode } from "../service/types";
import { errorText } from "./errors";
import { LANGUAGES, effectiveLanguage, systemLanguage } from "./languages";
import { texts } from "./table";
import en_us from "./tables/en_us";
import zh_cn from "./tables/zh_cn";
import { fillPlaceholders, hasText, makeTranslator } from "./translate";

const en = makeTranslator("en_us");
const placeholders = (text: string) => [...text.matchAll(/\{\d+\}/g)].map((match) => match[0]).sort();

describe("text tables", () => {
  it("hold the same keys and placeholders in every language", () => {
    const keys = Object.keys(texts.zh_cn).sort();
    for (const { code } of LANGUAGES) {
      expect(Object.keys(texts[code]).sort(), code).toEqual(keys);
      for (const key of keys) {
        expect(placeholders(texts[code][key] as string), `${code} ${key}`).toEqual(placeholders(texts.en_us[key] as string));
      }
    }
  });
});

describe("t", () => {
  it.each([
    ["a key without its argument keeps the placeholder", ["account.removed"], "Removed {0}"],
    ["a missing key stands for itself", ["no.such.key", "x"], "no.such.key"],
    ["an argument fills its placeholder", ["account.removed", "Alex"], "Removed Alex"],
    ["0 is put in like any value", ["account.removed", 0], "Removed 0"],
    ["the empty text is put in", ["account.removed", ""], "Removed "],
    ["null leaves the placeholder", ["account.removed", null], "Removed {0}"],
    ["undefined leaves the placeholder", ["account.removed", undefined], "Removed {0}"],
    ["a placeholder inside an argument is not filled again", ["rate.left", "a {1} b", "c"], "a {1} b · c left"],
  ] as [string, [string, ...unknown[]], string][])("%s", (_case, [key, ...args], text) => {
    expect(en(key, ...args)).toBe(text);
  });

  it("lets a translation reorder its placeholders", () => {
    expect(makeTranslator("ja_jp")("logs.shown", 5, 20)).toBe("20 行中 5 行");
    expect(en("logs.shown", 5, 20)).toBe("5 of 20 lines");
  });

  it.each([
    ["{0}{1}{0}", ["a", "b"], "aba"],
    ["{1} {10}", ["x", "y"], "y {10}"],
    ["{0}", ["{0}"], "{0}"],
    ["{ 0 } {a} {}", ["x"], "{ 0 } {a} {}"],
  ])("fills %s from %j as %s", (text, args, filled) => {
    expect(fillPlaceholders(text, args)).toBe(filled);
  });

  it("knows which keys have a text", () => {
    expect(hasText("error.unknown")).toBe(true);
    expect(hasText("error.nope")).toBe(false);
    expect(hasText("toString")).toBe(false);
  });
});

describe("languages", () => {
  it.each([
    ["zh-HK", "zh_tw"],
    ["zh-MO", "zh_tw"],
    ["zh-Hant-CN", "zh_tw"],
    ["zh-TW", "zh_tw"],
    ["ZH-tw", "zh_tw"],
    ["zh-CN", "zh_cn"],
    ["zh-SG", "zh_cn"],
    ["zh", "zh_cn"],
    ["ja-JP", "ja_jp"],
    ["ja", "ja_jp"],
    ["en-GB", "en_us"],
    ["fr-FR", "en_us"],
    ["de", "en_us"],
    ["", "zh_cn"],
  ])("%s gives %s", (tag, code) => {
    expect(systemLanguage(tag)).toBe(code);
  });

  it("prefers the chosen language over the system's", () => {
    expect(effectiveLanguage("ja_jp", "en-US")).toBe("ja_jp");
    expect(effectiveLanguage("", "en-US")).toBe("en_us");
  });
});

describe("errorText", () => {
  it.each([
    ["a code with a text and no detail", { code: "config.saveFailed", detail: null }, "Could not save settings: "],
    ["a code with a text and a detail", { code: "config.saveFailed", detail: "disk full" }, "Could not save settings: disk full"],
    ["a code without detail key", { code: "launch.alreadyRunning" }, "The game is already starting or running"],
    ["a game-task code under its own key", { code: "repair.failure.diskFull", detail: null }, en_us["repair.failure.diskFull"]],
    ["an unknown game-task code", { code: "repair.failure.newKind", detail: null }, "Something went wrong: repair.failure.newKind"],
    ["an unknown code with a detail", { code: "foo.bar", detail: "why" }, "Something went wrong: why"],
    ["an unknown code without a detail", { code: "foo.bar", detail: null }, "Something went wrong: foo.bar"],
    ["an unknown code with an empty detail", { code: "foo.bar", detail: "" }, "Something went wrong: "],
    ["a shell refusal", "invalid args `page` for command `config_library`", "Something went wrong: invalid args `page` for command `config_library`"],
    ["a detail holding a placeholder", { code: "config.saveFailed", detail: "C:\\{0}\\{1}" }, "Could not save settings: C:\\{0}\\{1}"],
    ["an object without a code", { message: "x" }, "Something went wrong: [object Object]"],
    ["a code that is not text", { code: 5, detail: "x" }, "Something went wrong: [object Object]"],
    ["nothing at all", undefined, "Something went wrong: undefined"],
  ])("%s", (_case, error, text) => {
    expect(errorText(en, error)).toBe(text);
  });

  // A store the launcher left as it is names the file, the cause and the way out, in every language.
  it.each(["store.anotherUser", "store.notRegularFile", "store.folder"])("says %s with the file in each language", (code) => {
    const file = "/home/alex/.config/zorv/Config.json";
    const said = LANGUAGES.map(({ code: language }) => errorText(makeTranslator(language), { code, detail: file }));
    for (const [index, text] of said.entries()) {
      const language = LANGUAGES[index]?.code ?? "";
      expect(text, language).toContain(file);
      expect(text, language).toBe(fillPlaceholders(texts[language as LanguageCode][`error.${code}`] as string, [file]));
      expect(text.length, language).toBeGreaterThan(file.length + 10);
    }
    expect(new Set(said).size, "each language its own").toBe(LANGUAGES.length);
  });

  it("tells the three causes apart", () => {
    const codes = ["store.anotherUser", "store.notRegularFile", "store.folder"];
    for (const { code: language } of LANGUAGES) {
      const t = makeTranslator(language);
      expect(new Set(codes.map((code) => errorText(t, { code, detail: "x" }))).size, language).toBe(codes.length);
    }
    expect(errorText(en, { code: "store.anotherUser", detail: "x" })).toMatch(/another user.*give it back to your user, or remove it/i);
    expect(errorText(en, { code: "store.notRegularFile", detail: "x" })).toMatch(/not a regular file.*remove it/i);
    expect(errorText(en, { code: "store.folder", detail: "x" })).toMatch(/folder.*remove it/i);
  });

  it("uses the translator it is given", () => {
    const zh = makeTranslator("zh_cn" satisfies LanguageCode);
    expect(errorText(zh, { code: "directory.busy", detail: null })).toBe(zh_cn["error.directory.busy"]);
    expect(errorText(en, { code: "directory.busy", detail: null })).toBe("The game folder is being moved. Try again once it’s done");
  });
});
