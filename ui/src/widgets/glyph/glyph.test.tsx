import { readUiFile } from "../../testing/files";
import { render } from "@testing-library/react";
import { Font } from "fonteditor-core";
import { describe, expect, it } from "vitest";
import { Glyph, glyphCharacter, isGlyphName, type FontGlyphName } from "./Glyph";
import glyphs from "./glyphs.json";

const NAMES = `home document terminal monitor sun translate info web discord bilibili bilibiliTv github minimize
  close caret plus check play download search refresh copy person shield external list diagnostics wrench
  warning user users server camera image folder star starFill archive key mail lock logout activity chart
  calendar clock bell sliders cpu trash moon layout heart xCircle zorv cloudBolt`.split(/\s+/);

describe("the icon font", () => {
  it("holds a glyph at every named code point, each name its own", () => {
    const font = Font.create(readUiFile("src/widgets/glyph/zorv-icons.ttf"), { type: "ttf" }).get();
    const mapped = new Map(font.glyf.flatMap((glyph) => (glyph.unicode ?? []).map((code) => [code, glyph] as const)));
    expect(Object.keys(glyphs).sort()).toEqual([...NAMES].sort());
    for (const name of NAMES as FontGlyphName[]) {
      const glyph = mapped.get(glyphs[name].codePoint);
      expect(glyph?.contours?.length ?? 0, name).toBeGreaterThan(0);
    }
    expect(new Set(Object.values(glyphs).map((glyph) => glyph.codePoint)).size).toBe(NAMES.length);
    expect(font.name.fontFamily).toBe("ZorvIcon");
  });
});

describe("Glyph", () => {
  it.each([
    ["home", "span.ic"],
    ["zorv", "span.ic"],
    ["music", "svg.ic-drawn"],
    ["pencil", "svg.ic-drawn"],
  ] as const)("%s is drawn as %s, hidden from assistive technology", (name, selector) => {
    const { container } = render(<Glyph name={name} className="big" />);
    const element = container.querySelector(selector);
    expect(element?.getAttribute("aria-hidden")).toBe("true");
    expect(element?.classList.contains("big")).toBe(true);
    if (selector === "span.ic") expect(element?.textContent).toBe(glyphCharacter(name as FontGlyphName));
  });

  it("knows its names", () => {
    expect(isGlyphName("pause")).toBe(true);
    expect(isGlyphName("starFill")).toBe(true);
    expect(isGlyphName("toString")).toBe(false);
  });
});
