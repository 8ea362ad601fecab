import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshotter, usePageHarness } from "./harness";

const harness = usePageHarness();
const screenshot = screenshotter("");

const THEMES = ["dark", "light", "blue", "midnight", "purple", "ocean", "sakura"];
const LANGUAGES = ["zh_cn", "zh_tw", "en_us", "ja_jp"];
const TITLES: Record<string, [look: string, lang: string]> = {
  en_us: ["Appearance", "Language"],
};

async function ready(page: Page): Promise<void> {
  await page.locator(".view:not([hidden]) h1").waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
}

describe("page previews", () => {
  it.each(["look", "lang"].flatMap((view) => THEMES.map((tint) => [view, tint])))(
    "renders the %s page in the %s theme in every language",
    async (view, tint) => {
      const page = await harness.openPreview(view, { tint, still: true });
      for (const lang of LANGUAGES) {
        await harness.goToPreview(page, view, { tint, lang, still: true });
        await ready(page);
        expect(await page.evaluate(() => document.documentElement.dataset.tint)).toBe(tint);
        await screenshot(page, `${view}-${tint}-${lang}`);
      }
      // Every face the page uses came from its own files.
      const faces = await page.evaluate(() =>
        [...document.fonts].filter((face) => face.status === "loaded").map((face) => face.family.replace(/"/g, "")),
      );
      expect(new Set(faces)).toEqual(new Set(["ZorvSans", "ZorvIcon"]));
    },
  );

  it("switches the language of the whole page at once", async () => {
    const page = await harness.openPreview("lang", { lang: "zh_cn", still: true });
    await ready(page);
    await page.getByRole("button", { name: /English/ }).click();
    await page.getByRole("heading", { level: 1, name: TITLES.en_us?.[1] }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en-us");
    expect(await page.locator("#langs [aria-current=true]").getAttribute("data-lang")).toBe("en_us");
  });

  it("steps the glass strength with the keyboard and writes the glass opacity", async () => {
    const page = await harness.openPreview("look", { still: true });
    await ready(page);
    const slider = page.getByRole("slider", { name: "Panel tint" });
    await slider.focus();
    for (let i = 0; i < 25; i++) await page.keyboard.press("ArrowRight");
    expect(await slider.getAttribute("aria-valuenow")).toBe("200");
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--ga"))).toBe("0.950");
    for (let i = 0; i < 25; i++) await page.keyboard.press("ArrowLeft");
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--ga"))).toBe("0.120");
  });

  it("covers the page in pixels before a picked theme shows, and then withdraws them", async () => {
    const page = await harness.openPreview("look", {});
    await page.clock.install();
    await ready(page);
    // The installed clock still runs on by itself; only the test may move it from here.
    await page.clock.pauseAt(Date.now() + 5_000);
    await page.getByRole("button", { name: "Sakura" }).click();
    // The canvas lies over the page root.
    const boxes = await page.evaluate(() => {
      const box = (element: Element | null) => {
        const rect = element?.getBoundingClientRect();
        return rect ? [rect.left, rect.top, rect.width, rect.height] : null;
      };
      return { canvas: box(document.querySelector(".fx-pixel-swap")), root: box(document.getElementById("root")) };
    });
    expect(boxes.canvas).toEqual(boxes.root);
    await page.clock.runFor(600);
    expect(await page.evaluate(() => document.documentElement.dataset.tint)).toBe("dark");
    await page.clock.runFor(100);
    expect(await page.evaluate(() => document.documentElement.dataset.tint)).toBe("sakura");
    expect(await page.locator(".fx-pixel-swap").count()).toBe(1);
    await page.clock.runFor(700);
    expect(await page.locator(".fx-pixel-swap").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Sakura", pressed: true }).count()).toBe(1);
  });

  it("changes the theme at once, without pixels, when the system asks for reduced motion", async () => {
    const page = await harness.openPreview("look", {}, { reducedMotion: "reduce" });
    await ready(page);
    await page.getByRole("button", { name: "Sea" }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.tint)).toBe("ocean");
    expect(await page.locator(".fx-pixel-swap").count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.hasAttribute("data-fx"))).toBe(false);
    expect(await page.locator(".dc").count()).toBe(0);
  });
});
