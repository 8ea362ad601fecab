import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { clashes, featureOf, namesIn, readSheets, selectorsOf, type Clash, type Sheet } from "./styles";

const told = (clash: Clash) => `${clash.name} is named by ${clash.file} ("${clash.selector}") and by ${clash.others.join(", ")}`;

describe("class names across the style sheets", () => {
  it("reads the selectors of style rules, also in conditional blocks, and nothing else", () => {
    const css = [
      "/* .gone { } */",
      '.a, .b > .c:is(.d, .e) { content: "{ .f }"; }',
      "@media (max-width: 10px) { .g:hover { color: red; } }",
      "@keyframes spin { from { opacity: 0; } 50% { opacity: 1; } }",
      "@font-face { font-family: X; }",
      ':root[data-tint="light"] .h::after { width: 1.5px; }',
    ].join("\n");
    expect(selectorsOf(css)).toEqual([".a", ".b > .c:is(.d, .e)", ".g:hover", ':root[data-tint="light"] .h::after']);
    expect(namesIn('#dock .sheet[data-m="dir"] .b.p:not(.off)[title="a.b"]')).toEqual(["#dock", ".sheet", '[data-m="dir"]', ".b", ".p", ".off"]);
  });

  const sheet = (file: string, ...rules: string[]): Sheet => ({ file, css: rules.map((rule) => `${rule} { color: red; }`).join("\n") });
  const SHARED = sheet("widgets/widgets.css", ".row", ".note");

  it.each<[string, Sheet[], string[]]>([
    ["the same class on its own in two features", [sheet("features/a/a.css", ".pill"), sheet("features/b/b.css", ".pill h3")], [
      '.pill is named by features/a/a.css (".pill") and by features/b/b.css',
      '.pill is named by features/b/b.css (".pill h3") and by features/a/a.css',
    ]],
    ["one side tied to a class of its own", [sheet("features/a/a.css", ".a-box .pill"), sheet("features/b/b.css", ".pill")], [
      '.pill is named by features/b/b.css (".pill") and by features/a/a.css',
    ]],
    ["both sides tied to their own page, sheet or element", [sheet("features/a/a.css", '.view[data-v="a"] .pill'), sheet("features/b/b.css", '.sheet[data-m="b"] .pill', "#bBox .pill")], []],
    ["a shared class restyled inside a feature's own place", [SHARED, sheet("features/a/a.css", ".a-box .note"), sheet("features/b/b.css", ".b-box .note")], []],
    ["a state class beside another feature's one, untied", [SHARED, sheet("features/a/a.css", ".row.on"), sheet("features/b/b.css", ".b-tile.on")], [
      '.on is named by features/a/a.css (".row.on") and by features/b/b.css',
    ]],
    ["two sheets of one feature", [sheet("features/a/one.css", ".pill"), sheet("features/a/two.css", ".pill")], []],
  ])("%s", (_name, sheets, found) => {
    expect(clashes(sheets).map(told)).toEqual(found);
  });

  it("holds for every style sheet of the page", () => {
    const sheets = readSheets(join(process.cwd(), "src"));
    // The scan reads the real tree: the features' sheets and the shared ones are there to check.
    expect(sheets.filter((entry) => featureOf(entry.file) !== null).length).toBeGreaterThan(20);
    expect(sheets.map((entry) => entry.file)).toContain("widgets/widgets.css");
    expect(clashes(sheets).map(told)).toEqual([]);
  });
});
