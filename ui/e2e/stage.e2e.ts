import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshotter, usePageHarness } from "./harness";

// The stage's renderers on WebGL in software: screenshots of each camera mode, the loop that
// sleeps once nothing moves, and a lost graphics context.
const harness = usePageHarness({ webgl: true });
const shot = screenshotter("stage-");

const frames = (page: Page) => page.evaluate(() => window.__stageFrames?.() ?? { scene: -1, rays: -1 });

async function ready(page: Page) {
  await page.waitForFunction(() => window.__ready === true, undefined, { timeout: 20_000 });
}

/** Waits until the scene has drawn no frame for a while; gives the count it settled at. */
async function settled(page: Page, quietMs = 600, deadlineMs = 15_000): Promise<number> {
  const end = Date.now() + deadlineMs;
  let last = (await frames(page)).scene;
  let since = Date.now();
  while (Date.now() < end) {
    await page.waitForTimeout(100);
    const now = (await frames(page)).scene;
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) return now;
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
    await page.waitForTimeout(500);
    expect((await frames(page)).scene).toBe(drawn);
  });

  it("keeps the home photo alive, but draws nothing on a page once the camera has settled", async () => {
    const page = await harness.openPlain({ query: "page=about" });
    await ready(page);
    const quiet = await settled(page);
    await page.mouse.move(200, 200);
    await page.mouse.move(900, 700);
    // The page camera is not animated: the pointer moves no frame.
    await page.waitForTimeout(400);
    expect((await frames(page)).scene).toBe(quiet);

    await page.getByRole("button", { name: "Home" }).click();
    await page.waitForFunction((n) => (window.__stageFrames?.().scene ?? 0) > n + 10, quiet, { timeout: 10_000 });
    expect(await page.locator(".fx-rays").count()).toBe(1);
  });

  it("with reduced motion draws only while the camera or the pointer moves, without rays", async () => {
    const page = await harness.openPlain({ media: { reducedMotion: "reduce" } });
    await ready(page);
    const quiet = await settled(page);
    expect(await page.locator(".fx-rays").count()).toBe(0);
    await page.mouse.move(100, 100);
    await page.mouse.move(1400, 800, { steps: 4 });
    await page.waitForFunction((n) => (window.__stageFrames?.().scene ?? 0) > n, quiet, { timeout: 5_000 });
    await settled(page);
  });

  it("hides the scene when its context is lost and draws again once it is restored, without errors", async () => {
    const page = await harness.openPlain({ query: "page=about" });
    await ready(page);
    await settled(page);
    await page.evaluate(() => {
      const canvas = document.getElementById("scene") as HTMLCanvasElement;
      const gl = canvas.getContext("webgl2");
      (window as unknown as { __lose: WEBGL_lose_context | null }).__lose = gl?.getExtension("WEBGL_lose_context") ?? null;
      (window as unknown as { __lose: WEBGL_lose_context }).__lose.loseContext();
    });
    await page.waitForFunction(() => getComputedStyle(document.getElementById("scene")!).visibility === "hidden", undefined, {
      timeout: 5_000,
    });
    const before = (await frames(page)).scene;
    await page.evaluate(() => (window as unknown as { __lose: WEBGL_lose_context }).__lose.restoreContext());
    await page.waitForFunction(() => getComputedStyle(document.getElementById("scene")!).visibility === "visible", undefined, {
      timeout: 5_000,
    });
    expect((await frames(page)).scene).toBeGreaterThan(before);
  });
});
