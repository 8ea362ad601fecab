import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleAnnouncement } from "../src/demo/community";
import { sampleSession } from "../src/demo/launch";
import type { BootSnapshot } from "../src/service/types";
import { sampleBoot, sampleConfig, sampleUpdate } from "../src/testing/samples";
import { fakeBridge, openSheets, stoppedClock, usePageHarness, waitForShow, type FakeBridgeScript } from "./harness";

const harness = usePageHarness();

const NO_ACCOUNTS = { current: null, accounts: [], storageFailure: false };
const firstStart = () => sampleBoot({ config: sampleConfig({ welcomed: false, language: "en_us" }), accounts: NO_ACCOUNTS });
const welcomed = (changes: Partial<BootSnapshot> = {}) => sampleBoot({ config: sampleConfig({ welcomed: true, language: "en_us" }), ...changes });
const ANNOUNCEMENT = { announcements: { items: [{ id: "summer-festival", popupVersion: 1 }] }, announcement: sampleAnnouncement() };

/** The page in a scripted shell on a stopped clock, which the test moves on. */
async function open(boot: BootSnapshot, replies: FakeBridgeScript["replies"] = {}): Promise<Page> {
  const page = await harness.openWithBridge({ replies: { boot, ...replies } }, { query: "noscene&noavatar", media: { reducedMotion: "reduce" }, before: stoppedClock() });
  await waitForShow(page);
  await page.clock.runFor(1_000);
  return page;
}

/** The focused element: the page shown's row in the sidebar, a control by its id, or the body. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (element === null || element === document.body) return "body";
    return element.matches(".item[data-go]") ? `row ${element.dataset.go}` : element.id || element.tagName;
  });

describe("the guide's offline choice", () => {
  it("opens the add-account sheet in its name field, and Escape leaves the focus on the page's row", async () => {
    const page = await open(firstStart());
    await page.locator("#guideNext").focus();
    await page.keyboard.press("Enter");
    await page.locator("#guideOffline").focus();
    await page.keyboard.press("Enter");
    expect(await openSheets(page)).toEqual(["add"]);
    expect(await focused(page)).toBe("addName");
    await page.keyboard.type("Steve");
    expect(await page.locator("#addName").inputValue()).toBe("Steve");
    await page.keyboard.press("Escape");
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual([]);
    expect(await focused(page)).toBe("row home");
  });
});

describe("a sheet that opens by itself with nothing focused", () => {
  it.each([
    { sheet: "guide", boot: firstStart(), replies: {} },
    { sheet: "update", boot: welcomed(), replies: { check_update: sampleUpdate() } },
    { sheet: "notice", boot: welcomed(), replies: ANNOUNCEMENT },
    { sheet: "crash", boot: welcomed({ session: sampleSession(true) }), replies: {} },
  ])("gives the focus to the page's row when Escape closes the $sheet sheet", async ({ sheet, boot, replies }) => {
    const page = await open(boot, replies);
    await page.clock.runFor(2_000);
    expect(await openSheets(page)).toEqual([sheet]);
    await page.keyboard.press("Escape");
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual([]);
    expect(await focused(page)).toBe("row home");
  });
});

describe("the sheets that open by themselves", () => {
  // A first start: an update is on offer and an announcement arrives just as the player chooses to
  // play offline. The player's choice comes first; the update and then the announcement wait for it.
  it("wait for the sheet the player asked for, and then open in turn", async () => {
    const offline = { current: "Steve", accounts: [{ name: "Steve", type: "OFFLINE", state: "ok", skin: null, head: null }], storageFailure: false };
    const page = await harness.openWithBridge(
      {
        replies: { boot: firstStart(), check_update: sampleUpdate(), announcement: sampleAnnouncement(), add_offline_account: offline },
        rules: { announcements: { hold: true } },
      },
      { query: "noscene&noavatar", media: { reducedMotion: "reduce" }, before: stoppedClock() },
    );
    await waitForShow(page);
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual(["guide"]);
    await page.locator("#guideNext").focus();
    await page.keyboard.press("Enter");
    await page.locator("#guideOffline").focus();
    await fakeBridge(page).settle("announcements", { reply: ANNOUNCEMENT.announcements });
    await page.keyboard.press("Enter");
    await page.clock.runFor(2_000);
    expect(await openSheets(page)).toEqual(["add"]);
    expect(await focused(page)).toBe("addName");

    await page.keyboard.type("Steve");
    await page.keyboard.press("Enter");
    await page.clock.runFor(500);
    expect(await openSheets(page)).toEqual(["update"]);
    await page.keyboard.press("Escape");
    await page.clock.runFor(2_000);
    expect(await openSheets(page)).toEqual(["notice"]);
  });
});
