import { describe, expect, it } from "vitest";
import type { AccountEntry } from "../src/service/records/accounts";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { LANGUAGES } from "../src/texts/tables/languages";
import type { Page } from "playwright-core";
import { eventually, fakeBridge, stoppedClock, usePageHarness, waitForShow } from "./harness";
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

/** The account card's texts that take more than one line with a line of a single character, as their lines. */
const loneCharacters = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>(".side .acc-current .acc-text > *")].flatMap((element) => {
      const node = element.firstChild;
      if (!(node instanceof Text)) return [];
      const lines = new Map<number, string>();
      const range = document.createRange();
      for (const { segment, index } of new Intl.Segmenter().segment(node.data)) {
        range.setStart(node, index);
        range.setEnd(node, index + segment.length);
        const rect = [...range.getClientRects()].find((box) => box.width > 0);
        if (!rect) continue;
        const top = Math.round(rect.top + rect.height / 2);
        const line = [...lines.keys()].find((at) => Math.abs(at - top) < 4) ?? top;
        lines.set(line, (lines.get(line) ?? "") + segment);
      }
      const texts = [...lines.values()].map((line) => line.trim());
      return texts.length > 1 && texts.some((line) => [...new Intl.Segmenter().segment(line)].length === 1) ? [texts] : [];
    }),
  );

describe("the sidebar", () => {
  it.each(LANGUAGES.map((language) => language.code))("shows every text whole, the account card's without a lone character on a line, in %s", async (language) => {
    const boot = sampleBoot({ config: sampleConfig({ language, welcomed: true }), accounts: NO_ACCOUNT, launcherBuildChannel: "beta" });
    const page = await harness.openWithBridge({ replies: { boot } }, { query: "still" });
    await waitForShow(page);
    await page.locator("#app > .side .item").first().waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(language.replace("_", "-"));
    const bridge = fakeBridge(page);

    const found: (Overflow & { state: string })[] = [];
    const lone: { state: string; lines: string[] }[] = [];
    const read = async (state: string) => {
      for (const overflow of await overflowingTexts(page, "#app > .side")) found.push({ state, ...overflow });
      for (const lines of await loneCharacters(page)) lone.push({ state, lines });
    };
    await read("no account");
    for (const account of ACCOUNTS) {
      await bridge.emit("accounts-changed", { current: account.name, accounts: ACCOUNTS, storageFailure: false });
      await page.locator(".side .acc-text strong", { hasText: account.name }).waitFor();
      await read(`${account.type} ${account.state}`);
    }
    expect(found).toEqual([]);
    expect(lone).toEqual([]);
  });
});

/** How far the highlight's box lies from the selected row's box, in whole pixels of the window: left, top, width, height. */
const highlightOffset = (page: Page) =>
  page.evaluate(() => {
    const pill = document.getElementById("pill")?.getBoundingClientRect();
    const row = document.querySelector(".side .item.on")?.getBoundingClientRect();
    if (!pill || !row) return null;
    return [pill.left - row.left, pill.top - row.top, pill.width - row.width, pill.height - row.height].map((value) => Math.round(value) || 0);
  });

describe("the sidebar's highlight", () => {
  it("stays on the selected row whenever the rows move: in every language, for another account card, in a smaller window", async () => {
    const builder: AccountEntry = { name: "Builder", type: "OFFLINE", state: "signedOut", skin: null, head: null };
    const offline = { current: builder.name, accounts: [builder], storageFailure: false };
    const boot = sampleBoot({ config: sampleConfig({ language: "en_us", welcomed: true }), accounts: offline });
    // A stopped clock: no frame of any animation may place the highlight by chance.
    const page = await harness.openWithBridge({ replies: { boot } }, { query: "still", before: stoppedClock() });
    await waitForShow(page);
    const bridge = fakeBridge(page);
    const onRow = async (step: string) => {
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      await eventually(async () => ({ step, offset: await highlightOffset(page) })).toEqual({ step, offset: [0, 0, 0, 0] });
    };

    for (const size of [
      { width: 1500, height: 900 },
      { width: 1000, height: 600 },
    ]) {
      await page.setViewportSize(size);
      await page.locator('.item[data-go="lang"]').click();
      await onRow(`${size.width} × ${size.height}`);
      for (const { code } of LANGUAGES) {
        await page.locator(`#langs [data-lang="${code}"]`).click();
        await onRow(`${size.width} × ${size.height} ${code}`);
      }
      await page.locator('.item[data-go="look"]').click();
      await onRow(`${size.width} × ${size.height} look`);
      await page.locator('.item[data-go="lang"]').click();
      await onRow(`${size.width} × ${size.height} lang again`);
      // The card of no account says more than the offline account's.
      await bridge.emit("accounts-changed", { current: null, accounts: [], storageFailure: false });
      await onRow(`${size.width} × ${size.height} no account`);
      await bridge.emit("accounts-changed", offline);
      await onRow(`${size.width} × ${size.height} offline account again`);
      await page.locator('#langs [data-lang="en_us"]').click();
      await onRow(`${size.width} × ${size.height} back in English`);
    }
  });
});
