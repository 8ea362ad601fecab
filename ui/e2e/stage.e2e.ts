import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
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

/** Counts every animation-frame callback the page runs, from its first script on. */
const countFrames = async (page: Page) => {
  await page.addInitScript(() => {
    const counted = window as unknown as { __frameCalls: number };
    const real = window.requestAnimationFrame.bind(window);
    counted.__frameCalls = 0;
    window.requestAnimationFrame = (callback) =>
      real((time) => {
        counted.__frameCalls++;
        callback(time);
      });
  });
};
const frameCalls = (page: Page) => page.evaluate(() => (window as unknown as { __frameCalls: number }).__frameCalls);

/** Waits until the page has run no animation frame for quietMs; throws at the deadline. */
async function framesStop(page: Page, quietMs: number, deadlineMs: number): Promise<void> {
  const end = Date.now() + scaled(deadlineMs);
  let last = await frameCalls(page);
  let since = Date.now();
  while (Date.now() < end) {
    await page.waitForTimeout(200);
    const now = await frameCalls(page);
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) return;
  }
  throw new Error(`the page kept asking for animation frames: ${last} so far`);
}

describe("the home page left alone", () => {
  it.each([
    ["in low-spec mode asks for no animation frame once settled", true],
    ["with the living picture keeps asking for frames", false],
  ])("%s", async (_name, lowSpec) => {
    const boot = sampleBoot({ config: sampleConfig({ welcomed: true, lowSpec }) });
    const page = await harness.openWithBridge({ replies: { boot } }, { before: countFrames });
    await ready(page);
    if (lowSpec) await framesStop(page, 1500, 60_000);
    const before = await frameCalls(page);
    await page.waitForTimeout(3000);
    const asked = (await frameCalls(page)) - before;
    if (lowSpec) expect(asked).toBe(0);
    else expect(asked).toBeGreaterThan(5);
  }, scaled(120_000));

  it("where GL is software keeps the glass from blurring the living picture", async () => {
    const page = await harness.openWithBridge({ replies: { boot: sampleBoot({ config: sampleConfig({ welcomed: true }) }) } });
    await ready(page);
    await page.waitForFunction(() => document.documentElement.hasAttribute("data-softgl"), undefined, { timeout: scaled(20_000) });
    expect(await page.locator(".side").evaluate((side) => getComputedStyle(side).backdropFilter)).toBe("none");
  }, scaled(90_000));
});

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
