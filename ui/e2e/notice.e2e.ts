import { describe, expect, it } from "vitest";
import { openSheets, usePageHarness } from "./harness";

const harness = usePageHarness();

describe("the announcement pop-up", () => {
  it("waits for the home page, opens once, and stays closed after the player closed it", async () => {
    const page = await harness.openPlain({
      query: "notice&noscene&noavatar&page=about",
      media: { reducedMotion: "reduce" },
      before: (target) => target.clock.install({ time: Date.UTC(2026, 4, 1, 12) }),
    });
    await page.locator(".view:not([hidden])").waitFor();
    await page.clock.pauseAt(Date.UTC(2026, 4, 1, 12, 1));
    // Another page first, and the demo's update offer over it: the notice waits for both.
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual(["update"]);
    await page.locator('.sheet[data-m="update"] .sheet-x').click();
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual([]);

    await page.locator('.item[data-go="home"]').click();
    await page.clock.runFor(500);
    expect(await openSheets(page)).toEqual([]);
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual(["notice"]);
    expect(await page.locator(".notice h3").innerText()).toBe("Summer festival on Zorv");
    // The announcement fills the sheet's width: its title runs across it, the text below.
    const box = await page.evaluate(() => {
      const sheet = document.querySelector('.sheet[data-m="notice"]') as HTMLElement;
      const content = sheet.querySelector(".notice") as HTMLElement;
      const title = content.querySelector("h3") as HTMLElement;
      const style = getComputedStyle(sheet);
      return {
        sheet: sheet.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        content: content.offsetWidth,
        title: title.offsetWidth,
        textBelowTitle: (content.querySelector(".notice-body") as HTMLElement).getBoundingClientRect().top >= title.getBoundingClientRect().bottom,
      };
    });
    expect(box).toEqual({ sheet: box.sheet, content: box.sheet, title: box.sheet, textBelowTitle: true });

    await page.locator('.sheet[data-m="notice"] .btns .b.p').click();
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual([]);
    // Back and forth on this visit, then a new start: the closed notice never comes again.
    await page.locator('.item[data-go="about"]').click();
    await page.locator('.item[data-go="home"]').click();
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual([]);
    await page.reload();
    await page.locator(".view:not([hidden])").waitFor();
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual(["update"]);
    await page.locator('.sheet[data-m="update"] .sheet-x').click();
    await page.locator('.item[data-go="home"]').click();
    await page.clock.runFor(3_000);
    expect(await openSheets(page)).toEqual([]);
  });
});
