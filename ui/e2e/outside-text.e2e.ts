// Text from outside the launcher never turns the page's own text around. With the switch "bidi"
// every such text of the demo ends in a stray closing isolate and an open right-to-left isolate and
// override; on every page and sheet, the page's text beside it must still run left to right, and
// each of those texts must stand isolated from the page's direction, its attributes included.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PAGES, SHEETS } from "../src/app/features";
import { openSheets, stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();

const OUTSIDE = "bidi&still&noscene&noavatar";

async function openDemo(query: string): Promise<Page> {
  const page = await harness.openPlain({ query: `${OUTSIDE}&${query}`, before: stoppedClock() });
  await page.locator("#accToggle").waitFor({ state: "attached" });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  // Every simulated delay of the demo's reads has passed.
  await page.clock.runFor(3_000);
  return page;
}

interface Findings {
  /** Texts that hold the marks without standing isolated, by where they are. */
  open: string[];
  /** Page texts drawn out of order on their line, by where they are. */
  turned: string[];
  /** How many marked texts were seen, shown or not. */
  marked: number;
}

/** Reads the whole document: every marked text and attribute, and every text drawn on the screen. */
function inspect(page: Page): Promise<Findings> {
  return page.evaluate(() => {
    const OVERRIDE = "\u202E";
    const OPENS = new Set(["\u2066", "\u2067", "\u2068"]);
    const CLOSE = "\u2069";
    const RIGHT_TO_LEFT = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFE]/;
    const where = (element: Element | null): string => {
      const parts: string[] = [];
      for (let at = element; at && at !== document.body && parts.length < 4; at = at.parentElement) {
        const id = at.id ? `#${at.id}` : "";
        const classes = typeof at.className === "string" && at.className ? `.${at.className.trim().split(/\s+/).join(".")}` : "";
        parts.unshift(`${at.tagName.toLowerCase()}${id}${classes}`);
      }
      return parts.join(" > ");
    };
    /** Whether every override in the text lies inside an isolate the text opens and closes. */
    const closedWithin = (text: string): boolean => {
      let depth = 0;
      for (const character of text) {
        if (OPENS.has(character)) depth++;
        else if (character === CLOSE) depth = Math.max(0, depth - 1);
        else if (character === OVERRIDE && depth === 0) return false;
      }
      return depth === 0;
    };
    /** Whether no closing isolate in the text would close the isolate of the element around it. */
    const noStrayClose = (text: string): boolean => {
      let depth = 0;
      for (const character of text) {
        if (OPENS.has(character)) depth++;
        else if (character === CLOSE && depth-- === 0) return false;
      }
      return true;
    };
    const findings = { open: [] as string[], turned: [] as string[], marked: 0 };

    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      const text = node.data;
      if (text.includes(OVERRIDE)) {
        findings.marked++;
        // A text split over inline elements (one per letter, say) is one run of the bidi algorithm:
        // its isolate may open in one of them and close in another.
        let paragraph = node.parentElement;
        while (paragraph?.parentElement && getComputedStyle(paragraph).display === "inline") paragraph = paragraph.parentElement;
        // An element with dir="auto" isolates its text: a block of its own whole, an inline one as
        // long as no stray closing isolate in the text ends it early.
        const around = node.parentElement?.closest("bdi, [dir=auto]") ?? null;
        const aroundIsolates =
          around !== null && (getComputedStyle(around).display !== "inline" || noStrayClose(around.textContent ?? ""));
        const isolated = closedWithin(paragraph?.textContent ?? text) || aroundIsolates;
        if (!isolated) findings.open.push(`${where(node.parentElement)}: ${JSON.stringify(text.slice(0, 40))}`);
      }
      if (RIGHT_TO_LEFT.test(text)) continue;
      // The page's own text and the demo's outside text, left to right by themselves: each character
      // right of the one before it on its line (the controls take no room).
      let previous: DOMRect | null = null;
      const range = document.createRange();
      for (let index = 0; index < text.length; ) {
        const size = (text.codePointAt(index) ?? 0) > 0xffff ? 2 : 1;
        const blank = /\s/.test(text.slice(index, index + size));
        range.setStart(node, index);
        range.setEnd(node, index + size);
        index += size;
        if (blank) continue;
        const box = range.getBoundingClientRect();
        if (box.width === 0 || box.height === 0) continue;
        if (previous && Math.abs(box.top - previous.top) < box.height / 2 && box.left < previous.left - 0.5) {
          findings.turned.push(`${where(node.parentElement)}: ${JSON.stringify(text.slice(0, 40))}`);
          break;
        }
        previous = box;
      }
    }

    // Attributes the toolkit or the page shows as text.
    const ATTRIBUTES = ["title", "data-tip", "aria-label", "aria-description", "placeholder", "alt"];
    for (const element of document.querySelectorAll(ATTRIBUTES.map((name) => `[${name}]`).join(", "))) {
      for (const name of ATTRIBUTES) {
        const value = element.getAttribute(name);
        if (value === null || !value.includes(OVERRIDE)) continue;
        findings.marked++;
        if (!closedWithin(value)) findings.open.push(`${where(element)} [${name}]: ${JSON.stringify(value.slice(0, 40))}`);
      }
    }
    return findings;
  });
}

/** What was found wrong, by where the page stood; empty when nothing was. */
type Wrong = Record<string, { open: string[]; turned: string[] }>;

async function look(page: Page, place: string, wrong: Wrong): Promise<number> {
  const { open, turned, marked } = await inspect(page);
  if (open.length > 0 || turned.length > 0) wrong[place] = { open, turned };
  return marked;
}

// What a page shows only after a step of the player's.
const STEPS: Record<string, (page: Page) => Promise<void>> = {
  configs: async (page) => {
    await page.locator('.view[data-v="configs"] .seg-o').last().click();
    await page.clock.runFor(3_000);
  },
  music: async (page) => {
    await page.locator("#musicLink").fill("https://example.com/song");
    await page.locator("#musicDownload").click();
    await page.clock.runFor(1_000);
    await page.locator("#musicFetching").waitFor();
  },
};

describe("text from outside", () => {
  it("stays isolated on every page and in the account list", async () => {
    const page = await openDemo("page=home");
    const wrong: Wrong = {};
    let marked = 0;
    for (const name of PAGES) {
      await page.locator(`.item[data-go="${name}"]`).click();
      await page.clock.runFor(3_000);
      marked += await look(page, name, wrong);
      const step = STEPS[name];
      if (step) {
        await step(page);
        marked += await look(page, `${name}, after a step`, wrong);
      }
    }
    await page.locator("#accToggle").click();
    await look(page, "the account list", wrong);
    expect(wrong).toEqual({});
    expect(marked).toBeGreaterThan(0);
  }, scaled(240_000));

  it("stays isolated in the wardrobe", async () => {
    const page = await openDemo("studio");
    const wrong: Wrong = {};
    expect(await look(page, "capes", wrong)).toBeGreaterThan(0);
    await page.locator('[data-wardrobe-tab="skin"]').first().click();
    await page.clock.runFor(1_000);
    await look(page, "skins", wrong);
    expect(wrong).toEqual({});
  }, scaled(60_000));

  it.each(SHEETS)("stays isolated on the sheet %s", async (name) => {
    const page = await openDemo(`modal=${name}`);
    expect(await openSheets(page)).toHaveLength(1);
    const wrong: Wrong = {};
    expect(await look(page, name, wrong)).toBeGreaterThan(0);
    expect(wrong).toEqual({});
  }, scaled(60_000));
});
