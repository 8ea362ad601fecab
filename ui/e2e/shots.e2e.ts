import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness } from "./harness";

const harness = usePageHarness();
const screenshot = screenshotter("shots-");

// One red pixel and one blue pixel, as real pictures the page decodes.
const RED = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";
const BLUE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNgYPgPAAEDAQAIicLsAAAAAElFTkSuQmCC";
const DAY = 86_400_000;

function shots() {
  const now = Date.now();
  const folder = "/home/player/.zorv/game/screenshots";
  return [
    { path: `${folder}/c.png`, name: "c.png", takenAt: now - 60_000, bytes: 2_400_000 },
    { path: `${folder}/b.png`, name: "b.png", takenAt: now - 60_000 * 2, bytes: 2_300_000 },
    { path: `${folder}/a.png`, name: "a.png", takenAt: new Date(2023, 2, 14).getTime(), bytes: 2_200_000 },
    { path: `${folder}/z.png`, name: "z.png", takenAt: new Date(2023, 2, 14).getTime() - DAY, bytes: 2_100_000 },
  ];
}

async function openShotsPage(replies: Record<string, unknown> = {}): Promise<Page> {
  const page = await harness.openWithBridge(
    { replies: { boot: sampleBoot(), shot_list: shots(), shot_thumbnail: RED, shot_full: BLUE, ...replies } },
    { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } },
  );
  await page.getByRole("button", { name: "Screenshots", exact: true }).click();
  await page.locator('.view[data-v="shots"]:not([hidden]) .shot.ready').first().waitFor();
  return page;
}

describe("the screenshots page inside the launcher", () => {
  it("groups the screenshots by day and opens them full size in the viewer", async () => {
    const page = await openShotsPage();
    const headings = await page.locator(".shots-day").allInnerTexts();
    expect(headings.map((text) => text.replace(/\s+/g, " ").trim())).toEqual(["Today 2", "March 2023 2"]);
    expect(await page.locator(".shot").count()).toBe(4);
    // Tiles of one day show the same date: each is named by its picture's time and file.
    for (const shot of shots()) {
      const day = await page.locator(`.shot[data-path="${shot.path}"] .shot-date`).innerText();
      const name = new RegExp(`^${day}, \\d{1,2}:\\d{2}\\s[AP]M · ${shot.name.replace(".", "\\.")}$`);
      const tile = page.getByRole("button", { name });
      expect(await tile.count()).toBe(1);
      expect(await tile.getAttribute("data-path")).toBe(shot.path);
    }
    await screenshot(page, "grid");

    await page.locator('.shot[data-index="1"]').click();
    await page.locator(".viewer .viewer-pic").waitFor();
    expect(await page.locator(".viewer-info").innerText()).toContain("b.png");
    await page.keyboard.press("ArrowRight");
    await page.locator(".viewer-info", { hasText: "a.png" }).waitFor();
    await screenshot(page, "viewer");
    await page.keyboard.press("Escape");
    await page.locator(".viewer").waitFor({ state: "detached" });
    expect(await fakeBridge(page).argsOf("shot_full")).toContainEqual({ path: shots()[1]!.path });
  });

  it("deletes two chosen screenshots after the second click and lists again", async () => {
    const page = await openShotsPage({ shot_delete: null });
    const bridge = fakeBridge(page);
    await page.locator("#shotsPick").click();
    await page.locator('.shot[data-index="0"]').click();
    await page.locator('.shot[data-index="3"]').click();
    await page.locator("#shotsDelete").click();
    expect(await page.locator("#shotsDelete").innerText()).toBe("Click again to delete 2");
    await page.locator("#shotsDelete").click();
    await bridge.waitForCalls("shot_delete", 2);
    await page.locator(".toast").getByText("Moved 2 screenshots to the bin").waitFor();
    expect((await bridge.argsOf("shot_delete")).map((args) => (args as { path: string }).path)).toEqual([
      shots()[0]!.path,
      shots()[3]!.path,
    ]);
  });
});
