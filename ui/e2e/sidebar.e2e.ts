import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { AccountEntry } from "../src/service/records/accounts";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { LANGUAGES } from "../src/texts/tables/languages";
import { fakeBridge, usePageHarness, waitForShow } from "./harness";

const harness = usePageHarness();

interface Overflow {
  text: string;
  where: string;
  /** The box that cuts it off: the sidebar or an element that clips its content. */
  cutBy: string;
}

/**
 * Every text of the sidebar whose line boxes reach outside the sidebar or outside an element
 * between them that clips its overflow (an ellipsis cuts a text the same way).
 */
function overflowingTexts(page: Page): Promise<Overflow[]> {
  return page.evaluate(() => {
    const side = document.querySelector<HTMLElement>("#app > .side");
    if (!side) throw new Error("no sidebar");
    const name = (element: Element) => `${element.tagName.toLowerCase()}${[...element.classList].map((entry) => `.${entry}`).join("")}`;
    const clips = (element: Element) => {
      const style = getComputedStyle(element);
      return element === side || style.overflowX !== "visible" || style.overflowY !== "visible";
    };
    const found: Overflow[] = [];
    const walker = document.createTreeWalker(side, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim() ?? "";
      const element = node.parentElement;
      if (!text || !element || !element.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((rect) => rect.width > 0 && rect.height > 0);
      for (let at: Element | null = element; at && side.contains(at); at = at.parentElement) {
        if (!clips(at)) continue;
        const box = at.getBoundingClientRect();
        // A line's content area may stand a pixel or so beyond its line box without any of its
        // glyphs being cut; a cut line or a cut word reaches much further.
        const inside = (rect: DOMRect) =>
          rect.left >= box.left - 0.5 && rect.right <= box.right + 0.5 && rect.top >= box.top - 2 && rect.bottom <= box.bottom + 2;
        if (!rects.every(inside)) {
          found.push({ text, where: name(element), cutBy: name(at) });
          break;
        }
      }
    }
    return found;
  });
}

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
      for (const overflow of await overflowingTexts(page)) found.push({ state, ...overflow });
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
