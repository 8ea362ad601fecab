import { describe, expect, it } from "vitest";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { usePageHarness, waitForShow } from "./harness";

const harness = usePageHarness();

interface Look {
  tint: string | undefined;
  glassBase: string;
  sheet: string;
  ink: string;
  glass: string;
}

describe("themes in the built style sheet", () => {
  it.each([
    // themeId, glassStrength, lowSpec → tint, glass base, sheet, ink, glass (with blur it takes half of
    // what the strength leaves, for the texts on it)
    [0, 70, false, "dark", "rgb(16, 25, 20)", "rgba(21, 31, 26, 0.78)", "rgb(242, 247, 243)", "rgba(16, 25, 20, 0.791)"],
    [1, 0, false, "light", "rgb(250, 252, 250)", "rgba(248, 250, 248, 0.76)", "rgb(16, 23, 15)", "rgba(250, 252, 250, 0.56)"],
    [2, 100, false, "blue", "rgb(18, 24, 40)", "rgba(22, 28, 44, 0.8)", "rgb(242, 247, 243)", "rgba(18, 24, 40, 0.89)"],
    [3, 130, false, "midnight", "rgb(40, 46, 53)", "rgba(44, 50, 58, 0.82)", "rgb(242, 247, 243)", "rgba(40, 46, 53, 0.975)"],
    [4, 70, false, "purple", "rgb(38, 15, 64)", "rgba(40, 18, 68, 0.82)", "rgb(242, 247, 243)", "rgba(38, 15, 64, 0.791)"],
    [5, 70, false, "ocean", "rgb(203, 224, 255)", "rgba(214, 231, 255, 0.78)", "rgb(16, 23, 15)", "rgba(203, 224, 255, 0.791)"],
    [6, 20, true, "sakura", "rgb(255, 205, 196)", "rgba(255, 219, 211, 0.78)", "rgb(16, 23, 15)", "rgba(255, 205, 196, 0.86)"],
    [7, 200, true, "dark", "rgb(16, 25, 20)", "rgba(21, 31, 26, 0.78)", "rgb(242, 247, 243)", "rgba(16, 25, 20, 0.95)"],
  ])(
    "themeId %d, strength %d, low-spec %s: %s",
    async (themeId, glassStrength, lowSpec, tint, glassBase, sheet, ink, glass) => {
      const config = sampleConfig({ themeId, glassStrength, lowSpec });
      const page = await harness.openWithBridge({ replies: { boot: sampleBoot({ config }) } });
      await waitForShow(page);

      const look = await page.evaluate((): Look => {
        const probe = (style: string) => {
          const element = document.createElement("div");
          element.setAttribute("class", "probe");
          element.style.cssText = style;
          document.body.append(element);
          const computed = getComputedStyle(element).backgroundColor;
          element.remove();
          return computed;
        };
        return {
          tint: document.documentElement.dataset.tint,
          glassBase: probe("background: rgb(var(--g))"),
          sheet: probe("background: var(--sheet)"),
          ink: getComputedStyle(document.body).color,
          glass: getComputedStyle(document.querySelector(".glass") as Element).backgroundColor,
        };
      });
      // Colours keep their alpha in 8 bits, so the glass opacity is compared to within one step.
      const alpha = (colour: string) => Number(/rgba?\((?:[\d.]+, ){3}([\d.]+)\)/.exec(colour)?.[1] ?? 1);
      expect({ ...look, glass: look.glass.replace(/, [\d.]+\)$/, ")") }).toEqual({
        tint,
        glassBase,
        sheet,
        ink,
        glass: glass.replace(/, [\d.]+\)$/, ")"),
      });
      expect(alpha(look.glass)).toBeCloseTo(alpha(glass), 2);
      const blur = await page.evaluate(() => getComputedStyle(document.querySelector(".glass") as Element).backdropFilter);
      expect(blur).toBe(lowSpec ? "none" : "blur(30px) saturate(1.4)");
    },
  );
});
