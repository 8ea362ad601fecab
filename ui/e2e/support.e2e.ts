import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness, waitForShow } from "./harness";

const harness = usePageHarness();
const screenshot = screenshotter("support-");

const rows = (page: Page) => page.locator("#changelogList .row").allInnerTexts();

async function openShell(rules: Parameters<ReturnType<typeof fakeBridge>["setRule"]>[1] | undefined, replies: Record<string, unknown> = {}) {
  const page = await harness.openWithBridge(
    { replies: { boot: sampleBoot(), ...replies }, rules: rules ? { changelog: rules } : {} },
    { query: "still", media: { reducedMotion: "reduce" } },
  );
  await waitForShow(page);
  return { page, bridge: fakeBridge(page) };
}

describe("the changelog inside the shell", () => {
  it("shows the failure with a retry, then the entries with their tags and count", async () => {
    const { page, bridge } = await openShell([{ reject: { code: "changelog.failed", detail: "HTTP 503" } }, { reply: [
      { type: "add", text: "Faster start" },
      { type: "remove", text: "Old menu" },
      { type: "fix", text: "Crash on exit" },
    ] }]);
    await page.keyboard.press("Control+2");
    await page.locator("#changelogRetry").waitFor();
    expect(await rows(page)).toEqual(["Could not load the changelog\nRetry"]);
    await page.locator("#changelogRetry").click();
    await bridge.waitForCalls("changelog", 2);
    await page.locator("#changelogCount").waitFor();
    expect(await page.locator("#changelogCount").innerText()).toBe("3 entries");
    expect(await page.locator("#changelogList .type").evaluateAll((tags) => tags.map((tag) => tag.className))).toEqual([
      "type add",
      "type remove",
      "type fix",
    ]);
    expect((await rows(page)).map((row) => row.replace(/\s+/g, " "))).toEqual(["Added Faster start", "Removed Old menu", "Fixed Crash on exit"]);
    await screenshot(page, "changelog");
  });
});

describe("the diagnostics export inside the shell", () => {
  it("sends the page's facts once, announces the saved file and shows it", async () => {
    const { page, bridge } = await openShell(undefined, { reveal_diagnostics: null });
    await bridge.setRule("export_diagnostics", { hold: true });
    await page.keyboard.press("Control+l");
    const button = page.locator("#exportDiag");
    await button.click();
    await bridge.waitForCalls("export_diagnostics");
    expect(await button.innerText()).toBe("Packing…");
    expect(await button.isDisabled()).toBe(true);
    await button.click({ force: true });

    const [args] = await bridge.argsOf("export_diagnostics");
    const facts = (args as { page: Record<string, unknown> }).page;
    expect(Object.keys(facts).sort()).toEqual(expect.arrayContaining(["cores", "language", "reducedMotion", "scale", "screen", "window"]));
    expect(facts.reducedMotion).toBe(true);
    expect(facts.window).toMatch(/^\d+x\d+$/);

    await bridge.settle("export_diagnostics", { reply: "/home/alex/ZorvLauncher-diagnostics-20260501-2014.zip" });
    await bridge.waitForCalls("reveal_diagnostics");
    await page.getByText("Diagnostics saved.", { exact: false }).waitFor();
    expect(await button.innerText()).toBe("Export diagnostics");
    expect((await bridge.commands()).filter((command) => command === "export_diagnostics")).toHaveLength(1);
  });

  it("says nothing when the dialog was cancelled and shows a failure", async () => {
    const { page, bridge } = await openShell(undefined);
    await bridge.setRule("export_diagnostics", [{ reply: null }, { reject: { code: "diagnostics.failed", detail: "disk full" } }]);
    await page.keyboard.press("Control+l");
    await page.locator("#exportDiag").click();
    await bridge.waitForCalls("export_diagnostics");
    await page.locator("#exportDiag", { hasText: "Export diagnostics" }).waitFor();
    expect(await bridge.commands()).not.toContain("reveal_diagnostics");
    await page.locator("#exportDiag").click();
    await page.getByText("Couldn’t save the diagnostics: disk full").waitFor();
    expect(await bridge.commands()).not.toContain("reveal_diagnostics");
  });
});
