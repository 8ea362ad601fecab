// The pack preview in Chromium on software WebGL (SwiftShader): how long the scene's meshes take to
// build and how many frames a second the loop draws, for a 32-pixel pack that redraws every block
// and item against the game's own 16-pixel look in the same scene; the rate in low-spec mode; and
// the frames drawn while the page is away. It reports, it does not judge: bench/page-preview.sh
// runs it and prints the table.
import type { Page } from "playwright-core";
import { describe, it } from "vitest";
import type { ProbeResult } from "../src/features/packs/preview/engine";
import { previewRequest } from "../src/features/packs/preview/scene";
import { sampleBoot, sampleConfig, samplePack as pack } from "../src/testing/samples";
import { usePageHarness } from "./harness";
import { previewFiles } from "./packFixture";

const harness = usePageHarness({ webgl: true });
const BUILDS = 11;
const RATES = 3;
const STEADY_MS = 3000;
const AWAY_MS = 2000;
const GAME = previewFiles([], true, 1);
const PACK = previewFiles(previewRequest().pictures, true, 2);

type Engine = HTMLCanvasElement & { __preview: { probe(): ProbeResult; setActive(on: boolean): void } };
const probe = (page: Page) => page.evaluate(() => (document.querySelector(".pack-3d") as Engine).__preview.probe());

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;

/** The game's look first, then the pack chosen: both looks are in the page's cache from then on. */
async function openPacks(lowSpec: boolean): Promise<Page> {
  const page = await harness.openWithBridge(
    { replies: { boot: sampleBoot({ config: sampleConfig({ lowSpec }) }), pack_list: [pack("Crisp.zip", { enabled: 0 })], pack_files: GAME } },
    { query: "still&noscene&noavatar" },
  );
  const shown = () =>
    page.waitForFunction(
      () => (document.querySelector(".pack-3d") as Partial<Engine> | null)?.__preview !== undefined && document.querySelector(".pack-cover") === null,
      null,
      { polling: 100, timeout: 120_000 },
    );
  await page.locator('[data-go="packs"]').click();
  await shown();
  await page.evaluate((files) => (window as unknown as { __fakeBridge: { setRule(command: string, rule: unknown): void } }).__fakeBridge.setRule("pack_files", { reply: files }), PACK);
  await page.locator('.pack-row[data-pack="Crisp.zip"]').click();
  await page.locator('.pack-row.on[data-pack="Crisp.zip"]').waitFor();
  await shown();
  return page;
}

/** Waits until the engine has built a look after the last one measured; its build time. */
async function nextBuild(page: Page, last: number): Promise<number> {
  const handle = await page.waitForFunction(
    (previous) => {
      const built = (document.querySelector(".pack-3d") as Engine).__preview.probe().built;
      return built !== previous ? built : false;
    },
    last,
    { polling: 50, timeout: 60_000 },
  );
  return (await handle.jsonValue()) as number;
}

/** Frames the loop drew in a stretch of wall time, per second. */
const rate = (page: Page, ms: number) =>
  page.evaluate(async (wait) => {
    const engine = (document.querySelector(".pack-3d") as Engine).__preview;
    const before = engine.probe().frames;
    const started = performance.now();
    await new Promise((done) => setTimeout(done, wait));
    return ((engine.probe().frames - before) * 1000) / (performance.now() - started);
  }, ms);

describe("the pack preview's cost", () => {
  it("builds and draws a pack's look beside the game's own", async () => {
    const page = await openPacks(false);
    const focused = await page.evaluate(() => !document.documentElement.hasAttribute("data-away"));
    const { width, height } = await page.evaluate(() => {
      const gl = (document.querySelector(".pack-3d") as HTMLCanvasElement).getContext("webgl2") as WebGL2RenderingContext;
      return { width: gl.drawingBufferWidth, height: gl.drawingBufferHeight };
    });
    const builds = { pack: [(await probe(page)).built], game: [] as number[] };
    const fps = { pack: [] as number[], game: [] as number[] };
    // Holding "compare" shows the game's look, letting go the pack's: each showing builds the scene
    // anew. The frame loop rests while builds are timed, so software drawing does not share the CPU.
    await page.locator("#packCompare").hover();
    let last = builds.pack[0] as number;
    const looped = (on: boolean) => page.evaluate((active) => (document.querySelector(".pack-3d") as Engine).__preview.setActive(active), on);
    await looped(false);
    for (let run = 0; run < BUILDS; run++) {
      await page.mouse.down();
      last = await nextBuild(page, last);
      builds.game.push(last);
      await page.mouse.up();
      last = await nextBuild(page, last);
      builds.pack.push(last);
    }
    await looped(true);
    for (let run = 0; run < RATES; run++) {
      await page.mouse.down();
      last = await nextBuild(page, last);
      fps.game.push(await rate(page, STEADY_MS));
      await page.mouse.up();
      last = await nextBuild(page, last);
      fps.pack.push(await rate(page, STEADY_MS));
    }
    await page.locator('[data-go="about"]').click();
    await page.locator('.view[data-v="packs"]').waitFor({ state: "hidden" });
    const away = await rate(page, AWAY_MS);
    await page.close();

    const low = await openPacks(true);
    const lowFps: number[] = [];
    for (let run = 0; run < RATES; run++) lowFps.push(await rate(low, STEADY_MS));
    await low.locator('[data-go="about"]').click();
    await low.locator('.view[data-v="packs"]').waitFor({ state: "hidden" });
    const lowAway = await rate(low, AWAY_MS);

    const ms = (values: number[]) => median(values).toFixed(1).padStart(8);
    const perSecond = (values: number[]) => median(values).toFixed(1).padStart(8);
    console.log(
      [
        `preview  drawing buffer ${width} × ${height}, window ${focused ? "focused" : "unfocused"}, median of ${BUILDS} builds (frame loop resting) and ${RATES} × ${STEADY_MS / 1000} s of frames`,
        `look                       build ms     fps`,
        `game's own (16 px)        ${ms(builds.game)} ${perSecond(fps.game)}`,
        `pack (32 px, all redrawn) ${ms(builds.pack)} ${perSecond(fps.pack)}`,
        `ratio pack / game         ${(median(builds.pack) / median(builds.game)).toFixed(2).padStart(8)} ${(median(fps.pack) / median(fps.game)).toFixed(2).padStart(8)}`,
        `low-spec pack fps         ${perSecond(lowFps).padStart(17)}`,
        `frames away over ${AWAY_MS / 1000} s      ${String(Math.round((away * AWAY_MS) / 1000)).padStart(8)} (low-spec ${Math.round((lowAway * AWAY_MS) / 1000)})`,
      ].join("\n"),
    );
  });
});
