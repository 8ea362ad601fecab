import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { ProbeResult } from "../src/features/packs/preview/engine";
import { sampleBoot, samplePack as pack } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness } from "./harness";
import { scaled } from "./limits";
import { HOTBAR_COLOUR, previewFiles } from "./packFixture";

// Software GL (SwiftShader): the machine has no GPU.
const harness = usePageHarness({ webgl: true, memory: true });
const screenshot = screenshotter("packs-preview-");

const LIST = [pack("Crisp.zip", { enabled: 0 })];
const REDRAWN = ["blocks/obsidian", "items/diamond_sword", "gui/widgets"];
// Software rendering is slow: a scene of the island takes a few seconds to settle.
const SLOW = scaled(90_000);

async function openPreview(files = previewFiles(REDRAWN), query = ""): Promise<Page> {
  const page = await harness.openWithBridge(
    { replies: { boot: sampleBoot(), pack_list: LIST, pack_files: files } },
    { query: `still&noscene&noavatar${query}` },
  );
  await page.locator('[data-go="packs"]').click();
  await page.locator('.pack-row[data-pack="Crisp.zip"]').click();
  await previewShown(page);
  return page;
}

const previewShown = (page: Page) =>
  page.waitForFunction(() => {
    const canvas = document.querySelector<HTMLCanvasElement & { __preview?: unknown }>(".pack-3d");
    return canvas?.__preview !== undefined && document.querySelector(".pack-cover") === null && document.querySelector(".pack-sheet") !== null;
  });

const probe = (page: Page) =>
  page.evaluate(() => (document.querySelector(".pack-3d") as HTMLCanvasElement & { __preview: { probe(): ProbeResult } }).__preview.probe());

const onScreen = (point: [number, number] | null | undefined) => point != null && Math.abs(point[0]) <= 1 && Math.abs(point[1]) <= 1;

/** Frames the loop draws while the page waits out this many animation frames. */
const framesOver = (page: Page, ticks: number) =>
  page.evaluate(async (count) => {
    const engine = (document.querySelector(".pack-3d") as HTMLCanvasElement & { __preview: { probe(): ProbeResult } }).__preview;
    const before = engine.probe().frames;
    for (let i = 0; i < count; i++) await new Promise((done) => requestAnimationFrame(done));
    return engine.probe().frames - before;
  }, ticks);

describe("the resource pack preview in Chromium", () => {
  it("draws the island and the HUD from the pack in both views, and sleeps while the page is away", async () => {
    const page = await openPreview();
    const world = await probe(page);
    expect(world.view).toBe("world");
    expect(world.drawn).toBeGreaterThan(0.05);
    expect(world.missing).toEqual([]);
    expect(world.meshes).toBeGreaterThan(5);
    expect(world.held).toBe("item/diamond_sword");
    expect(onScreen(world.points.bed)).toBe(true);
    expect(onScreen(world.points.player)).toBe(true);
    expect(await page.locator(".pack-sheet-head").innerText()).toMatch(/This pack redraws 3 of the \d+ pictures shown · the dotted ones/u);
    expect(await page.locator(".pack-tile.changed").count()).toBe(2);
    expect(await page.locator(".pack-note").count()).toBe(0);

    // The HUD's hotbar shows the pack's own widgets picture, between the second and third slot.
    const hotbar = await page.evaluate(() => {
      const hud = document.querySelector<HTMLCanvasElement>(".pack-hud") as HTMLCanvasElement;
      const ratio = hud.width / hud.clientWidth;
      const W = hud.clientWidth;
      const H = hud.clientHeight;
      let s = 1;
      while (s < 6 && W / (s + 1) >= 320 && H / (s + 1) >= 240) s++;
      const c = Math.floor(Math.ceil(W / s) / 2);
      const h = Math.ceil(H / s);
      const x = Math.floor((c - 50 + 0.5) * s * ratio);
      const y = Math.floor((h - 11 + 0.5) * s * ratio);
      return [...(hud.getContext("2d") as CanvasRenderingContext2D).getImageData(x, y, 1, 1).data];
    });
    expect(hotbar).toEqual(HOTBAR_COLOUR);
    const crosshairInk = () =>
      page.evaluate(() => {
        const cross = document.querySelector<HTMLCanvasElement>(".pack-crosshair") as HTMLCanvasElement;
        const data = (cross.getContext("2d") as CanvasRenderingContext2D).getImageData(0, 0, cross.width, cross.height).data;
        return data.some((value, i) => i % 4 === 3 && value > 0);
      });
    expect(await crosshairInk()).toBe(false);
    expect(await framesOver(page, 12)).toBeGreaterThan(0);
    await screenshot(page, "world");

    // The stage is narrow here: the settings row folds by itself, and its tab unfolds it.
    expect(await page.locator(".fold[data-folded]").count()).toBe(1);
    await page.locator(".fold-tab").click();
    await page.locator(".fold:not([data-folded])").waitFor();
    await page.locator(".pack-tools .seg-o", { hasText: "First person" }).click();
    expect(await page.evaluate(() => localStorage.getItem("zorv.packs.sceneFolded"))).toBeNull();
    const hand = await probe(page);
    expect(hand.view).toBe("hand");
    expect(hand.held).toBe("item/diamond_sword");
    expect(hand.drawn).toBeGreaterThan(0);
    expect(onScreen(hand.points.itemTip) || onScreen(hand.points.itemHandle)).toBe(true);
    expect(await crosshairInk()).toBe(true);
    expect(await page.locator(".pack-hint").innerText()).toContain("Drag to look around");
    await screenshot(page, "hand");

    // Another page: the loop draws nothing; back again, it draws.
    await page.locator('[data-go="about"]').click();
    await page.locator('.view[data-v="packs"]').waitFor({ state: "hidden" });
    expect(await framesOver(page, 30)).toBe(0);
    await page.locator('[data-go="packs"]').click();
    await page.locator('.view[data-v="packs"]:not([hidden])').waitFor();
    expect(await framesOver(page, 12)).toBeGreaterThan(0);
  }, SLOW);

  it("holding compare shows the game's own look from the cache, a missing game shows its note, and disposing frees the context", async () => {
    const page = await openPreview(previewFiles([], false));
    expect(await page.locator(".pack-note").innerText()).toContain("The game isn’t installed yet");
    const asked = (await fakeBridge(page).argsOf("pack_files")).length;
    const compare = page.locator("#packCompare");
    await compare.hover();
    await page.mouse.down();
    await page.waitForFunction(() => document.querySelector(".pack-cover") === null && document.querySelector("#packCompare.p") !== null);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector(".pack-cover") === null && document.querySelector("#packCompare.p") === null);
    // The default look was read once (its own key); going back to the pack asks for nothing new.
    const after = await fakeBridge(page).argsOf("pack_files");
    expect(after.slice(asked).every((args) => (args as { pack: string | null }).pack === null)).toBe(true);
    const world = await probe(page);
    expect(world.missing).toEqual([]);

    // Disposing gives the WebGL context back at once.
    const disposed = await page.evaluate(() => {
      const canvas = document.querySelector(".pack-3d") as HTMLCanvasElement & { __preview?: { dispose(): void } };
      canvas.__preview?.dispose();
      return { lost: canvas.getContext("webgl2")?.isContextLost(), engine: canvas.__preview !== undefined };
    });
    expect(disposed).toEqual({ lost: true, engine: false });
  }, SLOW);

  it("lets go of everything it made: ten visits leave no engine, context or JS heap behind", async () => {
    // The engine goes 300 ms after the page is left instead of 45 s.
    const page = await openPreview(previewFiles(REDRAWN), "&release=300");
    // A smaller window: software rendering of the whole stage makes each visit slow.
    await page.setViewportSize({ width: 960, height: 600 });
    // The JS heap after two collections, without the fake bridge's own record of the calls.
    const heap = () =>
      page.evaluate(async () => {
        const record = (window as unknown as { __fakeBridge: { log: unknown[]; calls: unknown[] } }).__fakeBridge;
        record.log.length = record.calls.length = 0;
        const collect = (window as unknown as { gc: () => void }).gc;
        for (let i = 0; i < 2; i++) {
          collect();
          await new Promise((done) => setTimeout(done, 50));
        }
        return (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;
      });
    const heaps: number[] = [];
    for (let visit = 0; visit < 10; visit++) {
      if (visit > 0) {
        await page.locator('[data-go="packs"]').click();
        await previewShown(page);
      }
      // The engine draws; the page keeps weak hold of it and its canvas to see them go.
      await page.waitForFunction(
        () => (document.querySelector(".pack-3d") as HTMLCanvasElement & { __preview: { probe(): ProbeResult } }).__preview.probe().frames > 0,
        null,
        { polling: 100 },
      );
      await page.evaluate(() => {
        const canvas = document.querySelector(".pack-3d") as HTMLCanvasElement & { __preview: object };
        const held = window as unknown as { __visits?: { canvas: WeakRef<HTMLCanvasElement>; engine: WeakRef<object> }[] };
        (held.__visits ??= []).push({ canvas: new WeakRef(canvas), engine: new WeakRef(canvas.__preview) });
      });
      await page.locator('[data-go="about"]').click();
      // Released: the engine left its canvas and the canvas's WebGL context is lost.
      await page.waitForFunction(() => {
        const visits = (window as unknown as { __visits: { canvas: WeakRef<HTMLCanvasElement & { __preview?: object }> }[] }).__visits;
        const canvas = visits.at(-1)?.canvas.deref();
        return canvas !== undefined && canvas.__preview === undefined && canvas.getContext("webgl2")?.isContextLost() === true;
      }, null, { polling: 50 });
      heaps.push(await heap());
    }
    // Nothing holds a released engine or its canvas any more.
    const alive = await page.evaluate(async () => {
      (window as unknown as { gc: () => void }).gc();
      await new Promise((done) => setTimeout(done, 50));
      (window as unknown as { gc: () => void }).gc();
      const visits = (window as unknown as { __visits: { canvas: WeakRef<object>; engine: WeakRef<object> }[] }).__visits;
      return visits.filter((visit) => visit.canvas.deref() !== undefined || visit.engine.deref() !== undefined).length;
    });
    console.log(`JS heap after each visit (MiB): ${heaps.map((bytes) => (bytes / 1048576).toFixed(2)).join(" ")}`);
    expect(alive).toBe(0);
    // The first visit loads the engine's libraries; from the second on the heap stays level.
    expect((heaps[9] as number) - (heaps[1] as number)).toBeLessThan(2 * 1048576);
  }, 4 * SLOW);
});
