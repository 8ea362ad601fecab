import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { openBrowser, openPage, type Browser, type WatchedPage } from "./browser";
import { serveFolder, type StaticServer } from "./server";

const DIST = fileURLToPath(new URL("../dist", import.meta.url));
const FAKE_BRIDGE = fileURLToPath(new URL("./fake-bridge.js", import.meta.url));

interface FakeBridgeRecord {
  calls: Record<string, unknown>[];
  shows: (string | null)[];
}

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

async function openWithBridge(script: { replies?: Record<string, unknown>; rejections?: Record<string, unknown> }) {
  watched = await openPage(browser.context, [
    { content: `window.__fakeBridgeScript = ${JSON.stringify(script)};` },
    { path: FAKE_BRIDGE },
  ]);
  await watched.page.goto(`${server.origin}/`);
  return watched.page;
}

const bridgeRecord = (page: WatchedPage["page"]) =>
  page.evaluate(() => (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge);

describe("first page inside the shell", () => {
  it("renders the boot reply and shows the window once it is rendered", async () => {
    const snapshot = sampleBoot({ gameRoot: "/srv/zorv/game", rootOverridden: true });
    const page = await openWithBridge({ replies: { boot: snapshot } });

    await page.getByRole("heading", { name: "Zorv Launcher" }).waitFor();
    await page.waitForFunction(() => (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge.shows.length > 0);
    expect(await page.getByLabel("Version").innerText()).toBe("2.0.9");
    expect(await page.getByLabel("Platform").innerText()).toBe("linux-x64");
    const roots = await page.getByRole("region", { name: "Game folder" }).innerText();
    expect(roots).toContain("/srv/zorv/game");
    expect(roots).toContain("/home/player/.zorv/game");
    expect(roots).toMatch(/ZORV_GAME_ROOT\s+yes/);
    expect(await page.locator('li[aria-current="true"]').innerText()).toContain("Alex");
    expect(await page.getByRole("region", { name: "Accounts" }).innerText()).toContain("Builder");
    expect(await page.getByRole("region", { name: "Settings" }).innerText()).toMatch(/memoryGb\s+4/);

    const record = await bridgeRecord(page);
    expect(record.calls).toEqual([{ command: "boot", args: {} }]);
    expect(record.shows).toHaveLength(1);
    expect(record.shows[0]).toContain("2.0.9");
    expect(record.shows[0]).toContain("Builder");
    // The style sheet loaded under the shell's policy.
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(20, 22, 28)");
  });

  it.each([
    ["an error value", { code: "config.loadFailed", detail: "disk gone" }, "config.loadFailed: disk gone"],
    ["an error value without detail", { code: "unknown", detail: null }, "unknown"],
    ["a shell refusal", "unknown command boot", "unknown command boot"],
  ])("says so when boot fails with %s, shows the window and can close it", async (_case, failure, line) => {
    const page = await openWithBridge({ rejections: { boot: failure } });

    const panel = page.getByRole("alert");
    await panel.getByRole("heading", { name: "The launcher could not start" }).waitFor();
    expect(await panel.innerText()).toContain(line);
    await page.getByRole("button", { name: "Close" }).click();
    await page.waitForFunction(() =>
      (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge.calls.some((call) => call.window === "close"),
    );
    const record = await bridgeRecord(page);
    expect(record.shows).toHaveLength(1);
    expect(record.shows[0]).toContain(line);
  });

  it("boots again from the failure panel", async () => {
    const page = await openWithBridge({ rejections: { boot: { code: "unknown", detail: "first try" } } });
    await page.getByRole("button", { name: "Try again" }).waitFor();
    await page.evaluate(() => {
      const shell = (window as unknown as { __zorvShell: { invoke(command: string): Promise<unknown> } }).__zorvShell;
      shell.invoke = () => Promise.reject({ code: "unknown", detail: "second try" });
    });
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByText("unknown: second try").waitFor();
  });
});

describe("first page in a plain browser", () => {
  it("says it needs the launcher", async () => {
    watched = await openPage(browser.context);
    await watched.page.goto(`${server.origin}/`);
    const notice = watched.page.getByRole("alert");
    await notice.getByRole("heading", { name: "Zorv Launcher" }).waitFor();
    expect(await notice.innerText()).toContain("runs inside the Zorv Launcher");
  });
});
