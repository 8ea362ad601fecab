import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { LaunchEvent, LogLine, SessionSummary } from "../src/service/records/launch";
import type { LanguageCode } from "../src/service/types";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { fakeBridge, openSheets, screenshotter, usePageHarness, waitForShow } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();
const screenshot = screenshotter("launch-");

const errorToasts = (page: Page) => page.locator(".toast.error").allTextContents();
const text = (page: Page, selector: string) => page.locator(selector).innerText();

const LOG_LINES: LogLine[] = [
  { cls: "l-info", text: "INFO Launch identity: username=Alex, type=Microsoft" },
  { cls: "l-warn", text: "WARN Microsoft sign-in is unreachable; starting with the saved session" },
  { cls: "l-cmd", text: "CMD /opt/zorv/java/bin/java -Xmx4G -cp libraries net.minecraft.launchwrapper.Launch --accessToken ***" },
  { cls: "l-info", text: "INFO Game process started" },
  { cls: "l-err", text: `ERR [Client thread/ERROR]: Couldn't load shader program ${"(a long reason) ".repeat(10)}` },
];

const line = (i: number): LaunchEvent => ({ type: "log", cls: i === 1_300 ? "l-err" : "l-info", text: `OUT [Client thread/INFO]: line ${i}` });

async function openShell(boot = sampleBoot({ logs: LOG_LINES }), replies: Record<string, unknown> = {}) {
  const page = await harness.openWithBridge(
    { replies: { boot, machine: { totalMemory: 17_179_869_184, recommendedGb: 4 }, ...replies } },
    { query: "still", media: { reducedMotion: "reduce" } },
  );
  await waitForShow(page);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return { page, bridge: fakeBridge(page) };
}

/** The log box's scroll place and the ids of the rows in the document. */
const logBox = (page: Page) =>
  page.evaluate(() => {
    const box = document.getElementById("logs") as HTMLElement;
    const rows = [...box.querySelectorAll<HTMLElement>(".log-rows > div")];
    const top = box.getBoundingClientRect().top;
    const firstSeen = rows.find((row) => row.getBoundingClientRect().bottom > top + 8);
    return {
      atEnd: box.scrollHeight - box.scrollTop - box.clientHeight < 1,
      rows: rows.length,
      firstSeen: Number(firstSeen?.dataset.id),
      scrollTop: box.scrollTop,
    };
  });

/** Scrolls the log box as a person would; the scroll event comes with the next frame. */
async function scrollLog(page: Page, top: number) {
  await page.locator("#logs").evaluate((element, to) => {
    element.scrollTop = to;
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }, top);
}

describe("the logs page inside the shell", () => {
  it("follows the end, keeps the lines being read in place, and jumps to the first error", { timeout: scaled(90_000) }, async () => {
    const { page, bridge } = await openShell();
    await page.keyboard.press("Control+l");
    expect(await text(page, "#logCount")).toBe("5 lines");
    expect(await page.locator('#logs [data-id="5"]').getAttribute("data-tip")).toBe(LOG_LINES[4]?.text);

    await page.evaluate((lines) => {
      const emit = (window as unknown as { __fakeBridge: { emit(name: string, value: unknown): void } }).__fakeBridge.emit;
      for (const value of lines) emit("launch-event", value);
    }, Array.from({ length: 1_500 }, (_, i) => line(i + 1)));
    await page.locator("#logCount", { hasText: "1505" }).waitFor();
    let box = await logBox(page);
    expect(box.atEnd).toBe(true);
    // Only the rows in view and a margin are in the document, not all 1,505.
    expect(box.rows).toBeLessThan(120);

    // Scrolled up, the view stays on its lines while more arrive and old ones go.
    await scrollLog(page, 22 * 800);
    box = await logBox(page);
    const reading = box.firstSeen;
    await bridge.emit("launch-event", line(1_501));
    await page.evaluate((lines) => {
      const emit = (window as unknown as { __fakeBridge: { emit(name: string, value: unknown): void } }).__fakeBridge.emit;
      for (const value of lines) emit("launch-event", value);
    }, Array.from({ length: 700 }, (_, i) => line(1_502 + i)));
    await page.locator("#logCount", { hasText: "2000 lines" }).waitFor();
    box = await logBox(page);
    expect([box.atEnd, box.firstSeen]).toEqual([false, reading]);
    await screenshot(page, "logs-reading");

    // The first error is line 1,300 (id 1,305): shown in the middle and marked.
    await page.locator("#logSearch").fill("line 2");
    await page.locator("#firstError").click();
    expect(await page.locator("#logSearch").inputValue()).toBe("");
    const marked = page.locator("#logs .flash");
    expect(await marked.getAttribute("data-id")).toBe("1305");
    const middle = await page.evaluate(() => {
      const box = (document.getElementById("logs") as HTMLElement).getBoundingClientRect();
      const row = (document.querySelector("#logs .flash") as HTMLElement).getBoundingClientRect();
      return Math.abs(row.top + row.height / 2 - (box.top + box.height / 2)) / box.height;
    });
    expect(middle).toBeLessThan(0.1);

    // At the end again, it follows.
    await scrollLog(page, Number.MAX_SAFE_INTEGER);
    await bridge.emit("launch-event", line(2_300));
    await page.locator("#logs .log-rows > div", { hasText: "line 2300" }).waitFor();
    expect((await logBox(page)).atEnd).toBe(true);
  });
});

const DOWNLOAD: LaunchEvent = { type: "download", percent: 42, file: "lwjgl-2.9.4.jar", done: 7, total: 16, bytes: 11_010_048, size: 26_214_400 };

const CRASH: SessionSummary = {
  endedAt: Date.UTC(2026, 4, 1, 11),
  seconds: 3,
  code: 1,
  server: null,
  servers: [],
  shots: [],
  crash: { cause: "outOfMemory", detail: "java.lang.OutOfMemoryError: Java heap space", report: "/home/player/.zorv/game/game/crash-reports/crash-2026-05-01_11.00.00-client.txt" },
};

describe("the launch's pages in every language", () => {
  it.each<LanguageCode>(["zh_cn", "zh_tw", "en_us", "ja_jp"])("%s", { timeout: scaled(60_000) }, async (language) => {
    const history = { totalSeconds: 1, weekSeconds: 1, games: 1, servers: [], lastServer: "play.example.org" };
    const boot = sampleBoot({ config: sampleConfig({ language, memoryGb: 2, windowWidth: 1600, windowHeight: 900 }), launch: DOWNLOAD, logs: LOG_LINES, session: CRASH });
    const { page, bridge } = await openShell(boot, { play_history: history });
    expect(await openSheets(page)).toEqual(["crash"]);
    await screenshot(page, `${language}-crash`);
    await page.locator("#crashClose").click();
    await bridge.waitForCalls("ack_session");

    await page.locator("#accToggle").click();
    await screenshot(page, `${language}-home`);
    await page.locator("#accAdd").click();
    await screenshot(page, `${language}-add`);
    await page.keyboard.press("Escape");

    await bridge.emit("launch-event", { type: "failed", code: "launch.cancelled", detail: null });
    await page.locator("#dockContinue").waitFor();
    await screenshot(page, `${language}-idle`);

    await page.keyboard.press("Control+l");
    await screenshot(page, `${language}-logs`);
    await page.keyboard.press("Control+,");
    await screenshot(page, `${language}-game`);
    expect(await errorToasts(page)).toEqual([]);
  });
});
