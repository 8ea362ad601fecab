import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleDirectoryPlan, type PlanShape } from "../src/demo/directory";
import { sampleBoot } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();

const screenshot = screenshotter("dir-");

const ROOT = "/home/player/.zorv/game";
const NEW = "/mnt/games/client";
const sheet = (page: Page) => page.locator('.sheet[data-m="dir"]');
const optionClasses = (page: Page) =>
  page.evaluate(() =>
    Object.fromEntries([...document.querySelectorAll<HTMLElement>("#dirOpts [data-mode]")].map((option) => [option.dataset.mode, option.className])),
  );

/** The launcher's page on the fake bridge, on the game page, with the picked folder planned as asked. */
async function openGamePage(plan: unknown, boot = sampleBoot({ gameRoot: ROOT, defaultRoot: ROOT })): Promise<Page> {
  const page = await harness.openWithBridge(
    { replies: { boot, pick_directory: NEW, plan_directory: plan } },
    { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } },
  );
  await page.getByRole("button", { name: "Game", exact: true }).click();
  await page.locator('.view[data-v="game"]:not([hidden])').waitFor();
  return page;
}

describe("the change-folder sheet inside the launcher", () => {
  it.each([
    ["move", { move: "row opt on", useExisting: "row opt dis", redownload: "row opt" }],
    ["useExisting", { move: "row opt dis", useExisting: "row opt on", redownload: "row opt dis" }],
    ["redownload", { move: "row opt dis", useExisting: "row opt dis", redownload: "row opt on" }],
  ] as const)("offers the plan of shape %s", async (shape, classes) => {
    const page = await openGamePage(sampleDirectoryPlan(NEW, shape as PlanShape, ROOT));
    await page.locator("#dirChange").click();
    await sheet(page).waitFor();
    expect(await page.locator("#dirTarget").innerText()).toBe(NEW);
    expect(await optionClasses(page)).toEqual(classes);
    await screenshot(page, `options-${shape}`);
    await page.locator("#dirConfirm").click();
    await fakeBridge(page).waitForCalls("apply_directory");
    expect(await fakeBridge(page).argsOf("apply_directory")).toEqual([{ mode: shape, target: NEW }]);
  });

  it("follows a change to its end and shows the new folder", async () => {
    const page = await openGamePage(sampleDirectoryPlan(NEW, "move", ROOT));
    const bridge = fakeBridge(page);
    expect(await page.locator("#dirReset").count()).toBe(0);
    await page.locator("#dirChange").click();
    await page.locator("#dirConfirm").click();
    await page.locator("#dirProgress").waitFor();
    await bridge.emit("directory-event", { type: "progress", stage: "copying", done: 50, total: 200 });
    await page.getByText("25%").waitFor();
    expect(await page.locator("#dirProgress").innerText()).toContain("Copying files…");
    expect(await page.locator(".dir-bar i").evaluate((bar) => (bar as HTMLElement).style.width)).toBe("25%");
    await screenshot(page, "copying");

    // Files are moving: neither the close button nor Escape closes the sheet.
    expect(await sheet(page).locator(".sheet-x").count()).toBe(0);
    await page.keyboard.press("Escape");
    expect(await sheet(page).isVisible()).toBe(true);
    await page.locator("#dirCancel").click();
    await bridge.waitForCalls("cancel_directory");

    await bridge.emit("directory-event", { type: "progress", stage: "switching", done: 0, total: 0 });
    await page.getByText("Saving the new location…").waitFor();
    expect(await page.locator("#dirProgress").innerText()).not.toContain("%");
    expect(await page.locator(".dir-bar i").evaluate((bar) => (bar as HTMLElement).style.width)).toBe("100%");

    await bridge.emit("directory-event", { type: "finished", result: { oldRootKept: null, cleanupFailed: false }, gameRoot: NEW });
    await sheet(page).waitFor({ state: "hidden" });
    await page.locator(".toast").getByText("Game folder changed").waitFor();
    expect(await page.locator("#gameDir").innerText()).toBe(NEW);
    expect(await page.locator("#dirReset").count()).toBe(1);
  });

  it("shows why a change failed and lets the player try again", async () => {
    const page = await openGamePage(sampleDirectoryPlan(NEW, "move", ROOT));
    const bridge = fakeBridge(page);
    await bridge.setRule("apply_directory", [{ reject: { code: "directory.busy", detail: null } }, { reply: null }]);
    await page.locator("#dirChange").click();
    await page.locator("#dirConfirm").click();
    await page.locator("#dirError").waitFor();
    expect(await page.locator("#dirError").innerText()).toBe("The game folder is being moved. Try again once it’s done");

    await page.locator("#dirConfirm").click();
    await page.locator("#dirProgress").waitFor();
    await bridge.emit("directory-event", { type: "failed", code: "directory.failed", detail: "No space left on device (os error 28)" });
    await page.locator("#dirOpts").waitFor();
    expect(await page.locator("#dirError").innerText()).toBe("The change failed: No space left on device (os error 28)");
    await screenshot(page, "failed");
    await sheet(page).locator(".sheet-x").click();
    await sheet(page).waitFor({ state: "hidden" });
    expect(await page.locator("#gameDir").innerText()).toBe(ROOT);
  });

  it("says what is wrong with a folder that cannot be used, without opening the sheet", async () => {
    const page = await openGamePage({ ...sampleDirectoryPlan(NEW, "move", ROOT), problem: "notEmpty" });
    await page.locator("#dirChange").click();
    await page.locator(".toast.error").getByText("This folder has other files in it. Please choose an empty folder").waitFor();
    expect(await sheet(page).isVisible()).toBe(false);
  });

  it("shows only the folder and opening it when a launch option sets it", async () => {
    const page = await openGamePage(null, sampleBoot({ gameRoot: "/srv/forced", defaultRoot: ROOT, rootOverridden: true }));
    expect(await page.locator("#gameFolder .row").allInnerTexts()).toEqual([
      "Current location\n/srv/forced",
      "Open",
      "Set by a launch option, so it cannot be changed here",
    ]);
    await page.locator("#dirOpen").click();
    await fakeBridge(page).waitForCalls("open_game_dir");
  });
});

describe("the change-folder sheet in the demo", () => {
  it("opens with the sample plan and moves the game", { timeout: scaled(60_000) }, async () => {
    const page = await harness.openPlain({
      query: "still&noscene&noavatar&modal=dir",
      before: (target) => target.clock.install({ time: Date.UTC(2026, 4, 1, 12) }),
    });
    await sheet(page).waitFor();
    // The demo's move runs on the page's clock; held still, a slow machine cannot outrun the steps.
    await page.clock.pauseAt(Date.UTC(2026, 4, 1, 12, 1));
    expect(await page.locator("#dirTarget").innerText()).toBe("D:\\Games\\ZorvClient");
    expect(await optionClasses(page)).toEqual({ move: "row opt on", useExisting: "row opt dis", redownload: "row opt" });
    await page.locator("#dirConfirm").click();
    await page.clock.runFor(400);
    await page.locator("#dirProgress .dir-percent").waitFor();
    await screenshot(page, "demo-copying");
    await page.clock.runFor(600);
    await sheet(page).waitFor({ state: "hidden" });
  });
});
