import type { Page } from "playwright-core";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { SHEETS } from "../src/app/features";
import { sampleAnnouncement } from "../src/demo/community";
import type { Announcement } from "../src/service/records/community";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { eventually, openSheets, stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";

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

/** The announcement, in a scripted shell, opened by itself over the home page in a window of this size. */
async function openNotice(announcement: Announcement, size: { width: number; height: number }): Promise<Page> {
  const config = sampleConfig({ language: "en_us", welcomed: true });
  const page = await harness.openWithBridge(
    {
      replies: {
        boot: sampleBoot({ config }),
        announcements: { items: [{ id: announcement.id, popupVersion: 1 }] },
        announcement,
        announcement_image: PICTURE,
      },
    },
    { query: "noscene&noavatar", media: { reducedMotion: "reduce" }, before: stoppedClock() },
  );
  await page.setViewportSize(size);
  await page.locator(".view:not([hidden])").waitFor();
  await page.clock.runFor(1_000);
  await page.locator('.sheet[data-m="notice"]:not([hidden])').waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

/** A grey picture of 640 × 300, as the website's pictures are. */
const PICTURE = (() => {
  const png = new PNG({ width: 640, height: 300 });
  png.data.fill(128);
  return `data:image/png;base64,${PNG.sync.write(png).toString("base64")}`;
})();

/** Where the announcement's body is cut, whether its edge shows it, and how far the buttons stand below it. */
const cut = (page: Page) =>
  page.evaluate(() => {
    const body = document.querySelector<HTMLElement>(".notice-body") as HTMLElement;
    const style = getComputedStyle(body);
    const shown = (colour: string) => !/^rgba\(.*, 0\)$/.test(colour) && colour !== "transparent";
    return {
      scrolls: body.scrollHeight > body.clientHeight,
      above: body.hasAttribute("data-above") && shown(style.borderTopColor),
      below: body.hasAttribute("data-below") && shown(style.borderBottomColor),
      shadow: style.boxShadow !== "none",
      // Laid out, before the stage scales the page to the window.
      buttonsBelow: (document.querySelector(".sheet[data-m='notice'] .btns") as HTMLElement).offsetTop - body.offsetTop - body.offsetHeight,
    };
  });

describe("the announcement sheet's layout", () => {
  it("shows where its body is cut with more beyond, and stops showing it at the end", async () => {
    const sheet = await openNotice(sampleAnnouncement(), { width: 1000, height: 600 });
    await sheet.locator(".notice-img img").waitFor();
    // The picture may still be laid out after it arrived.
    await eventually(() => cut(sheet)).toEqual({ scrolls: true, above: false, below: true, shadow: true, buttonsBelow: 18 });
    await sheet.evaluate(() => {
      const body = document.querySelector(".notice-body") as HTMLElement;
      body.scrollTop = (body.scrollHeight - body.clientHeight) / 2;
    });
    await eventually(() => cut(sheet)).toMatchObject({ above: true, below: true });
    await sheet.evaluate(() => {
      const body = document.querySelector(".notice-body") as HTMLElement;
      body.scrollTop = body.scrollHeight;
    });
    await eventually(() => cut(sheet)).toMatchObject({ above: true, below: false });
  });

  it("shows no cut where the body fits", async () => {
    const page = await openNotice({ id: "short", popupVersion: 1, title: "Maintenance", summary: "The servers restart at noon." }, { width: 1000, height: 600 });
    expect(await cut(page)).toEqual({ scrolls: false, above: false, below: false, shadow: false, buttonsBelow: 18 });
  });
});

describe("the sheets' button rows", () => {
  it("keep the usual gap between buttons side by side on every sheet", async () => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar" });
    const gaps: { sheet: string; between: string; gap: number }[] = [];
    for (const name of [...SHEETS, "updating"]) {
      await page.goto(new URL(`/?still&noscene&noavatar&modal=${name}`, page.url()).href);
      await page.locator(".sheet:not([hidden])").waitFor();
      // Laid out, not drawn: an entrance's scale would shrink the gaps.
      gaps.push(
        ...(await page.evaluate((sheet) => {
          const found: { sheet: string; between: string; gap: number }[] = [];
          for (const button of document.querySelectorAll<HTMLElement>(".sheet:not([hidden]) button")) {
            const next = button.nextElementSibling;
            if (!(next instanceof HTMLButtonElement) || next.offsetParent !== button.offsetParent || next.offsetTop !== button.offsetTop) continue;
            found.push({ sheet, between: `${button.textContent?.trim()} | ${next.textContent?.trim()}`, gap: next.offsetLeft - button.offsetLeft - button.offsetWidth });
          }
          return found;
        }, name)),
      );
    }
    // Most rows keep 8 px; none keeps less.
    expect(gaps.filter((entry) => entry.gap < 8)).toEqual([]);
    expect(gaps.filter((entry) => entry.gap === 8).length).toBeGreaterThan(gaps.length / 2);
    expect(gaps.map((entry) => entry.sheet)).toEqual(expect.arrayContaining(["notice", "redeem"]));
  }, scaled(120_000));
});
