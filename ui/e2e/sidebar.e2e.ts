import { describe, expect, it } from "vitest";
import type { AccountEntry } from "../src/service/records/accounts";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { LANGUAGES } from "../src/texts/tables/languages";
import { fakeBridge, usePageHarness, waitForShow } from "./harness";
import { overflowingTexts, type Overflow } from "./overflow";

const harness = usePageHarness();

const NO_ACCOUNT = { current: null, accounts: [], storageFailure: false };

/** One account of each kind the panel tells apart, the online one with the widest name a player can have. */
const ACCOUNTS: AccountEntry[] = [
  ...(["online", "verifying", "failed", "signedOut"] as const).map((state) => ({
    name: state === "online" ? "W".repeat(16) : `Player_${state}`,
    type: "MICROSOFT" as const,
    state,
    skin: null,
    head: null,
  })),
  { name: "Builder", type: "OFFLINE", state: "signedOut", skin: null, head: null },
];

describe("the sidebar", () => {
  it.each(LANGUAGES.map((language) => language.code))("shows every text whole in %s", async (language) => {
    const boot = sampleBoot({ config: sampleConfig({ language, welcomed: true }), accounts: NO_ACCOUNT, launcherBuildChannel: "beta" });
    const page = await harness.openWithBridge({ replies: { boot } }, { query: "still" });
    await waitForShow(page);
    await page.locator("#app > .side .item").first().waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(language.replace("_", "-"));
    const bridge = fakeBridge(page);

    const found: (Overflow & { state: string })[] = [];
    const read = async (state: string) => {
      for (const overflow of await overflowingTexts(page, "#app > .side")) found.push({ state, ...overflow });
    };
    await read("no account");
    for (const account of ACCOUNTS) {
      await bridge.emit("accounts-changed", { current: account.name, accounts: ACCOUNTS, storageFailure: false });
      await page.locator(".side .acc-text strong", { hasText: account.name }).waitFor();
      await read(`${account.type} ${account.state}`);
    }
    expect(found).toEqual([]);
  });
});
