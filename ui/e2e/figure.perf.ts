// The player figure in Chromium on software WebGL (SwiftShader): the frames it draws a second while
// settled, while animating and while the document is hidden, beside the browser's own animation
// frames in the same page; and the memory after 1, 10 and 20 wardrobe visits against the same page
// without the figure making the same visits. It reports, it does not judge: bench/page-figure.sh
// runs it and prints the table.
import { readFileSync, readdirSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, describe, it } from "vitest";
import type { FigureDescription } from "../src/features/scene/player/types";
import { usePageHarness } from "./harness";

const RATE_MS = 3000;
const RATES = 3;
const HIDDEN_MS = 2000;
const MARKS = [1, 10, 20];

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;
const describeFigure = (page: Page) => page.evaluate(() => window.__figure?.describe() ?? null) as Promise<FigureDescription | null>;

async function until(page: Page, check: (figure: FigureDescription) => boolean, what: string): Promise<FigureDescription> {
  const end = Date.now() + 60_000;
  while (Date.now() < end) {
    const figure = await describeFigure(page);
    if (figure && check(figure)) return figure;
    await page.waitForTimeout(50);
  }
  throw new Error(`the figure never ${what}`);
}

/** Resident memory of this run's Chromium processes by kind (renderer, GPU), in bytes. */
function chromiumMemory(): { renderer: number; gpu: number } {
  const parents = new Map<number, number>();
  const kinds = new Map<number, string>();
  for (const name of readdirSync("/proc").filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      kinds.set(Number(name), readFileSync(`/proc/${name}/cmdline`, "utf8"));
    } catch {
      // The process ended meanwhile.
    }
  }
  // Only this test run's browser: other Chromiums on the machine are not ours to count.
  const ours = (pid: number) => {
    for (let at = pid, hops = 0; at > 1 && hops < 32; at = parents.get(at) ?? 0, hops++) if (at === process.pid) return true;
    return false;
  };
  const total = { renderer: 0, gpu: 0 };
  for (const [pid, command] of kinds) {
    const kind = command.includes("--type=renderer") ? "renderer" : command.includes("--type=gpu-process") ? "gpu" : null;
    if (!kind || !ours(pid)) continue;
    try {
      total[kind] += Number(readFileSync(`/proc/${pid}/statm`, "utf8").split(" ")[1]) * 4096;
    } catch {
      // Gone.
    }
  }
  return total;
}

interface Weight {
  visits: number;
  heap: number;
  renderer: number;
  gpu: number;
  alive: number;
}

/** The JS heap after two full collections, and the processes' resident memory. */
async function weigh(page: Page, visits: number): Promise<Weight> {
  const heap = await page.evaluate(async () => {
    const collect = (window as unknown as { gc(): void }).gc;
    collect();
    await new Promise((done) => setTimeout(done, 300));
    collect();
    return (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;
  });
  await page.waitForTimeout(500);
  const alive = await page.evaluate(() => window.__figure?.alive ?? 0);
  return { visits, heap, ...chromiumMemory(), alive };
}

/** The page at home with the demo's update offer put off. */
async function openHome(harness: ReturnType<typeof usePageHarness>, query: string, width = 750, height = 450): Promise<Page> {
  const page = await harness.openPlain({ query });
  await page.setViewportSize({ width, height });
  await page.locator("#wardrobeEntry").waitFor();
  const offer = page.locator('.sheet[data-m="update"]:not([hidden])');
  await offer.waitFor({ timeout: 10_000 }).then(
    () => page.keyboard.press("Escape"),
    () => {},
  );
  await page.waitForFunction(() => [...document.querySelectorAll<HTMLElement>(".sheet")].every((sheet) => sheet.hidden));
  return page;
}

/** Opens and closes the wardrobe, with or without a figure in it; weighs the page at the marks. */
async function visits(page: Page, figure: boolean): Promise<Weight[]> {
  const weights = [await weigh(page, 0)];
  for (let visit = 1; visit <= MARKS.at(-1)!; visit++) {
    await page.locator("#wardrobeEntry").click();
    await page.waitForFunction(() => document.documentElement.dataset.studio === "1");
    if (figure) await page.waitForFunction(() => window.__figure?.alive === 2 && (window.__figure.describe()?.frames ?? 0) > 0, null, { timeout: 60_000 });
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.documentElement.dataset.studio === "0");
    if (figure) await page.waitForFunction(() => window.__figure?.alive === 1);
    if (MARKS.includes(visit)) weights.push(await weigh(page, visit));
  }
  return weights;
}

/** Frames the figure and the browser drew over a stretch of wall time, per second; a key press each second keeps fidgets away. */
async function rates(page: Page, ms: number, keepInput: boolean): Promise<{ figure: number; browser: number }> {
  await page.evaluate(() => {
    const counter = window as unknown as { __rafs: number; __counting: boolean };
    counter.__rafs = 0;
    counter.__counting = true;
    const count = () => {
      counter.__rafs++;
      if (counter.__counting) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  const read = () =>
    page.evaluate(() => ({ frames: window.__figure?.describe()?.frames ?? 0, rafs: (window as unknown as { __rafs: number }).__rafs, at: performance.now() }));
  const start = await read();
  for (let spent = 0; spent < ms; spent += 1000) {
    if (keepInput) await page.keyboard.press("Shift");
    await page.waitForTimeout(Math.min(1000, ms - spent));
  }
  const end = await read();
  await page.evaluate(() => ((window as unknown as { __counting: boolean }).__counting = false));
  const seconds = (end.at - start.at) / 1000;
  return { figure: (end.frames - start.frames) / seconds, browser: (end.rafs - start.rafs) / seconds };
}

const rows: string[] = [];
afterAll(() => console.log(rows.join("\n")));
const mib = (bytes: number) => (bytes / 1048576).toFixed(1);

describe("the figure's frames", () => {
  const harness = usePageHarness({ webgl: true });

  // The usual test window, and one small enough that software drawing can keep up with the pacing.
  it.each([
    [750, 450],
    [300, 180],
    [150, 90],
  ])("counts frames settled, animating and hidden in a %i × %i window", async (width, height) => {
    const page = await openHome(harness, "noscene", width, height);
    const buffer = (selector: string) =>
      page.evaluate((of) => {
        const gl = document.querySelector<HTMLCanvasElement>(of)?.getContext("webgl2");
        return gl ? `${gl.drawingBufferWidth} × ${gl.drawingBufferHeight}` : "none";
      }, selector);
    const drawing = await buffer("#avatar");
    // Settled: idle at home, springs at rest, no fidget (input every second).
    await page.keyboard.press("Shift");
    await until(page, (figure) => figure.action === "idle" && !figure.blending && figure.fidget === null, "settled");
    await page.waitForTimeout(1500);
    const settled: { figure: number; browser: number }[] = [];
    for (let run = 0; run < RATES; run++) settled.push(await rates(page, RATE_MS, true));
    const fidget = (await describeFigure(page))?.fidget ?? null;

    // Hidden: the document says so and tells its listeners.
    await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await page.waitForTimeout(200);
    const hidden = await rates(page, HIDDEN_MS, false);
    await page.evaluate(() => {
      delete (document as unknown as { hidden?: boolean }).hidden;
      document.dispatchEvent(new Event("visibilitychange"));
    });

    // Animating: walking, picked in the wardrobe; measured there and back at home.
    await page.locator("#wardrobeEntry").click();
    await page.locator('.studio-acts [data-action="walk"]').click();
    await until(page, (figure) => figure.studio && figure.action === "walk" && !figure.blending, "walked in the wardrobe");
    const wardrobe: { figure: number; browser: number }[] = [];
    for (let run = 0; run < RATES; run++) wardrobe.push(await rates(page, RATE_MS, false));
    const wardrobeDrawing = await buffer("#wardrobeAvatar");
    await page.keyboard.press("Escape");
    await until(page, (figure) => !figure.studio && figure.action === "walk" && !figure.blending, "walked at home");
    const walking: { figure: number; browser: number }[] = [];
    for (let run = 0; run < RATES; run++) walking.push(await rates(page, RATE_MS, false));

    const row = (name: string, values: { figure: number; browser: number }[]) =>
      `figure ${name.padEnd(30)} ${median(values.map((v) => v.figure)).toFixed(1).padStart(6)} fps   browser frames ${median(values.map((v) => v.browser)).toFixed(1).padStart(6)} fps`;
    rows.push(
      `figure window ${width} × ${height}, drawing buffer ${drawing} (wardrobe ${wardrobeDrawing}), median of ${RATES} × ${RATE_MS / 1000} s (fidget at the end of the settled runs: ${fidget ?? "none"})`,
      row("home, idle, settled", settled),
      row("home, walking", walking),
      row("wardrobe, walking", wardrobe),
      `figure home, document hidden ${(hidden.figure * (HIDDEN_MS / 1000)).toFixed(0).padStart(6)} frames over ${HIDDEN_MS / 1000} s`,
    );
  }, 180_000);
});

describe("the figure's memory across wardrobe visits", () => {
  const harness = usePageHarness({ webgl: true, memory: true });
  const runs: Record<string, Weight[]> = {};

  // Still: each visit makes and frees a whole figure and draws it once.
  it("visits without the figure", async () => {
    runs.baseline = await visits(await openHome(harness, "still&noscene&noavatar"), false);
  }, 300_000);

  it("visits with the figure", async () => {
    runs.figure = await visits(await openHome(harness, "still&noscene"), true);
    const lines = ["figure memory  visits   heap MiB (figure / none)   renderers MiB (figure / none)   GPU process MiB (figure / none)   figures alive"];
    for (let i = 0; i < runs.figure.length; i++) {
      const ours = runs.figure[i]!;
      const none = runs.baseline![i]!;
      lines.push(
        `figure memory  ${String(ours.visits).padStart(6)}   ${mib(ours.heap).padStart(8)} / ${mib(none.heap).padEnd(8)}        ${mib(ours.renderer).padStart(8)} / ${mib(none.renderer).padEnd(8)}        ${mib(ours.gpu).padStart(8)} / ${mib(none.gpu).padEnd(8)}         ${ours.alive}`,
      );
    }
    // Marks 1, 10 and 20 sit at 1, 2 and 3 (0 is before the first visit).
    for (const [from, to] of [
      [1, 3],
      [2, 3],
    ] as const) {
      const growth = (weights: Weight[], key: "heap" | "renderer" | "gpu") => mib(weights[to]![key] - weights[from]![key]);
      const pair = (key: "heap" | "renderer" | "gpu") => `${growth(runs.figure!, key)} / ${growth(runs.baseline!, key)} MiB`;
      lines.push(
        `figure memory  growth ${runs.figure[from]!.visits} → ${runs.figure[to]!.visits} visits: heap ${pair("heap")}, renderers ${pair("renderer")}, GPU process ${pair("gpu")}`,
      );
    }
    rows.push(...lines);
  }, 400_000);
});
