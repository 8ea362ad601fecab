import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PAGES, SHEETS } from "../src/app/features";
import { openSheets, screenshotter, stoppedClock, usePageHarness } from "./harness";
import { controlTitles } from "./titles";

const harness = usePageHarness();

const STILL = "still&noscene&noavatar";

/** Opens the demo with a query; the page's clock runs only when the test moves it. */
async function openDemo(query: string): Promise<Page> {
  const page = await harness.openPlain({ query, before: stoppedClock() });
  await page.locator(".view:not([hidden])").waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

const shownView = (page: Page) => page.locator(".view:not([hidden])").getAttribute("data-v");
const errorToasts = (page: Page) => page.locator(".toast.error").allTextContents();
const rootData = (page: Page) => page.evaluate(() => ({ ...document.documentElement.dataset }));

const screenshot = screenshotter("demo-");

describe("demo tour", () => {
  it.each(PAGES)("shows the page %s", async (name) => {
    const page = await openDemo(`${STILL}&page=${name}`);
    // Every simulated delay of the background reads has passed.
    await page.clock.runFor(3_000);
    expect(await shownView(page)).toBe(name);
    expect(await openSheets(page)).toEqual([]);
    expect(await errorToasts(page)).toEqual([]);
    // No control of the page, the sidebar or the window carries a title for the toolkit to show.
    expect(await controlTitles(page)).toEqual([]);
    await screenshot(page, `page-${name}`);
  });

  // The check a repair sheet starts moves the start sheet on to the result once it is done.
  const after: Record<string, string> = { "repair-start": "repair-result", updating: "update" };

  it.each([...SHEETS, "updating"])("opens the sheet %s through the switch modal", async (name) => {
    const page = await openDemo(`${STILL}&modal=${name}`);
    expect(await openSheets(page)).toEqual([name === "updating" ? "update" : name]);
    await screenshot(page, `sheet-${name}`);
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual([after[name] ?? name]);
    expect(await errorToasts(page)).toEqual([]);
    expect(await controlTitles(page)).toEqual([]);
  });

  it("shows no control with a title in the open account list, the wardrobe's two tabs and the screenshot viewer", async () => {
    const page = await openDemo(`${STILL}&acc=1`);
    await page.clock.runFor(3_000);
    const found = { accounts: await controlTitles(page), capes: [] as string[], skins: [] as string[], viewer: [] as string[] };
    await page.keyboard.press("Escape");
    await page.locator("#wardrobeEntry").click();
    await page.clock.runFor(3_000);
    await page.locator('.wardrobe-panel[data-tab="cape"] .wd-card').first().waitFor();
    found.capes = await controlTitles(page);
    await page.locator('.wardrobe-panel[data-tab="cape"] [data-wardrobe-tab="skin"]').click();
    await page.clock.runFor(3_000);
    await page.locator('.wardrobe-panel[data-tab="skin"] .wd-card').first().waitFor();
    found.skins = await controlTitles(page);
    await page.locator("#capeBack").click();
    await page.locator('.item[data-go="shots"]').click();
    await page.clock.runFor(3_000);
    await page.locator('.shot[data-index="0"]').click();
    await page.clock.runFor(3_000);
    await page.locator(".viewer").waitFor();
    found.viewer = await controlTitles(page);
    expect(found).toEqual({ accounts: [], capes: [], skins: [], viewer: [] });
  });
});

describe("preview switches", () => {
  it("puts the frame into the states the address asks for", async () => {
    const page = await openDemo(`${STILL}&tint=sakura&acc=1&studio&state=run&page=about`);
    expect(await rootData(page)).toMatchObject({ tint: "sakura", acc: "1", studio: "1", dock: "run", page: "about" });
  });

  it("opens the crash sheet of a crashed last session", async () => {
    const page = await openDemo(`${STILL}&session=crash`);
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual(["crash"]);
  });

  it("shows the announcement of the switch notice on the home page after a moment", async () => {
    const page = await harness.openPlain({
      query: "noscene&noavatar&notice",
      media: { reducedMotion: "reduce" },
      before: (target) => target.clock.install({ time: Date.UTC(2026, 4, 1, 12) }),
    });
    await page.locator(".view:not([hidden])").waitFor();
    // From here only the test moves the clock on.
    await page.clock.pauseAt(Date.UTC(2026, 4, 1, 12, 1));
    // Without "still" the offered update opens first; the notice waits for it to close.
    expect(await openSheets(page)).toEqual(["update"]);
    await page.keyboard.press("Escape");
    await page.clock.runFor(899);
    expect(await openSheets(page)).toEqual([]);
    await page.clock.runFor(1);
    expect(await openSheets(page)).toEqual(["notice"]);
  });
});
