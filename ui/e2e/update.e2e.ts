import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { UpdateCheck } from "../src/service/records/support";
import { sampleBoot, sampleUpdate } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness, waitForShow } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();
const screenshot = screenshotter("update-");

const offer = sampleUpdate;

const sheet = (page: Page) => page.locator('.sheet[data-m="update"]');
const buttons = (page: Page) => sheet(page).locator(".btns button").evaluateAll((all) => all.map((button) => button.id));

/** The launcher's page whose first check finds the update: the sheet opens by itself. */
async function openWithUpdate(update: UpdateCheck) {
  const page = await harness.openWithBridge(
    { replies: { boot: sampleBoot(), check_update: update, start_update: null, cancel_update: null, open_url: null } },
    { query: "noscene&noavatar", media: { reducedMotion: "reduce" } },
  );
  await waitForShow(page);
  await sheet(page).locator("#upGo").waitFor();
  return { page, bridge: fakeBridge(page) };
}

describe("the update sheet inside the launcher", () => {
  it("offers the update after start-up and follows the run through its phases", async () => {
    const { page, bridge } = await openWithUpdate(offer());
    expect(await sheet(page).locator(".up-head h3").innerText()).toBe("New version 2.1.0");
    expect(await page.locator("#upNote").innerText()).toBe("You can update now or later.");
    expect(await sheet(page).locator(".up-notes .type").evaluateAll((tags) => tags.map((tag) => tag.className))).toEqual([
      "type add",
      "type fix",
      "type fix",
    ]);
    expect(await buttons(page)).toEqual(["upLater", "upGo"]);
    await screenshot(page, "offer");

    await page.locator("#upGo").click();
    await bridge.waitForCalls("start_update");
    await bridge.emit("update-event", { type: "progress", percent: 40, done: 20_971_520, total: 52_428_800 });
    await page.locator("#upPct", { hasText: "40%" }).waitFor();
    expect(await page.locator("#upBar").evaluate((bar) => (bar as HTMLElement).style.width)).toBe("40%");
    expect(await buttons(page)).toEqual(["upCancel", "upHide"]);
    await screenshot(page, "downloading");
    await page.locator("#upCancel").click();
    await bridge.waitForCalls("cancel_update");

    await bridge.emit("update-event", { type: "verifying" });
    await page.locator("#upPct", { hasText: "100%" }).waitFor();
    expect(await page.locator("#upCancel").isDisabled()).toBe(true);
    expect(await page.locator("#upGoT").innerText()).toBe("Updating…");
    await page.locator("#upCancel").click({ force: true });
    expect((await bridge.commands()).filter((command) => command === "cancel_update")).toHaveLength(1);

    await bridge.emit("update-event", { type: "failed", code: "update.notWritable", detail: "Permission denied (os error 13)" });
    await page.locator("#upError").waitFor();
    expect(await page.locator("#upError").innerText()).toBe(
      "Could not replace the launcher files. Please download the latest installer: Permission denied (os error 13)",
    );
    expect(await buttons(page)).toEqual(["upLater", "upInstaller", "upGo"]);
    expect(await page.locator("#upGoT").innerText()).toBe("Retry");
    await screenshot(page, "failed");
    await page.locator("#upInstaller").click();
    await bridge.waitForCalls("open_url");
    expect(await bridge.argsOf("open_url")).toEqual([{ url: "https://files.example.net/installer.AppImage" }]);

    await page.locator("#upGo").click();
    await bridge.waitForCalls("start_update", 2);
    await bridge.emit("update-event", { type: "cancelled" });
    await page.locator("#upNote").waitFor();
    expect(await page.locator("#upError").count()).toBe(0);
  }, scaled(90_000));

  it("keeps a required update from being put off", async () => {
    const { page } = await openWithUpdate(offer({ required: true }));
    expect(await page.locator("#upNote").innerText()).toBe("This update is required before the game can start.");
    expect(await buttons(page)).toEqual(["upGo"]);
  });
});
