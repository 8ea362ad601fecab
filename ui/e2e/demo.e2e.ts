import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openSheets, stoppedClock, usePageHarness } from "./harness";

const harness = usePageHarness();

const STILL = "still&noscene&noavatar";

/** Opens the demo with a query; the page's clock runs only when the test moves it. */
async function openDemo(query: string): Promise<Page> {
  const page = await harness.openPlain({ query, before: stoppedClock() });
  await page.locator(".view:not([hidden])").waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

const rootData = (page: Page) => page.evaluate(() => ({ ...document.documentElement.dataset }));

describe("preview switches", () => {
  it("puts the frame into the states the address asks for", async () => {
    const page = await openDemo(`${STILL}&tint=sakura&acc=1&studio&state=run&page=about`);
    expect(await rootData(page)).toMatchObject({ tint: "sakura", acc: "1", studio: "1", dock: "run", page: "about" });
  });

  it("opens the crash sheet of a crashed last session", async () => {
    const page = await openDemo(`${STILL}&session=crash`);
    await page.clock.runFor(1_000);
    expect(await openSheets(page)).toEqual(["crash"]);
  });

  it("shows the announcement of the switch notice on the home page after a moment", async () => {
    const page = await harness.openPlain({
      query: "noscene&noavatar&notice",
      media: { reducedMotion: "reduce" },
      before: (target) => target.clock.install({ time: Date.UTC(2026, 4, 1, 12) }),
    });
    await page.locator(".view:not([hidden])").waitFor();
    // From here only the test moves the clock on.
    await page.clock.pauseAt(Date.UTC(2026, 4, 1, 12, 1));
    // Without "still" the offered update opens first; the notice waits for it to close.
    expect(await openSheets(page)).toEqual(["update"]);
    await page.keyboard.press("Escape");
    await page.clock.runFor(899);
    expect(await openSheets(page)).toEqual([]);
    await page.clock.runFor(1);
    expect(await openSheets(page)).toEqual(["notice"]);
  });
});
