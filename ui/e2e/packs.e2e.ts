import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleBoot, sampleConfig, samplePack as pack } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness } from "./harness";
import { overflowingTexts } from "./overflow";

const harness = usePageHarness();
const screenshot = screenshotter("packs-");

// A 2 × 2 PNG, as the back end sends icons.
const ICON =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGNgYGD4z8DAwMDEwMDAAAAjAAMB8X3HNwAAAABJRU5ErkJggg==";


const LIST = [
  pack("Faithful.zip", { enabled: 0, icon: ICON, description: "§6The §lclassic§r look, §bsharper" }),
  pack("Modern.zip", { format: 3, description: "Made for a newer game" }),
  pack("sketch", { folder: true }),
];

async function openPacks(list = LIST): Promise<Page> {
  const used = list.map((entry) => ({ ...entry, enabled: entry.id === "sketch" ? 0 : null }));
  const page = await harness.openWithBridge(
    { replies: { boot: sampleBoot(), pack_list: list, pack_use: used } },
    { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } },
  );
  await page.getByRole("button", { name: "Resource packs", exact: true }).click();
  await page.locator('.view[data-v="packs"]:not([hidden])').waitFor();
  await page.locator('.pack-row[data-pack="sketch"]').waitFor();
  return page;
}

describe("the resource packs page inside the launcher", () => {
  it("lists the packs with their tags and writes the chosen one", async () => {
    const page = await openPacks();
    const rows = page.locator(".pack-row");
    expect(await rows.evaluateAll((all) => all.map((row) => (row as HTMLElement).dataset.pack))).toEqual(["", "Faithful.zip", "Modern.zip", "sketch"]);
    expect(await page.locator('.pack-row[data-pack="Faithful.zip"] .badge').innerText()).toBe("In use");
    expect(await page.locator('.pack-row[data-pack="Modern.zip"] .pack-tag.warn').innerText()).toBe("Newer format");
    // The bold word is drawn bold and the gold run in gold.
    const styles = await page
      .locator('.pack-row[data-pack="Faithful.zip"] small span')
      .evaluateAll((spans) => spans.map((span) => [getComputedStyle(span).color, getComputedStyle(span).fontWeight]));
    expect(styles[0]).toEqual(["rgb(255, 170, 0)", "400"]);
    expect(styles[1]?.[1]).toBe("600");
    await screenshot(page, "list");

    await page.locator('.pack-row[data-pack="sketch"]').click();
    expect(await page.locator("#packUse").innerText()).toBe("Use this pack");
    await page.locator("#packUse").click();
    await fakeBridge(page).waitForCalls("pack_use");
    expect(await fakeBridge(page).argsOf("pack_use")).toEqual([{ pack: "sketch" }]);
    await page.locator(".toast").getByText("The game will use “sketch” from its next start").waitFor();
    expect(await page.locator("#packUse").innerText()).toContain("In use");
    await screenshot(page, "used");
  });
});

describe("the resource packs page at the smallest window (1000 × 600)", () => {
  it("shows the descriptions and what shows of the folded settings whole", async () => {
    // A description as the game shows it, over two lines.
    const crisp = pack("Crisp.zip", { description: "§eCrisp 32x textures for PvP\n§7Made with care for every block, item and mob" });
    const page = await openPacks([...LIST, crisp]);
    await page.setViewportSize({ width: 1000, height: 600 });
    await page.locator('.pack-row[data-pack="Crisp.zip"]').click();
    await page.locator("#packCompare").waitFor();
    expect(await overflowingTexts(page, ".pack-list")).toEqual([]);

    // A pack's two buttons leave no room: the settings row folds by itself, and the pointer on its
    // tab lifts each leaf a little, on its own hinge.
    await page.locator(".fold[data-folded]").waitFor();
    await page.locator(".fold-tab").hover();
    await page.waitForFunction(() => [...document.querySelectorAll<HTMLElement>(".fold-leaf")].every((leaf) => parseFloat(leaf.style.width) > 1));
    expect(await overflowingTexts(page, ".pack-tools")).toEqual([]);
    await screenshot(page, "small-window");
  });
});

describe("the resource packs page at 1500 × 900 in Chinese", () => {
  it("folds the preview settings away once when a pack's buttons come, and they stay folded", async () => {
    // With motion: the fold's springs and its measuring must not keep each other going.
    const config = sampleConfig({ language: "zh_cn" });
    const page = await harness.openWithBridge({ replies: { boot: sampleBoot({ config }), pack_list: LIST } }, { query: "noscene&noavatar" });
    await page.locator('.item[data-go="packs"]').click();
    await page.locator('.pack-row[data-pack="sketch"]').waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    expect(await page.locator(".fold[data-folded]").count()).toBe(0);

    // The fold's state on every frame from the pick on, for 120 frames: far longer than it takes.
    await page.evaluate(() => {
      const watch = { frames: 0, states: [] as string[] };
      (window as unknown as { foldWatch: typeof watch }).foldWatch = watch;
      const look = () => {
        const state = document.querySelector(".fold")?.hasAttribute("data-folded") ? "folded" : "open";
        if (watch.states.at(-1) !== state) watch.states.push(state);
        if (++watch.frames < 120) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    await page.locator('.pack-row[data-pack="sketch"]').click();
    await page.waitForFunction(() => (window as unknown as { foldWatch: { frames: number } }).foldWatch.frames >= 120);
    const watched = await page.evaluate(() => (window as unknown as { foldWatch: { states: string[] } }).foldWatch.states);
    expect(watched).toEqual(["open", "folded"]);

    // At rest nothing of the leaves shows beside the summary, and the buttons keep their words on one line.
    const rest = await page.evaluate(() => ({
      leaves: [...document.querySelectorAll(".fold-leaf")].map((leaf) => Math.round(leaf.getBoundingClientRect().width)),
      lines: [...document.querySelectorAll(".pack-acts button")].map((button) => {
        const range = document.createRange();
        range.selectNodeContents(button);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
      }),
    }));
    expect(rest).toEqual({ leaves: [0, 0, 0], lines: [1, 1] });
    await screenshot(page, "zh-folded");
  });
});
