// The launch through the demo service in its own file: the page's clock it installs holds for the
// whole browser context.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import zh_cn from "../src/texts/tables/zh_cn";
import { openSheets, screenshotter, usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();
const screenshot = screenshotter("launch-");

const dockState = (page: Page) => page.evaluate(() => document.documentElement.dataset.dock);
const shownView = (page: Page) => page.locator(".view:not([hidden])").getAttribute("data-v");
const errorToasts = (page: Page) => page.locator(".toast.error").allTextContents();
const text = (page: Page, selector: string) => page.locator(selector).innerText();

describe("a launch in the demo", () => {
  it("adds an offline account, starts, follows the dock and the log, and offers the fix after a crash", { timeout: scaled(120_000) }, async () => {
    const page = await harness.openPlain({
      query: "still&noscene&noavatar",
      before: (target) => target.clock.install({ time: Date.UTC(2026, 4, 1, 12) }),
    });
    await page.locator('.view[data-v="home"]:not([hidden])').waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await page.clock.pauseAt(Date.UTC(2026, 4, 1, 12, 1));

    // A new offline account, with a skin.
    await page.locator("#accToggle").click();
    await page.locator("#accAdd").click();
    expect(await openSheets(page)).toEqual(["add"]);
    await page.locator("#addName").fill("  Steve ");
    await page.locator("#addSkin").click();
    await page.locator("#addSkinName", { hasText: "skin" }).waitFor();
    await screenshot(page, "demo-add");
    await page.locator("#addLogin").click();
    await page.locator("#accToggle strong", { hasText: "Steve" }).waitFor();
    expect(await openSheets(page)).toEqual([]);
    expect(await page.locator("#launchBtn small").innerText()).toBe(zh_cn["home.account"].replace("{0}", "Steve"));

    // Start: the dock shows the check at once, then the files, the start and the running game.
    await page.keyboard.press("Control+Enter");
    await page.clock.runFor(1);
    expect(await dockState(page)).toBe("check");
    await page.clock.runFor(1_000);
    expect(await text(page, "#dockPct")).toMatch(/^\d{1,3}(,\d{3})* \/ 1,600$/);
    await screenshot(page, "demo-check");
    await page.clock.runFor(1_300);
    expect(await dockState(page)).toBe("launch");
    await page.clock.runFor(1_000);
    expect(await dockState(page)).toBe("run");
    expect(await text(page, "#dockTitle")).toBe(zh_cn["launch.runningTitle"]);

    // The log fills as the game writes.
    await page.keyboard.press("Control+l");
    expect(await shownView(page)).toBe("logs");
    const rows = page.locator("#logs .log-rows > div");
    await rows.filter({ hasText: "INFO Launch identity: username=Steve, type=Offline" }).waitFor();
    await rows.filter({ hasText: "Reloading ResourceManager" }).waitFor();
    expect(await rows.first().innerText()).toBe("INFO Launch identity: username=Steve, type=Offline");
    await screenshot(page, "demo-logs");

    // The game ends; with more memory than the machine can give, the next start crashes.
    await page.clock.runFor(4_000);
    expect(await dockState(page)).toBe("idle");
    await page.keyboard.press("Control+,");
    const memory = page.locator("#memorySlider");
    await memory.focus();
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
    expect(await memory.getAttribute("aria-valuenow")).toBe("8");
    await page.keyboard.press("Control+1");
    await page.keyboard.press("Control+Enter");
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual(["crash"]);
    expect(await text(page, "#crashCause")).toBe(zh_cn["crash.memoryTooHigh"]);
    expect(await text(page, ".crash-line")).toBe("Could not reserve enough space for 8388608KB object heap");
    await screenshot(page, "demo-crash");

    await page.locator("#crashFix").click();
    expect(await openSheets(page)).toEqual([]);
    await page.locator(".toast", { hasText: zh_cn["crash.memorySet"].replace("{0}", "4") }).waitFor();
    await page.keyboard.press("Control+,");
    expect(await memory.getAttribute("aria-valuenow")).toBe("4");
    expect(await errorToasts(page)).toEqual([]);
  });
});
