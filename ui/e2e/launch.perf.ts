// The launch's pages under load, measured in Chromium with a frame counter: the frames per second
// and the gaps between frames while log lines or download records arrive, each against the same
// page receiving nothing; and the memory the logs page holds after 100,000 lines. It reports, it
// does not judge: bench/page-launch.sh runs it and prints the tables.
import type { Page } from "playwright-core";
import { describe, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { usePageHarness, waitForShow } from "./harness";

const harness = usePageHarness();

interface Run {
  seconds: number;
  frames: number;
  worstGapMs: number;
  p95GapMs: number;
  lines: number;
  /** Times the log box's rows changed, that is, the page's renders of the log. */
  logRenders: number;
}

type Drive = "idle" | "steady" | "flood";

/**
 * Counts frames and log renders while lines arrive, then reports them: "idle" sends none for 5 s,
 * "steady" 10,000 a second, one event each, for 10 s, "flood" 100,000 as fast as the events come,
 * 200 per task, each task right after the last.
 */
async function measure(page: Page, drive: Drive): Promise<Run> {
  return page.evaluate(async (kind) => {
    const emit = (window as unknown as { __fakeBridge: { emit(name: string, value: unknown): void } }).__fakeBridge.emit;
    const gaps: number[] = [];
    let frames = 0;
    let last = 0;
    let running = true;
    const tick = (time: number) => {
      frames++;
      if (last !== 0) gaps.push(time - last);
      last = time;
      if (running) requestAnimationFrame(tick);
    };
    let logRenders = 0;
    const observer = new MutationObserver(() => logRenders++);
    observer.observe(document.getElementById("logs") as HTMLElement, { childList: true, subtree: true });
    requestAnimationFrame(tick);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const started = performance.now();
    const line = (i: number) => ({ type: "log", cls: i % 50 === 0 ? "l-warn" : "l-info", text: `OUT [Client thread/INFO]: [CHAT] line ${i} of the flood` });
    let lines = 0;
    if (kind === "idle") {
      await new Promise((resolve) => setTimeout(resolve, 5_000));
    } else if (kind === "steady") {
      while (performance.now() - started < 10_000) {
        const due = Math.min(100_000, Math.floor((performance.now() - started) * 10));
        while (lines < due) emit("launch-event", line(++lines));
        await new Promise((resolve) => setTimeout(resolve, 4));
      }
    } else {
      const channel = new MessageChannel();
      await new Promise<void>((done) => {
        channel.port1.onmessage = () => {
          for (let k = 0; k < 200; k++) emit("launch-event", line(++lines));
          if (lines < 100_000) channel.port2.postMessage(0);
          else done();
        };
        channel.port2.postMessage(0);
      });
      channel.port1.close();
    }
    // The last batch lands within 100 ms.
    await new Promise((resolve) => setTimeout(resolve, 250));
    const seconds = (performance.now() - started) / 1000;
    running = false;
    observer.disconnect();
    const sorted = [...gaps].sort((a, b) => a - b);
    return {
      seconds,
      frames,
      worstGapMs: sorted.at(-1) ?? 0,
      p95GapMs: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
      lines,
      logRenders,
    };
  }, drive);
}

async function heapBytes(page: Page): Promise<number> {
  const session = await page.context().newCDPSession(page);
  await session.send("HeapProfiler.collectGarbage");
  const { usedSize } = (await session.send("Runtime.getHeapUsage")) as { usedSize: number };
  await session.detach();
  return usedSize;
}

const rowsInDocument = (page: Page) => page.evaluate(() => document.querySelectorAll("#logs .log-rows > div").length);
const fps = (run: Run) => run.frames / run.seconds;

describe("the logs page under a flood of lines", () => {
  it("keeps drawing frames", { timeout: 180_000 }, async () => {
    const page = await harness.openWithBridge({ replies: { boot: sampleBoot() } }, { query: "still", media: { reducedMotion: "reduce" } });
    await waitForShow(page);
    await page.keyboard.press("Control+l");
    await page.locator('.view[data-v="logs"]:not([hidden])').waitFor();

    const idle = await measure(page, "idle");
    const heapBefore = await heapBytes(page);
    const steady = await measure(page, "steady");
    const flood = await measure(page, "flood");
    const heapAfter = await heapBytes(page);
    const count = await page.locator("#logCount").innerText();
    const rows = await rowsInDocument(page);

    const line = (name: string, run: Run, lines: string) =>
      `${name.padEnd(34)} ${fps(run).toFixed(1).padStart(6)} fps  worst gap ${run.worstGapMs.toFixed(0).padStart(4)} ms  p95 ${run.p95GapMs
        .toFixed(1)
        .padStart(5)} ms  ${String(run.logRenders).padStart(4)} log renders in ${run.seconds.toFixed(1)} s  ${lines}`;
    console.log(
      [
        "logs page in Chromium (frames counted with requestAnimationFrame)",
        line("baseline: the same page, no lines", idle, ""),
        line("10,000 lines a second for 10 s", steady, `${steady.lines} lines`),
        line("100,000 lines at full speed", flood, `${flood.lines} lines, ${(flood.lines / flood.seconds).toFixed(0)} lines/s`),
        `ratio to the baseline: steady ${(fps(steady) / fps(idle)).toFixed(2)}, flood ${(fps(flood) / fps(idle)).toFixed(2)}`,
        `after the flood: "${count}", ${rows} rows in the document; JS heap ${(heapBefore / 1_048_576).toFixed(1)} MiB before, ${(
          heapAfter / 1_048_576
        ).toFixed(1)} MiB after (garbage collected)`,
      ].join("\n"),
    );
  });
});

describe("the launch dock during a download", () => {
  it("keeps drawing frames", { timeout: 120_000 }, async () => {
    const page = await harness.openWithBridge({ replies: { boot: sampleBoot() } }, { query: "still", media: { reducedMotion: "reduce" } });
    await waitForShow(page);
    // A download record every 60 ms, as often as the launcher lets them through, for 5 s.
    const run = (download: boolean) =>
      page.evaluate(async (sending) => {
        const emit = (window as unknown as { __fakeBridge: { emit(name: string, value: unknown): void } }).__fakeBridge.emit;
        let frames = 0;
        let running = true;
        const tick = () => {
          frames++;
          if (running) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        const started = performance.now();
        for (let i = 0; performance.now() - started < 5_000; i++) {
          if (sending) emit("launch-event", { type: "download", percent: i % 100, file: `libraries/${i}.jar`, done: i, total: 5_000, bytes: i * 65_536, size: 104_857_600 });
          await new Promise((resolve) => setTimeout(resolve, 60));
        }
        running = false;
        return frames / ((performance.now() - started) / 1000);
      }, download);
    const idle = await run(false);
    const downloading = await run(true);
    console.log(
      [
        "home page in Chromium (frames counted with requestAnimationFrame)",
        `baseline: the idle dock              ${idle.toFixed(1).padStart(6)} fps`,
        `a download record every 60 ms        ${downloading.toFixed(1).padStart(6)} fps  ratio ${(downloading / idle).toFixed(2)}`,
      ].join("\n"),
    );
  });
});
