import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshotter, usePageHarness } from "./harness";
import { scaled } from "./limits";

// The stage's renderers on WebGL in software: screenshots of each camera mode, the loop that
// sleeps once nothing moves, and a lost graphics context.
const harness = usePageHarness({ webgl: true });
const shot = screenshotter("stage-");

const frames = (page: Page) => page.evaluate(() => window.__stageFrames?.() ?? { scene: -1, rays: -1, asleep: false });

async function ready(page: Page) {
  await page.waitForFunction(() => window.__ready === true, undefined, { timeout: scaled(40_000) });
}

/** Waits until the scene's loop sleeps and has drawn no frame for a while; gives the count it settled at. */
async function settled(page: Page, quietMs = 600, deadlineMs = 40_000): Promise<number> {
  const end = Date.now() + scaled(deadlineMs);
  let last = (await frames(page)).scene;
  let since = Date.now();
  while (Date.now() < end) {
    await page.waitForTimeout(100);
    const now = await frames(page);
    if (now.scene !== last || !now.asleep) {
      last = now.scene;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) return now.scene;
  }
  throw new Error(`the scene kept drawing: ${last} frames`);
}

describe("the home stage", () => {
  it.each([
    ["home", "still"],
    ["page", "still&page=about"],
    ["studio", "still&studio"],
    ["launch", "still&state=launch"],
    ["run", "still&state=run"],
    ["scene", "still&scene"],
  ])("draws the %s camera in the still mode and then sleeps", async (name, query) => {
    const page = await harness.openPlain({ query });
    await ready(page);
    const drawn = await settled(page);
    expect(drawn).toBeGreaterThan(0);
    expect(await page.locator("#scene").isVisible()).toBe(true);
    await shot(page, name);
    // Whatever the page still had to show (late replies of other features) is drawn; then it sleeps.
    const quiet = await settled(page);
    await page.waitForTimeout(500);
    expect((await frames(page)).scene).toBe(quiet);
  }, scaled(90_000));

  it("with reduced motion draws only while the camera moves, never for the pointer on a page, and has no rays", async () => {
    const page = await harness.openPlain({ query: "page=about", media: { reducedMotion: "reduce" } });
    await ready(page);
    const quiet = await settled(page, 800, 100_000);
    expect(await page.locator(".fx-rays").count()).toBe(0);
    // The page camera is not animated: the pointer moves no frame.
    await page.mouse.move(200, 200);
    await page.mouse.move(1400, 800, { steps: 4 });
    await page.waitForTimeout(800);
    expect((await frames(page)).scene).toBe(quiet);
    // Home brings the camera back into focus.
    await page.evaluate(() => document.querySelector<HTMLElement>('.item[data-go="home"]')?.click());
    await page.waitForFunction(() => document.documentElement.dataset.page === "home", undefined, { timeout: scaled(20_000) });
    await page.waitForFunction((n) => (window.__stageFrames?.().scene ?? 0) > n, quiet, { timeout: scaled(20_000) });
  }, scaled(180_000));

  it("while the game runs the scene's time stands, and its loop sleeps once the camera has arrived", async () => {
    const page = await harness.openPlain({ query: "state=run" });
    await ready(page);
    const quiet = await settled(page, 800, 60_000);
    await page.waitForTimeout(600);
    expect((await frames(page)).scene).toBe(quiet);
    // The pointer still moves the photo, and the loop sleeps again afterwards.
    await page.mouse.move(200, 200);
    await page.mouse.move(1400, 800, { steps: 4 });
    await page.waitForFunction((n) => (window.__stageFrames?.().scene ?? 0) > n, quiet, { timeout: scaled(20_000) });
    await settled(page, 800, 60_000);
  }, scaled(180_000));

  it("puts the glass lens on a slider's thumb while it is dragged and takes it off on release", async () => {
    const page = await harness.openPlain({ query: "still" });
    await ready(page);
    expect(await page.locator("#lenses #lens-thumb feDisplacementMap").getAttribute("scale")).toBe("26");
    await page.keyboard.press("Control+,");
    const thumb = page.locator("#memorySlider .thumb");
    await thumb.waitFor();
    const lens = () => thumb.evaluate((element) => getComputedStyle(element).backdropFilter);
    expect(await lens()).not.toContain("lens-thumb");
    const box = (await thumb.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2, { steps: 3 });
    await page.locator("#memorySlider.drag").waitFor();
    expect(await lens()).toMatch(/url\(.*#lens-thumb.*\) saturate\(1\.5\)/);
    await page.mouse.up();
    await page.locator("#memorySlider:not(.drag)").waitFor();
    expect(await lens()).not.toContain("lens-thumb");
  }, scaled(90_000));

  it("hides the scene when its context is lost and draws again once it is restored, without errors", async () => {
    const page = await harness.openPlain({ query: "still&page=about" });
    await ready(page);
    await settled(page);
    await page.evaluate(() => {
      const canvas = document.getElementById("scene") as HTMLCanvasElement;
      const gl = canvas.getContext("webgl2");
      (window as unknown as { __lose: WEBGL_lose_context | null }).__lose = gl?.getExtension("WEBGL_lose_context") ?? null;
      (window as unknown as { __lose: WEBGL_lose_context }).__lose.loseContext();
    });
    await page.waitForFunction(() => getComputedStyle(document.getElementById("scene")!).visibility === "hidden", undefined, {
      timeout: scaled(5_000),
    });
    const before = (await frames(page)).scene;
    await page.evaluate(() => (window as unknown as { __lose: WEBGL_lose_context }).__lose.restoreContext());
    await page.waitForFunction(() => getComputedStyle(document.getElementById("scene")!).visibility === "visible", undefined, {
      timeout: scaled(5_000),
    });
    await page.waitForFunction((n) => (window.__stageFrames?.().scene ?? 0) > n, before, { timeout: scaled(20_000) });
  }, scaled(90_000));
});
