import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { eventually, openSheets, screenshotter, stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();
const screenshot = screenshotter("bind-");
const LANGUAGES = ["zh_cn", "zh_tw", "en_us", "ja_jp"];

/** The demo's account page in a language for an account not linked yet (or one the service won't link). */
async function openAccountPage(language: string, zorv = "unlinked"): Promise<Page> {
  const page = await harness.openPlain({
    query: `still&noscene&noavatar&page=lang&zorv=${zorv}`,
    before: stoppedClock(),
  });
  await page.locator(".view:not([hidden])").waitFor();
  await page.locator(`#langs [data-lang=${language}]`).click();
  await page.locator('[data-go="zorv"]').click();
  await page.clock.runFor(3_000);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

const sheet = (page: Page) => page.locator('.sheet[data-m="bind"]');
// Each case drives a whole sheet through its phases; a loaded machine needs more than the default.
const LONG = scaled(60_000);

describe("the bind sheet", () => {
  it.each(LANGUAGES)("starts a link and shows both ways to link in %s", async (language) => {
    const page = await openAccountPage(language);
    await page.locator("#zorvBind").click();
    expect(await openSheets(page)).toEqual(["bind"]);
    await page.clock.runFor(100);
    await eventually(() => sheet(page).locator(".spinner").count()).toBe(1);
    await page.clock.runFor(1_000);
    await eventually(() => sheet(page).locator(".bind-tabs .seg-o").count()).toBe(2);
    await screenshot(page, `site-${language}`);
    await sheet(page).locator(".bind-tabs .seg-o").last().click();
    await page.clock.runFor(500);
    await eventually(() => page.locator("#bindCode").count()).toBe(1);
    await screenshot(page, `code-${language}`);
  }, LONG);

  it("links by code: a short code is refused, a whole one shows its site account, confirm ends in done", async () => {
    const page = await openAccountPage("en_us");
    await page.locator("#zorvBind").click();
    await page.clock.runFor(1_000);
    await sheet(page).locator(".bind-tabs .seg-o").last().click();
    await page.locator("#bindCode").fill("abcd-efgh-ijk");
    await page.locator("#bindCode").press("Enter");
    await page.clock.runFor(600);
    await eventually(() => sheet(page).locator(".form-note.bad").textContent()).toContain("That link code is wrong");
    await page.locator("#bindCode").fill("abcd-efgh-ijkl");
    expect(await page.locator("#bindCode").inputValue()).toBe("ABCD-EFGH-IJKL");
    await page.locator("#bindGo").click();
    await page.clock.runFor(100);
    await eventually(() => page.locator("#bindGo .spin").count()).toBe(1);
    await page.clock.runFor(1_000);
    await eventually(() => sheet(page).textContent()).toMatch(/Will link to a\*\*\*x@zorvmail\.com/);
    await screenshot(page, "target");
    await page.locator("#bindGo").click();
    await page.clock.runFor(1_000);
    await eventually(() => sheet(page).locator(".done-mark").count()).toBe(1);
    expect(await sheet(page).textContent()).toContain("All linked");
    await screenshot(page, "done");
    await eventually(async () => (await page.locator(".toast").allTextContents()).join("|")).toMatch(/Linked to website account a\*\*\*x@zorvmail\.com/);
    await sheet(page).locator(".btns .b.p").click();
    await page.clock.runFor(1_000);
    await eventually(() => openSheets(page)).toEqual([]);
  }, LONG);

  it("waits for the site window and goes back to the form when it is cancelled", async () => {
    const page = await openAccountPage("en_us");
    await page.locator("#zorvBind").click();
    await page.clock.runFor(1_000);
    await page.locator("#bindGo").click();
    await page.clock.runFor(200);
    await eventually(() => sheet(page).textContent()).toContain("linking finishes here on its own");
    expect(await page.locator("#bindGo.off .spin").count()).toBe(1);
    await screenshot(page, "waiting");
    await sheet(page).locator(".btns .b:not(.p)").click();
    await page.clock.runFor(200);
    await eventually(() => sheet(page).textContent()).toContain("Sign in in the website window that opens");
    expect(await sheet(page).locator(".form-note.bad").count()).toBe(0);
    await page.locator("#bindGo").click();
    await page.clock.runFor(3_000);
    await eventually(() => sheet(page).textContent()).toContain("All linked");
  }, LONG);

  it("tells an account the service won't link where to link it", async () => {
    const page = await openAccountPage("en_us", "unsupported");
    await page.locator("#zorvBind").click();
    await page.clock.runFor(1_000);
    await eventually(() => sheet(page).textContent()).toContain("Please link on the website’s account page first");
    await screenshot(page, "unsupported");
  }, LONG);
});
