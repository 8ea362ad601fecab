import { describe, expect, it } from "vitest";
import { THEMES, THEME_LOOKS, applyAppearance, currentTheme, glassAlpha, themeIndex, themeName } from "./themes";

describe("themes", () => {
  it.each([
    [0, "dark"],
    [1, "light"],
    [5, "ocean"],
    [6, "sakura"],
    [7, "dark"],
    [-1, "dark"],
    [2.5, "dark"],
  ])("themeId %d is %s", (themeId, name) => {
    expect(themeName(themeId)).toBe(name);
  });

  it("numbers the seven themes in order, each with its look", () => {
    expect(THEMES.map(themeIndex)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(Object.keys(THEME_LOOKS)).toEqual([...THEMES]);
    expect(THEMES.filter((name) => THEME_LOOKS[name].darkInk)).toEqual(["light", "ocean", "sakura"]);
  });

  it.each([
    [3, "sakura", "sakura"],
    [3, "pink", "midnight"],
    [3, "", "midnight"],
    [9, null, "dark"],
  ])("themeId %d with the preview tint %j shows %s", (themeId, tint, name) => {
    expect(currentTheme(themeId, tint)).toBe(name);
  });

  it.each([
    [0, "0.120"],
    [70, "0.582"],
    [100, "0.780"],
    [120, "0.912"],
    [130, "0.950"],
    [200, "0.950"],
  ])("glass strength %d gives --ga %s", (strength, alpha) => {
    expect(glassAlpha(strength)).toBe(alpha);
  });

  it("writes the theme, glass opacity and low-spec switch onto the document element", () => {
    const root = document.createElement("html");
    applyAppearance(root, { themeId: 4, glassStrength: 100, lowSpec: true });
    expect(root.dataset.tint).toBe("purple");
    expect(root.style.getPropertyValue("--ga")).toBe("0.780");
    expect(root.hasAttribute("data-lowspec")).toBe(true);

    applyAppearance(root, { themeId: 4, glassStrength: 0, lowSpec: false }, "ocean");
    expect(root.dataset.tint).toBe("ocean");
    expect(root.style.getPropertyValue("--ga")).toBe("0.120");
    expect(root.hasAttribute("data-lowspec")).toBe(false);
  });
});
