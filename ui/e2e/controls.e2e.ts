import type { CDPSession, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PAGES } from "../src/app/features";
import type { PageId } from "../src/state/nav";
import { usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();

interface Stop {
  /** The element as tag#id.class. */
  where: string;
  role: string;
  name: string;
  /** What gave the name: an attribute, the contents, a label … ; "" without a name. */
  from: string;
}

interface AxValueSource {
  type: string;
  attribute?: string;
  value?: { value?: unknown };
  superseded?: boolean;
}

interface AxNode {
  role?: { value?: unknown };
  name?: { value?: unknown; sources?: AxValueSource[] };
}

const MARK = "data-test-stop";

/** The focused element as assistive technology sees it: role, name and where the name came from. */
async function focusedStop(page: Page, cdp: CDPSession): Promise<Stop | null> {
  const where = await page.evaluate((mark) => {
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    document.querySelector(`[${mark}]`)?.removeAttribute(mark);
    element.setAttribute(mark, "");
    return `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}${[...element.classList].map((entry) => `.${entry}`).join("")}`;
  }, MARK);
  if (where === null) return null;
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: `[${MARK}]` });
  const { nodes } = (await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false })) as { nodes: AxNode[] };
  const node = nodes[0];
  const name = String(node?.name?.value ?? "").trim();
  const used = node?.name?.sources?.find((source) => source.value !== undefined && !source.superseded && String(source.value.value ?? "").trim() !== "");
  return { where, role: String(node?.role?.value ?? ""), name, from: name === "" || !used ? "" : (used.attribute ?? used.type) };
}

/** Presses Tab from the top of the page until focus comes round again, and gives every stop on the way. */
async function tabStops(page: Page, cdp: CDPSession): Promise<Stop[]> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const stops: Stop[] = [];
  for (let i = 0; i < 300; i++) {
    await page.keyboard.press("Tab");
    const stop = await focusedStop(page, cdp);
    if (stop === null) break;
    // Each stop is numbered on its element; a numbered one means the walk came round.
    const again = await page.evaluate(
      ([mark, count]) => {
        const element = document.querySelector<HTMLElement>(`[${mark}]`);
        if (!element || element.dataset.testWalk !== undefined) return true;
        element.dataset.testWalk = String(count);
        return false;
      },
      [MARK, stops.length] as const,
    );
    if (again) break;
    stops.push(stop);
  }
  await page.evaluate(() => document.querySelectorAll<HTMLElement>("[data-test-walk]").forEach((element) => delete element.dataset.testWalk));
  return stops;
}

interface Touching {
  text: string;
  where: string;
  gap: number;
}

/** What shows once a page's list has come, for the pages that fill in after they show. */
const FILLED: Partial<Record<PageId, string>> = { servers: ".join", packs: ".pack-row[data-pack='']", shots: ".shot" };

/** Buttons of the shown page whose icon and label stand closer than a space apart. */
function touchingIcons(page: Page): Promise<Touching[]> {
  return page.evaluate(() => {
    const found: Touching[] = [];
    for (const button of document.querySelectorAll<HTMLElement>("#app button, #app a[href], #app [role='button']")) {
      if (!button.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const icon = [...button.children].find((child) => child.classList.contains("ic"));
      const words = [...button.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE && node.textContent?.trim());
      if (!icon || words.length === 0) continue;
      const range = document.createRange();
      range.setStartBefore(words[0] as Node);
      range.setEndAfter(words[words.length - 1] as Node);
      const text = range.getBoundingClientRect();
      const mark = icon.getBoundingClientRect();
      if (text.width === 0 || mark.width === 0) continue;
      const gap = mark.right <= text.left + 1 ? text.left - mark.right : mark.left - text.right;
      if (gap < 3) found.push({ text: button.textContent?.trim() ?? "", where: `${button.tagName.toLowerCase()}${button.id ? `#${button.id}` : ""}`, gap: Math.round(gap * 10) / 10 });
    }
    return found;
  });
}

/**
 * The text fields of the shown page that look the same focused as not: no outline, shadow or
 * border of their own or of the two boxes around them changes.
 */
function fieldsWithoutRing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const look = (field: HTMLElement) =>
      [field, field.parentElement, field.parentElement?.parentElement]
        .map((box) => {
          if (!box) return "";
          const style = getComputedStyle(box);
          return [style.outlineStyle, style.outlineWidth, style.outlineColor, style.boxShadow, style.borderColor].join(" ");
        })
        .join(" | ");
    const found: string[] = [];
    const fields = document.querySelectorAll<HTMLElement>("#app > .view:not([hidden]) :is(input:not([type='range'], [type='checkbox'], [type='file']), textarea)");
    for (const field of fields) {
      if (!field.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      field.blur();
      const idle = look(field);
      field.focus();
      if (look(field) === idle) found.push(`${field.tagName.toLowerCase()}${field.id ? `#${field.id}` : ""}`);
      field.blur();
    }
    return found;
  });
}

describe("the controls of every page", () => {
  it("keep a space between a button's icon and its label", async () => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } });
    await page.locator(".item[data-go]").first().waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const touching: (Touching & { place: string })[] = [];
    for (const id of PAGES) {
      await page.locator(`.item[data-go="${id}"]`).click();
      await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
      const filled = FILLED[id];
      if (filled) await page.locator(`#app > .view[data-v="${id}"] ${filled}`).first().waitFor();
      for (const found of await touchingIcons(page)) touching.push({ place: id, ...found });
    }
    expect(touching).toEqual([]);
  }, scaled(120_000));

  it("show a ring on every text field that has the focus", async () => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } });
    await page.locator(".item[data-go]").first().waitFor();
    const found: string[] = [];
    let fields = 0;
    for (const id of PAGES) {
      await page.locator(`.item[data-go="${id}"]`).click();
      await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
      fields += await page.locator(`#app > .view[data-v="${id}"] :is(input, textarea)`).count();
      for (const field of await fieldsWithoutRing(page)) found.push(`${id}: ${field}`);
    }
    expect(found).toEqual([]);
    expect(fields).toBeGreaterThan(2);
  }, scaled(120_000));

  it("stop the keyboard only on controls with a name of their own, not a tooltip or a placeholder, on every page and in the wardrobe", async () => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } });
    await page.locator(".item[data-go]").first().waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Accessibility.enable");
    const nameless: (Stop & { place: string })[] = [];
    const places: [string, () => Promise<void>][] = [
      ...PAGES.map((id): [string, () => Promise<void>] => [
        id,
        async () => {
          await page.locator(`.item[data-go="${id}"]`).click();
          await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
        },
      ]),
      [
        "wardrobe",
        async () => {
          await page.locator('.item[data-go="home"]').click();
          await page.locator("#wardrobeEntry").click();
          await page.locator(".wardrobe-panel:not([hidden]) .wd-card").first().waitFor();
        },
      ],
    ];
    let visited = 0;
    for (const [place, open] of places) {
      await open();
      const stops = await tabStops(page, cdp);
      visited += stops.length;
      for (const stop of stops) if (stop.name === "" || stop.from === "title" || stop.from === "placeholder") nameless.push({ place, ...stop });
    }
    expect(nameless).toEqual([]);
    // The walk went through the pages' controls, not only a few.
    expect(visited).toBeGreaterThan(PAGES.length * 10);
  }, scaled(240_000));
});
