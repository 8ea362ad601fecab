import { describe, it } from "vitest";
import { usePageHarness } from "./harness";

const harness = usePageHarness();

describe("scratch", () => {
  it("looks", async () => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar&studio", media: { reducedMotion: "reduce" } });
    await page.locator('.wardrobe-panel[data-tab="cape"]:not([hidden])').waitFor();
    await page.waitForTimeout(1500);
    await page.screenshot({ path: "/tmp/wardrobe-shots/capes.png" });
    await page.locator('[data-wardrobe-tab="skin"]').first().click();
    await page.waitForTimeout(800);
    await page.screenshot({ path: "/tmp/wardrobe-shots/skins.png" });
  });
});
