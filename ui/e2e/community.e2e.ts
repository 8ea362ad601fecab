import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { fakeBridge, openSheets, screenshotter, stoppedClock, usePageHarness } from "./harness";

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

// Inside the shell the window is shown only after the page's first paint, so the document is still
// hidden when the background reads start.
const HIDDEN_UNTIL_SHOWN = `(() => {
  let hidden = true;
  Object.defineProperty(Document.prototype, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
  Object.defineProperty(Document.prototype, "hidden", { configurable: true, get: () => hidden });
  window.__showDocument = () => {
    hidden = false;
    document.dispatchEvent(new Event("visibilitychange"));
  };
})();`;

describe("a window shown after the page started", () => {
  it("asks for the players online as soon as it shows, and then every minute", async () => {
    const page = await harness.openWithBridge(
      { replies: { boot: sampleBoot(), online_count: 1234, announcements: { items: [] } } },
      {
        before: async (target) => {
          await stoppedClock()(target);
          await target.addInitScript({ content: HIDDEN_UNTIL_SHOWN });
        },
      },
    );
    const bridge = fakeBridge(page);
    // The background reads have started.
    await bridge.waitForCalls("announcements");
    await page.clock.runFor(2_000);
    expect(await bridge.argsOf("online_count")).toEqual([]);

    await page.evaluate(() => (window as unknown as { __showDocument(): void }).__showDocument());
    await page.locator("#onlineChip").getByText("1,234 online").waitFor();
    expect(await bridge.argsOf("online_count")).toHaveLength(1);
    await page.clock.runFor(59_999);
    expect(await bridge.argsOf("online_count")).toHaveLength(1);
    await page.clock.runFor(1);
    expect(await bridge.argsOf("online_count")).toHaveLength(2);
  });
});
