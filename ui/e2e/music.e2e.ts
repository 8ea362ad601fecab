import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { fakeBridge, screenshotter, stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();
const screenshot = screenshotter("music-");
const STILL = "still&noscene&noavatar";

/** The demo's music page; the page's clock runs only when the test moves it. */
async function openDemoMusic(): Promise<Page> {
  const page = await harness.openPlain({
    query: `${STILL}&page=music`,
    before: stoppedClock(),
  });
  await page.locator('.view[data-v="music"]:not([hidden])').waitFor();
  await page.clock.runFor(1_000);
  await page.locator(".music-row").first().waitFor();
  return page;
}

const names = (page: Page) => page.locator(".music-row .music-name").allInnerTexts();

describe("the music page on the demo service", () => {
  it("lists the songs, plays one in the page and pauses it again", async () => {
    const page = await openDemoMusic();
    expect(await names(page)).toEqual(["Morning Fields", "Lantern Night", "Creeper Shuffle", "Deep Caves", "Sky Island"]);
    expect(await page.locator(".music-count").innerText()).toMatch(/^5\D/);
    // Only songs with a picture show one; the others keep the music icon.
    await page.locator(".music-row img").first().waitFor();
    expect(await page.locator(".music-row img").count()).toBe(2);
    await screenshot(page, "list");

    // Whether it plays is read from the page: the button shows the pause icon while the player plays.
    const first = page.locator(".music-row").first();
    const cover = first.locator("button.music-cover");
    const playLabel = await cover.getAttribute("aria-label");
    await cover.click();
    await page.clock.runFor(500);
    await first.locator('.music-play [data-glyph="pause"]').waitFor();
    expect(await cover.getAttribute("aria-label")).not.toBe(playLabel);
    expect(await first.getAttribute("class")).toContain("current");
    expect(await first.locator(".music-time small").innerText()).toMatch(/^\d+:\d\d \/ \d+:\d\d$/);
    await cover.click();
    await first.locator('.music-play [data-glyph="play"]').waitFor();
    expect(await cover.getAttribute("aria-label")).toBe(playLabel);
  });

  it("downloads a song from a link, showing its progress until it is in the list", async () => {
    const page = await openDemoMusic();
    await page.locator("#musicLink").fill("  https://www.bilibili.com/video/BV1xx  ");
    await page.locator("#musicLink").press("Enter");
    await page.locator("#musicFetching").waitFor();
    await page.clock.runFor(1_000);
    expect(await page.locator("#musicFetching .music-name").innerText()).toBe("Festival Theme");
    expect(await page.locator("#musicFetching .music-fetch-text").innerText()).toMatch(/ \/ 4\.6 MB · 1\.6 MB\/s$/);
    await screenshot(page, "download");
    await page.clock.runFor(4_000);
    await page.locator("#musicFetching").waitFor({ state: "detached" });
    expect((await names(page))[0]).toBe("Festival Theme");
    await page.locator(".toast", { hasText: "Festival Theme" }).waitFor();
    expect(await page.locator("#musicLink").inputValue()).toBe("");
  });

  it("deletes a song on the second click only", async () => {
    const page = await openDemoMusic();
    const row = page.locator(".music-row", { hasText: "Deep Caves" });
    const trash = row.locator("button.icon-btn").nth(2);
    await trash.click();
    await row.locator("button.icon-btn.danger").waitFor();
    await page.clock.runFor(3_300);
    await row.locator("button.icon-btn.danger").waitFor({ state: "detached" });
    await trash.click();
    await row.locator("button.icon-btn.danger").click();
    await page.clock.runFor(500);
    await row.waitFor({ state: "detached" });
    expect(await names(page)).not.toContain("Deep Caves");
  });
});

describe("the music page inside the launcher", () => {
  it("asks covers only for the rows near the visible area of a long list", async () => {
    const folder = "/home/player/.zorv/game/zorv/music";
    const tracks = Array.from({ length: 1000 }, (_, i) => ({
      path: `${folder}/Song ${i}.mp3`,
      name: `Song ${i}`,
      ext: "mp3",
      bytes: 3_000_000,
      addedAt: 1_700_000_000_000 - i,
      seconds: 180,
      favorite: false,
    }));
    const page = await harness.openWithBridge(
      {
        replies: { boot: sampleBoot(), music_list: tracks },
        rules: { music_cover: { reject: { code: "music.noCover", detail: null } } },
      },
      { query: STILL, media: { reducedMotion: "reduce" } },
    );
      await page.getByRole("button", { name: "Music", exact: true }).click();
    await page.locator(".music-row").nth(999).waitFor({ state: "attached" });
    // The first rows ask for their covers; the hundreds further down do not.
    const bridge = fakeBridge(page);
    const first = tracks.slice(0, 5).map((track) => track.path);
    await page.waitForFunction(
      (paths) =>
        paths.every((path) =>
          (window as unknown as { __fakeBridge: { calls: Array<{ command: string; args?: { path?: string } }> } }).__fakeBridge.calls.some(
            (call) => call.command === "music_cover" && call.args?.path === path,
          ),
        ),
      first,
    );
    const asked = (await bridge.argsOf("music_cover")).map((args) => (args as { path: string }).path);
    expect(asked.length).toBeLessThan(60);
    // A missing cover is no error.
    expect(await page.locator(".toast.error").count()).toBe(0);
  }, scaled(90_000));
});
