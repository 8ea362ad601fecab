// The animated cape conversion on the worst GIFs the limits allow, measured in Chromium: the
// page's converter in its worker against the browser's own ImageDecoder decoding every frame of
// the same file, and the renderer processes' memory while each runs. It reports, it does not
// judge: bench/page-gif.sh runs it and prints the table.
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { GifWriter } from "omggif";
import type { Page } from "playwright-core";
import { describe, it } from "vitest";
import { usePageHarness } from "./harness";

const harness = usePageHarness();
const ASSETS = fileURLToPath(new URL("../dist/assets", import.meta.url));
const RUNS = 5;

/** A GIF of noise in 256 colours: the least the LZW data can shrink, so the most there is to read. */
function noiseGif(width: number, height: number, frames: number): Uint8Array {
  let seed = 7;
  const next = () => (seed = (seed * 16807) % 2147483647);
  const palette = Array.from({ length: 256 }, () => next() & 0xffffff);
  const buffer = new Uint8Array(width * height * frames * 2 + 65536);
  const writer = new GifWriter(buffer, width, height, { palette, loop: 0 });
  for (let i = 0; i < frames; i++) {
    const pixels = Array.from({ length: width * height }, () => next() & 0xff);
    writer.addFrame(0, 0, width, height, pixels, { delay: 5, disposal: 1 });
  }
  return buffer.slice(0, writer.end());
}

/** The resident memory of every Chromium renderer process, in bytes. */
function rendererMemory(): number {
  let total = 0;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!command.includes("--type=renderer")) continue;
      const pages = Number(readFileSync(`/proc/${pid}/statm`, "utf8").split(" ")[1]);
      total += pages * 4096;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

/** Runs a measurement in the page while sampling the renderers' memory; the peak over the resting level. */
async function withMemory<T>(run: () => Promise<T>): Promise<{ result: T; peakMiB: number }> {
  const resting = rendererMemory();
  let peak = resting;
  const sampler = setInterval(() => (peak = Math.max(peak, rendererMemory())), 5);
  try {
    const result = await run();
    peak = Math.max(peak, rendererMemory());
    return { result, peakMiB: (peak - resting) / 1048576 };
  } finally {
    clearInterval(sampler);
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;

function convert(page: Page, worker: string, bytes: Uint8Array): Promise<{ times: number[]; answer: string }> {
  return page.evaluate(
    async ([url, data, runs]) => {
      const times: number[] = [];
      let answer = "";
      for (let i = 0; i < (runs as number); i++) {
        const copy = new Uint8Array(data as number[]).buffer;
        const started = performance.now();
        const reply = await new Promise<{ ok: boolean; result?: { frames: number; pngBase64: string }; error?: { code: string } }>((resolve) => {
          const running = new Worker(url as string, { type: "module" });
          running.onmessage = (event) => {
            running.terminate();
            resolve(event.data);
          };
          running.postMessage(copy, [copy]);
        });
        times.push(performance.now() - started);
        answer = reply.ok ? `${reply.result?.frames} frames, PNG ${Math.round(((reply.result?.pngBase64.length ?? 0) * 3) / 4 / 1024)} KiB` : (reply.error?.code ?? "?");
      }
      return { times, answer };
    },
    [worker, [...bytes], RUNS] as const,
  );
}

function decodeNatively(page: Page, bytes: Uint8Array): Promise<number[]> {
  return page.evaluate(
    async ([data, runs]) => {
      const times: number[] = [];
      for (let i = 0; i < (runs as number); i++) {
        const copy = new Uint8Array(data as number[]);
        const started = performance.now();
        const decoder = new ImageDecoder({ data: copy, type: "image/gif" });
        await decoder.tracks.ready;
        const count = decoder.tracks.selectedTrack?.frameCount ?? 0;
        for (let frame = 0; frame < count; frame++) (await decoder.decode({ frameIndex: frame })).image.close();
        decoder.close();
        times.push(performance.now() - started);
      }
      return times;
    },
    [[...bytes], RUNS] as const,
  );
}

describe("animated cape conversion", () => {
  it("converts the worst GIFs beside ImageDecoder", async () => {
    const worker = readdirSync(ASSETS).find((name) => /^gifWorker-.*\.js$/.test(name));
    if (!worker) throw new Error("the built page has no GIF worker");
    const page = await harness.openPlain({ query: "still&noscene&noavatar" });
    await page.locator("#app").waitFor();
    const cases: [string, Uint8Array][] = [
      ["512×256, 16 frames", noiseGif(512, 256, 16)],
      ["64×32, 64 frames", noiseGif(64, 32, 64)],
      // Next to nothing to convert: what starting the worker and answering cost.
      ["64×32, 2 frames", noiseGif(64, 32, 2)],
    ];
    const rows: string[] = [];
    for (const [name, bytes] of cases) {
      const ours = await withMemory(() => convert(page, `/assets/${worker}`, bytes));
      const native = await withMemory(() => decodeNatively(page, bytes));
      const size = `${(bytes.length / 1048576).toFixed(2)} MiB`;
      rows.push(
        `gif ${name} (${size}): converter ${median(ours.result.times).toFixed(0)} ms (${ours.result.answer}), +${ours.peakMiB.toFixed(0)} MiB; ` +
          `ImageDecoder ${median(native.result).toFixed(0)} ms, +${native.peakMiB.toFixed(0)} MiB; ratio ${(median(ours.result.times) / median(native.result)).toFixed(2)}`,
      );
    }
    console.log(rows.join("\n"));
  });
});
