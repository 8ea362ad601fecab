import { describe, expect, it } from "vitest";
import { PAGES } from "../src/app/features";
import { usePageHarness } from "./harness";
import { scaled } from "./limits";
import { overflowingTexts, type Overflow } from "./overflow";

const harness = usePageHarness();

describe("the pages in Japanese", () => {
  it("show every text whole on every page", async () => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } });
    await page.locator('.item[data-go="lang"]').click();
    await page.locator('#langs [data-lang="ja_jp"]').click();
    await page.waitForFunction(() => document.documentElement.lang === "ja-jp");
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const found: (Overflow & { page: string })[] = [];
    for (const id of PAGES) {
      await page.locator(`.item[data-go="${id}"]`).click();
      await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
      await page.waitForFunction(() => document.querySelectorAll("#app > .view:not([hidden])").length === 1);
      for (const overflow of await overflowingTexts(page, "#app > .view:not([hidden])")) found.push({ page: id, ...overflow });
    }
    expect(found).toEqual([]);
    // The check sees a cut where there is one: a title squeezed into a narrow box.
    await page.addStyleTag({ content: ".view h1.title { max-width: 2em; overflow: hidden; white-space: nowrap; }" });
    expect(await overflowingTexts(page, "#app > .view:not([hidden])")).toContainEqual(expect.objectContaining({ cutBy: expect.stringMatching(/^h1\.title/) }));
  }, scaled(120_000));
});
