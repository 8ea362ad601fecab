import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { envValue } from "./env";
import { scaled } from "./limits";

// Debian's own Chromium: the tests never download a browser.
const CHROMIUM = envValue("ZORV_CHROMIUM") ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Several files draw at once on the CPU: one raster thread each spends less of it than a pool.
  "--num-raster-threads=1",
];

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/** WebGL on the CPU (SwiftShader), for the files that test the page's renderers. */
const WEBGL_ARGS = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"];
// Without a GPU Chromium would still hand out WebGL on SwiftShader, and the living picture would
// keep one or two cores busy through every other file; those files see the page without WebGL.
const NO_WEBGL_ARGS = ["--disable-3d-apis"];

/** A `gc()` for the page and exact `performance.memory` figures, for the files that weigh the JS heap. */
const MEMORY_ARGS = ["--js-flags=--expose-gc", "--enable-precise-memory-info"];

export interface BrowserOptions {
  webgl?: boolean;
  memory?: boolean;
}

export async function openBrowser(options: BrowserOptions = {}): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), "zorv-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    args: [...CHROMIUM_ARGS, ...(options.webgl ? WEBGL_ARGS : NO_WEBGL_ARGS), ...(options.memory ? MEMORY_ARGS : [])],
    viewport: { width: 1500, height: 900 },
    timeout: scaled(30_000),
  });
  // Playwright's own 30 s for every wait and action, stretched like the tests' limits.
  context.setDefaultTimeout(scaled(30_000));
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Policy violations also reach the console, so one listener catches every kind of problem.
const REPORT_VIOLATIONS = `document.addEventListener("securitypolicyviolation", (event) => {
  console.error("policy violation: " + event.violatedDirective + " " + event.blockedURI);
});`;

export interface WatchedPage {
  page: Page;
  /** Console errors, uncaught errors and policy violations; any of them fails a test. */
  problems: string[];
  /** The paths of the resources the page asked for. */
  requested: string[];
}

/** A new page that records its problems; init scripts run in order before the page's own. */
export async function openPage(context: BrowserContext, initScripts: { content?: string; path?: string }[] = []): Promise<WatchedPage> {
  const page = await context.newPage();
  const problems: string[] = [];
  const requested: string[] = [];
  page.on("request", (request) => requested.push(new URL(request.url()).pathname));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()} (${message.location().url})`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.addInitScript({ content: REPORT_VIOLATIONS });
  for (const script of initScripts) await page.addInitScript(script);
  return { page, problems, requested };
}
