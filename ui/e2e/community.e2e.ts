import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openSheets, screenshotter, stoppedClock, usePageHarness } from "./harness";

const harness = usePageHarness();
const screenshot = screenshotter("community-");
const LANGUAGES = ["zh_cn", "zh_tw", "en_us", "ja_jp"];

/** The demo in a language on one page, every simulated delay passed. */
async function openInLanguage(language: string, target: string): Promise<Page> {
  const page = await harness.openPlain({
    query: "still&noscene&noavatar&page=lang",
    before: stoppedClock(),
  });
  await page.locator(".view:not([hidden])").waitFor();
  await page.locator(`#langs [data-lang=${language}]`).click();
  await page.locator(`[data-go="${target}"]`).click();
  await page.clock.runFor(3_000);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

const openAccountPage = (language: string) => openInLanguage(language, "zorv");

describe("the community account page", () => {
  it.each(LANGUAGES)("shows the linked account, its activity and the supporter plan in %s", async (language) => {
    const page = await openAccountPage(language);
    const view = page.locator('.view[data-v="zorv"]');
    expect(await view.locator(".heat-w").count()).toBe(53);
    expect(await view.locator(".heat-w").first().locator("i").count()).toBe(7);
    expect(await view.locator(".stat").count()).toBe(4);
    expect(await view.locator(".hours i").count()).toBe(24);
    expect(await view.locator("#redeemCode").count()).toBe(1);
    await screenshot(page, `account-${language}`);
  });

  it("redeems a code through the sheet", async () => {
    const page = await openAccountPage("en_us");
    await page.locator("#redeemCode").fill("ZV-CAPE-1234");
    await page.locator("#redeemCode").press("Enter");
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual(["redeem"]);
    await screenshot(page, "redeem-sheet");
    await page.locator("#redeemGo").click();
    await page.clock.runFor(1_500);
    expect(await openSheets(page)).toEqual([]);
    const toasts = await page.locator(".toast").allTextContents();
    expect(toasts.join("|")).toMatch(/Redeemed: Extra animated cape slot, until /);
  });
});

describe("the configs page", () => {
  it.each(LANGUAGES)("shows this computer's profiles and the library in %s", async (language) => {
    const page = await openInLanguage(language, "configs");
    const view = page.locator('.view[data-v="configs"]');
    expect(await view.locator(".profile-row").count()).toBeGreaterThan(0);
    await screenshot(page, `configs-local-${language}`);
    await view.locator(".seg-o").last().click();
    await page.clock.runFor(3_000);
    expect(await view.locator(".cfg-row").count()).toBeGreaterThan(0);
    await screenshot(page, `configs-library-${language}`);
  });
});
