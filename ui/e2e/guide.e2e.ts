import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { BootSnapshot } from "../src/service/types";
import { LINKS } from "../src/state/nav";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import ja_jp from "../src/texts/tables/ja_jp";
import { fakeBridge, openSheets, usePageHarness, waitForShow, type FakeBridgeScript, type OpenOptions } from "./harness";

const harness = usePageHarness();

const NO_ACCOUNTS = { current: null, accounts: [], storageFailure: false };
const firstStart = (changes: Partial<BootSnapshot> = {}) =>
  sampleBoot({ config: sampleConfig({ welcomed: false, language: "" }), accounts: NO_ACCOUNTS, ...changes });

async function open(boot: BootSnapshot, script: FakeBridgeScript = {}, options: OpenOptions = {}) {
  const page = await harness.openWithBridge({ ...script, replies: { boot, ...script.replies } }, { media: { reducedMotion: "reduce" }, ...options });
  await waitForShow(page);
  return { page, bridge: fakeBridge(page) };
}

const guide = (page: Page) => page.locator('[data-m="guide"]');

describe("first-run guide", () => {
  it("greets a first start, changes language at once, prepares the game and saves what it learnt once", async () => {
    const { page, bridge } = await open(firstStart(), {}, { before: (page) => page.clock.install({ time: 0 }) });
    await guide(page).getByText("Step 1 of 3").waitFor();
    await page.clock.pauseAt(600_000);

    await guide(page).getByRole("button", { name: /日本語/ }).click();
    await guide(page).getByRole("heading", { name: ja_jp["guide.languageTitle"] }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ja-jp");
    expect(await page.locator('.item[data-go="about"] .item-label').innerText()).toBe(ja_jp["nav.about"]);

    await page.locator("#guideNext").click();
    await guide(page).getByText(ja_jp["guide.step"].replace("{0}", "2")).waitFor();
    await page.locator("#guideOffline").click();
    expect(await openSheets(page)).toEqual(["add"]);

    // The language change and the guide's end went out in the save before the preparation…
    expect(await bridge.argsOf("prepare_game")).toEqual([{}]);
    await page.clock.runFor(300);
    const saves = await bridge.argsOf("save_config");
    expect(saves.map((save) => save?.config)).toEqual([
      expect.objectContaining({ language: "ja_jp", welcomed: false }),
      expect.objectContaining({ language: "ja_jp", welcomed: true }),
    ]);
  });

  it("does not start a second preparation while one runs, and shows how far it is", async () => {
    const running = firstStart({ launch: { type: "package", stage: "download", percent: 40, bytes: 4, size: 10 } });
    const { page, bridge } = await open(running);
    await page.locator("#guideNext").click();
    await page.locator("#guideFetch").waitFor();
    expect(await page.locator("#guideFetch").innerText()).toBe("Downloading the game · 40%");
    expect(await bridge.argsOf("prepare_game")).toEqual([]);
  });

  it("comes back at the sign-in step when the sign-in is cancelled, and moves on when it succeeds", async () => {
    const { page, bridge } = await open(firstStart(), { rules: { login_microsoft: { hold: true } } });
    await page.locator("#guideNext").click();
    await page.locator("#guideMs").click();
    expect(await openSheets(page)).toEqual(["ms"]);
    await page.locator("#msCancel").click();
    await bridge.waitForCalls("cancel_login");
    await bridge.settle("login_microsoft", { reject: { code: "login.cancelled", detail: null } });
    await page.locator("#guideMs").waitFor();
    expect(await page.locator(".toast").count()).toBe(0);

    await page.locator("#guideMs").click();
    const signedIn = { current: "Alex", accounts: sampleBoot().accounts.accounts, storageFailure: false };
    await bridge.settle("login_microsoft", { reply: signedIn });
    await page.locator("#guideLater").waitFor();
    expect(await page.locator(".toast").innerText()).toContain("Alex signed in");
    await page.locator("#guideLater").click();
    expect(await openSheets(page)).toEqual([]);
    expect(await page.locator('[data-m="guide"]').isHidden()).toBe(true);
  });

  it("stays away once welcomed", async () => {
    const { page } = await open(firstStart({ config: sampleConfig({ welcomed: true, language: "en_us" }) }));
    await page.getByRole("button", { name: "About" }).waitFor();
    expect(await openSheets(page)).toEqual([]);
  });
});

describe("about page", () => {
  it("names the build and its platform", async () => {
    const { page } = await open(sampleBoot({ launcherBuildChannel: "beta" }), {}, { query: "still" });
    await page.getByRole("button", { name: "About" }).click();
    const hero = page.locator(".about-hero");
    expect(await hero.locator(".about-version").innerText()).toBe("v2.0.9 Beta");
    expect(await hero.innerText()).toContain("linux-x64 · Official ZorvClient launcher");
    await page.locator("#aboutRepo").click();
    await fakeBridge(page).waitForCalls("open_url");
    expect(await fakeBridge(page).argsOf("open_url")).toEqual([{ url: LINKS.github }]);
  });

  it("switches to the beta channel and says when there is no update, and waits while an update downloads", async () => {
    const { page, bridge } = await open(sampleBoot(), { replies: { set_launcher_channel: "beta" } }, { query: "still" });
    await page.getByRole("button", { name: "About" }).click();
    const beta = page.getByRole("switch", { name: "Receive launcher beta updates" });
    await beta.click();
    await page.getByText("No launcher update is available.").waitFor();
    expect(await bridge.argsOf("set_launcher_channel")).toEqual([{ channel: "beta" }]);
    expect(await beta.getAttribute("aria-checked")).toBe("true");

    await bridge.emit("update-event", { type: "progress", percent: 5, done: 1, total: 20 });
    await page.waitForFunction(() => (document.querySelector('[role="switch"][aria-label="Receive launcher beta updates"]') as HTMLButtonElement).disabled);
    expect(await page.getByRole("button", { name: "Check for launcher updates" }).isDisabled()).toBe(true);
  });

  it("keeps the saved channel when the change is refused", async () => {
    const { page } = await open(sampleBoot(), { rejections: { set_launcher_channel: { code: "repair.failure.busy", detail: null } } }, { query: "still" });
    await page.getByRole("button", { name: "About" }).click();
    const beta = page.getByRole("switch", { name: "Receive launcher beta updates" });
    await beta.click();
    await page.locator(".toast.error").waitFor();
    expect(await beta.getAttribute("aria-checked")).toBe("false");
  });
});
