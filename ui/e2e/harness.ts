import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { openBrowser, openPage, type Browser, type BrowserOptions, type WatchedPage } from "./browser";
import { envValue } from "./env";
import { scaled } from "./limits";
import { shoot } from "./onPhoto";
import { serveFolder, type StaticServer } from "./server";

const DIST = fileURLToPath(new URL("../dist", import.meta.url));
const FAKE_BRIDGE = fileURLToPath(new URL("./fake-bridge.js", import.meta.url));

/** Where the browser tests leave their screenshots for a person to look at. */
const RESULTS = envValue("ZORV_RESULTS");
export const SCREENSHOTS = RESULTS
  ? join(RESULTS, "screenshots")
  : fileURLToPath(new URL("../../build/test-results/screenshots", import.meta.url));

/** Saves a screenshot of the page as `<prefix><name>.png`, in the browser's quick encoding: it is only looked at. */
export function screenshotter(prefix: string) {
  return async (page: Page, name: string): Promise<void> => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    writeFileSync(join(SCREENSHOTS, `${prefix}${name}.png`), await shoot(page));
  };
}

/** The ids of the sheets shown now, in the page's order. */
export const openSheets = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll<HTMLElement>(".sheet")].filter((sheet) => !sheet.hidden).map((sheet) => sheet.dataset.m));

/** How the fake bridge answers one call; a delay is in the page's own timers. */
export type BridgeRule = ({ reply: unknown } | { reject: unknown } | { refuse: string } | { hold: true }) & { delay?: number };

export interface FakeBridgeScript {
  replies?: Record<string, unknown>;
  rejections?: Record<string, unknown>;
  /** Per command, one rule, or a list used in turn whose last rule repeats. */
  rules?: Record<string, BridgeRule | BridgeRule[]>;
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

export interface BridgeEntry {
  command?: string;
  args?: Record<string, unknown> | null;
  listen?: string;
  window?: string;
}

export interface FakeBridgeRecord {
  /** Calls, listeners and window operations in the order the page made them. */
  log: BridgeEntry[];
  calls: BridgeEntry[];
  /** What #root showed each time the page asked to show the window. */
  shows: (string | null)[];
}

/** The moment the demo's dated tests set the page's clock to. */
export const DEMO_TIME = Date.UTC(2026, 4, 1, 12);

/**
 * For `before`: the page's clock stands still at a moment from its first script on and moves only
 * when the test runs it on (`clock.runFor`). An installed clock otherwise also runs with the wall
 * clock, so on a slow machine a timed step could pass between two of the test's looks.
 */
export const stoppedClock =
  (time = DEMO_TIME) =>
  async (page: Page): Promise<void> => {
    // Installed a minute early: the blank page already counts on from the install, and a pause
    // never moves a clock back. The page that loads next starts at `time` itself.
    await page.clock.install({ time: time - 60_000 });
    await page.clock.pauseAt(time);
  };

/**
 * Polls a reading of the page until the matcher holds, within a stretched limit: what a timer or an
 * event from outside changes, the page draws in a task of its own after the test's step returns.
 */
export const eventually = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: scaled(10_000), interval: 50 });

export interface OpenOptions {
  /** The address's query, without "?". */
  query?: string;
  media?: Parameters<Page["emulateMedia"]>[0];
  /** Runs before the page loads, for page.clock. */
  before?(page: Page): Promise<void>;
}

/**
 * Serves the built page and opens Chromium for the calling test file. Every test fails when its
 * page logged a console error, threw, or broke the content security policy.
 */
export function usePageHarness(options: BrowserOptions = {}) {
  let server: StaticServer;
  let browser: Browser;
  let watched: WatchedPage | null = null;
  // A clock belongs to the whole browser profile, not to the page it was set on, and stays once
  // set: a later test's page would start on it, stopped where the last test left it. A test that
  // opens a page without setting a clock after one that did gets a fresh browser.
  let clockSet = false;
  let clockSetByThisTest = false;

  async function launch(): Promise<void> {
    browser = await openBrowser(options);
    clockSet = false;
    const clock = browser.context.clock as unknown as Record<string, (...args: unknown[]) => Promise<void>>;
    for (const method of ["install", "pauseAt", "runFor", "fastForward", "setFixedTime", "setSystemTime", "resume"]) {
      const own = clock[method]!.bind(clock);
      clock[method] = (...args) => {
        clockSet = clockSetByThisTest = true;
        return own(...args);
      };
    }
  }

  /** A watched page at the address; `before` runs on it before it loads. */
  async function open(address: string, options: OpenOptions, initScripts: { content?: string; path?: string }[] = []): Promise<Page> {
    watched = await openPage(browser.context, initScripts);
    if (options.media) await watched.page.emulateMedia(options.media);
    await options.before?.(watched.page);
    if (clockSet && !clockSetByThisTest) {
      await watched.page.close();
      await browser.close();
      await launch();
      return open(address, options, initScripts);
    }
    await watched.page.goto(address);
    return watched.page;
  }

  beforeAll(async () => {
    if (!existsSync(`${DIST}/index.html`)) throw new Error("ui/dist is missing: run the page build first");
    server = await serveFolder(DIST);
    await launch();
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  afterEach(async () => {
    const problems = watched?.problems ?? [];
    // Pages share the browser profile: what one test stored must not reach the next.
    await watched?.page.evaluate(() => localStorage.clear()).catch(() => {});
    await watched?.page.close();
    watched = null;
    clockSetByThisTest = false;
    expect(problems).toEqual([]);
  });

  const address = (options: OpenOptions) => `${server.origin}/${options.query ? `?${options.query}` : ""}`;

  return {
    /** The page as a plain browser shows it, without the shell's bridge. */
    openPlain: (options: OpenOptions = {}): Promise<Page> => open(address(options), options),
    /** A page component through the preview switch, in a plain browser. */
    openPreview: (view: string, switches: PreviewSwitches, media: Parameters<Page["emulateMedia"]>[0] = {}): Promise<Page> =>
      open(previewAddress(server.origin, view, switches), { media }),
    async goToPreview(page: Page, view: string, switches: PreviewSwitches): Promise<void> {
      await page.goto(previewAddress(server.origin, view, switches));
    },
    /** The page inside a scripted shell bridge. */
    openWithBridge: (script: FakeBridgeScript, options: OpenOptions = {}): Promise<Page> =>
      open(address(options), options, [{ content: `window.__fakeBridgeScript = ${JSON.stringify(script)};` }, { path: FAKE_BRIDGE }]),
    /** The paths of every resource the current page asked the server for. */
    requested: (): string[] => watched?.requested ?? [],
  };
}

export function bridgeRecord(page: Page): Promise<FakeBridgeRecord> {
  return page.evaluate(() => {
    const { log, calls, shows } = (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge;
    return { log, calls, shows };
  });
}

type FakeWindow = Window & {
  __fakeBridge: FakeBridgeRecord & {
    emit(event: string, payload?: unknown): void;
    setRule(command: string, rule: BridgeRule | BridgeRule[]): void;
    settle(command: string, rule: BridgeRule): void;
    windowState(state: { maximized?: boolean; focused?: boolean }): void;
  };
};

/** The test's hold on the page's fake bridge. */
export function fakeBridge(page: Page) {
  return {
    record: () => bridgeRecord(page),
    commands: () => page.evaluate(() => (window as unknown as FakeWindow).__fakeBridge.calls.map((call) => call.command as string)),
    argsOf: (command: string) =>
      page.evaluate(
        (name) => (window as unknown as FakeWindow).__fakeBridge.calls.filter((call) => call.command === name).map((call) => call.args ?? null),
        command,
      ),
    emit: (event: string, payload?: unknown) =>
      page.evaluate(([name, value]) => (window as unknown as FakeWindow).__fakeBridge.emit(name as string, value), [event, payload] as const),
    setRule: (command: string, rule: BridgeRule | BridgeRule[]) =>
      page.evaluate(([name, value]) => (window as unknown as FakeWindow).__fakeBridge.setRule(name as string, value as BridgeRule), [command, rule] as const),
    settle: (command: string, rule: BridgeRule) =>
      page.evaluate(([name, value]) => (window as unknown as FakeWindow).__fakeBridge.settle(name as string, value as BridgeRule), [command, rule] as const),
    windowState: (state: { maximized?: boolean; focused?: boolean }) =>
      page.evaluate((value) => (window as unknown as FakeWindow).__fakeBridge.windowState(value), state),
    /** Waits until the page has made a number of calls of a command (or window operations). */
    waitForCalls: (name: string, count = 1) =>
      page.waitForFunction(
        ([wanted, least]) =>
          (window as unknown as FakeWindow).__fakeBridge.log.filter((entry) => entry.command === wanted || entry.window === wanted).length >= (least as number),
        [name, count] as const,
      ),
  };
}

/** Waits until the page has asked the shell to show the window. */
export async function waitForShow(page: Page): Promise<void> {
  await page.waitForFunction(() => (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge.shows.length > 0);
}
