import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PARTIAL_REPAIR_STREAM } from "../src/features/repair/recorded";
import { sampleBoot } from "../src/testing/samples";
import { eventually, fakeBridge, openSheets, screenshotter, stoppedClock, usePageHarness, waitForShow } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();

const screenshot = screenshotter("repair-");

const backIn = (page: Page, sheet: string) => page.locator(`.sheet[data-m="${sheet}"] .rep-acts .b`).first();
const counts = (page: Page) =>
  page.locator('.sheet[data-m="repair-result"] .count-c b').evaluateAll((numbers) => numbers.map((number) => (number as HTMLElement).dataset.count));

describe("check and repair in the demo", () => {
  it("checks, lists, reports, repairs and ends, each sheet after the other", { timeout: scaled(90_000) }, async () => {
    const page = await harness.openPlain({
      query: "still&noscene&noavatar&page=game",
      before: stoppedClock(),
    });
    await page.locator('.view[data-v="game"]:not([hidden])').waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));

    await page.locator('button[data-sheet="repair-start"]').click();
    expect(await openSheets(page)).toEqual(["repair-start"]);
    await page.locator("#startCheck").click();
    await page.locator("#scanProg").waitFor();
    await page.clock.runFor(400);
    await eventually(() => openSheets(page)).toEqual(["repair-result"]);
    expect(await counts(page)).toEqual(["1264", "12", "4", "0"]);
    await screenshot(page, "result");

    await page.locator('.sheet[data-m="repair-result"] #repFiles').click();
    expect(await openSheets(page)).toEqual(["repair-files"]);
    expect(await page.locator("#fileList li").count()).toBe(16);
    await screenshot(page, "files");
    await backIn(page, "repair-files").click();

    await page.locator('.sheet[data-m="repair-result"] #repDiag').click();
    await page.locator("#diagText", { hasText: "Zorv Launcher game file report" }).waitFor();
    await screenshot(page, "diag");
    await backIn(page, "repair-diag").click();
    expect(await openSheets(page)).toEqual(["repair-result"]);

    await page.locator("#repFix").click();
    expect(await openSheets(page)).toEqual(["repair-confirm"]);
    await screenshot(page, "confirm");
    await page.locator("#repConfirm").click();
    expect(await openSheets(page)).toEqual(["repair-run"]);
    await page.clock.runFor(1_000);
    await eventually(() => page.locator("#repPct").textContent()).not.toBe("0%");
    await page.locator("#repSize").waitFor();
    await screenshot(page, "run");

    await page.clock.runFor(1_300);
    await eventually(() => openSheets(page)).toEqual(["repair-done"]);
    expect(await page.locator("#repDone").getAttribute("class")).toBe("b p");
    expect(await page.locator("#repAgain").count()).toBe(0);
    await screenshot(page, "done");
    await page.locator("#repDone").click();
    expect(await openSheets(page)).toEqual([]);
  });
});

describe("check and repair inside the shell", () => {
  it("shows the back end's failures and starts again from the right step", async () => {
    const page = await harness.openWithBridge({ replies: { boot: sampleBoot() } }, { query: "still" });
    await waitForShow(page);
    const bridge = fakeBridge(page);
    await page.keyboard.press("Control+,");
    await page.locator('button[data-sheet="repair-start"]').click();

    await page.locator("#startCheck").click();
    await bridge.waitForCalls("start_check");
    await bridge.emit("repair-event", { type: "checkFailed", failure: "manifestUnavailable", detail: "Game manifest failed: HTTP 503" });
    await eventually(() => page.locator("#checkError").textContent()).toBe("Couldn’t get the game’s file list. Check your connection and try again.");

    await page.locator("#startCheck").click();
    await bridge.waitForCalls("start_check", 2);
    expect(await page.locator("#scanT").textContent()).toBe("Getting the latest file list…");
    for (const event of PARTIAL_REPAIR_STREAM.slice(0, 2)) await bridge.emit("repair-event", event);
    await eventually(() => openSheets(page)).toEqual(["repair-result"]);
    await page.locator("#repFix").click();
    await page.locator("#repConfirm").click();
    await bridge.waitForCalls("start_repair");
    expect(await openSheets(page)).toEqual(["repair-run"]);

    const [, , preparing] = PARTIAL_REPAIR_STREAM;
    await bridge.emit("repair-event", preparing);
    await bridge.emit("repair-event", {
      type: "finished",
      result: {
        outcome: "failed",
        planChange: null,
        failure: "diskFull",
        failures: [],
        repaired: 0,
        skipped: 0,
        notAttempted: 0,
        receiptWritten: false,
        receiptDeferred: false,
        latest: PARTIAL_REPAIR_STREAM[1]?.result,
        requiredBytes: 3_145_728,
        availableBytes: 1_048_576,
      },
    });
    await eventually(() => openSheets(page)).toEqual(["repair-done"]);
    expect(await page.locator("#repDoneTitle").textContent()).toBe("Repair failed");
    await page.getByText("Needs 3.0 MB, and 1.0 MB is free.").waitFor();
    expect(await page.locator("#repSummary").textContent()).toBe("Repaired 0 · Already fixed 0 · Not attempted 0 · Still bad 2");

    // The recheck before the disk ran short is the plan: trying again repairs, without a new check.
    await page.locator("#repAgain").click();
    await bridge.waitForCalls("start_repair", 2);
    expect((await bridge.commands()).filter((command) => command === "start_check")).toHaveLength(2);
    await eventually(() => openSheets(page)).toEqual(["repair-run"]);
  });
});
