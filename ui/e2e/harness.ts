import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { openBrowser, openPage, type Browser, type WatchedPage } from "./browser";
import { serveFolder, type StaticServer } from "./server";

const DIST = fileURLToPath(new URL("../dist", import.meta.url));
const FAKE_BRIDGE = fileURLToPath(new URL("./fake-bridge.js", import.meta.url));

export interface FakeBridgeScript {
  replies?: Record<string, unknown>;
  rejections?: Record<string, unknown>;
}

export interface PreviewSwitches {
  tint?: string;
  lang?: string;
  still?: boolean;
}

function previewAddress(origin: string, view: string, switches: PreviewSwitches): string {
  const query = new URLSearchParams({ preview: view });
  if (switches.tint) query.set("tint", switches.tint);
  if (switches.lang) query.set("lang", switches.lang);
  if (switches.still) query.set("still", "");
  return `${origin}/?${query}`;
}

export interface FakeBridgeRecord {
  calls: Record<string, unknown>[];
  /** What #root showed each time the page asked to show the window. */
  shows: (string | null)[];
}

/**
 * Serves the built page and opens Chromium for the calling test file. Every test fails when its
 * page logged a console error, threw, or broke the content security policy.
 */
export function usePageHarness() {
  let server: StaticServer;
  let browser: Browser;
  let watched: WatchedPage | null = null;

  beforeAll(async () => {
    if (!existsSync(`${DIST}/index.html`)) throw new Error("ui/dist is missing: run the page build first");
    server = await serveFolder(DIST);
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  afterEach(async () => {
    const problems = watched?.problems ?? [];
    await watched?.page.close();
    watched = null;
    expect(problems).toEqual([]);
  });

  return {
    /** The page as a plain browser shows it, without the shell's bridge. */
    async openPlain(): Promise<Page> {
      watched = await openPage(browser.context);
      await watched.page.goto(`${server.origin}/`);
      return watched.page;
    },
    /** A page component through the preview switch, in a plain browser. */
    async openPreview(
      view: string,
      switches: PreviewSwitches,
      media: Parameters<Page["emulateMedia"]>[0] = {},
    ): Promise<Page> {
      watched = await openPage(browser.context);
      await watched.page.emulateMedia(media);
      await watched.page.goto(previewAddress(server.origin, view, switches));
      return watched.page;
    },
    async goToPreview(page: Page, view: string, switches: PreviewSwitches): Promise<void> {
      await page.goto(previewAddress(server.origin, view, switches));
    },
    /** The page inside a scripted shell bridge. */
    async openWithBridge(script: FakeBridgeScript): Promise<Page> {
      watched = await openPage(browser.context, [
        { content: `window.__fakeBridgeScript = ${JSON.stringify(script)};` },
        { path: FAKE_BRIDGE },
      ]);
      await watched.page.goto(`${server.origin}/`);
      return watched.page;
    },
  };
}

export function bridgeRecord(page: Page): Promise<FakeBridgeRecord> {
  return page.evaluate(() => (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge);
}

/** Waits until the page has asked the shell to show the window. */
export async function waitForShow(page: Page): Promise<void> {
  await page.waitForFunction(() => (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge.shows.length > 0);
}
