import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PAGES, type PageId } from "../src/state/nav";
import { THEMES } from "../src/themes/themes";
import { usePageHarness } from "./harness";
import { scaled } from "./limits";
import { photoTexts, readContrast, type Reading } from "./onPhoto";

const harness = usePageHarness();

/** The built-in photo behind every page, without motion or the player figure. */
async function open(): Promise<Page> {
  const page = await harness.openPlain({ query: "still&noscene&noavatar" });
  await page.locator(".item[data-go]").first().waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

async function show(page: Page, id: PageId): Promise<void> {
  await page.locator(`.item[data-go="${id}"]`).click();
  await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
  await page.waitForFunction(() => document.querySelectorAll("#app > .view:not([hidden])").length === 1);
  // The entrance moves texts with their plates; read them where they come to rest, as the shot does.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ).then(() => undefined),
  );
}

async function pickTheme(page: Page, tint: string): Promise<void> {
  await show(page, "look");
  await page.locator(`.th[data-t="${tint}"]`).click();
  await page.waitForFunction((name) => document.documentElement.dataset.tint === name, tint);
}

describe("texts standing on the photo", () => {
  // Where a text stands depends on the page; how it is drawn, on the theme. Every page is read in
  // the first theme, and the pages holding every kind of such text in each of the others.
  it.each<[string, readonly PageId[]]>([[THEMES[0], PAGES], ...THEMES.slice(1).map((tint) => [tint, ["look", "about"]] as [string, PageId[]])])(
    "keep a contrast of at least 4.5:1 against the brightest photo behind them in the %s theme",
    async (tint, pages) => {
      const page = await open();
      await pickTheme(page, tint);
      const low: (Reading & { page: string })[] = [];
      const kinds = new Set<string>();
      for (const id of pages) {
        await show(page, id);
        for (const reading of await readContrast(page, await photoTexts(page))) {
          kinds.add(reading.where);
          if (reading.contrast < 4.5) low.push({ page: id, ...reading });
        }
      }
      expect(low).toEqual([]);
      // The page titles, the section heads and the theme names were among the texts read.
      expect([...kinds]).toEqual(
        expect.arrayContaining([expect.stringMatching(/\bh1\.title\b/), expect.stringMatching(/\bh2\.sec\b/), expect.stringMatching(/span\.th-label$/)]),
      );
    },
    scaled(180_000),
  );

  it("are read as too faint where nothing but a shadow stands between them and a bright sky", async () => {
    const page = await open();
    await show(page, "look");
    await page.addStyleTag({ content: ".view *::before { display: none !important; }" });
    const readings = await readContrast(page, await photoTexts(page));
    // The glass strength head lies over a cloud at this size of window.
    const faint = readings.filter((reading) => reading.contrast < 4.5).map((reading) => reading.where);
    expect(faint).toContain("div.view > h2.sec.st");
  });
});
