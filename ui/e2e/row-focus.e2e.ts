import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { eventually, stoppedClock, usePageHarness } from "./harness";

const harness = usePageHarness();

/** Where the focus is: a control of a row, as the row's key and the control's place in it; else the element. */
const focus = (page: Page, rows: string, key: string) =>
  page.evaluate(
    ([rowSelector, attribute]) => {
      const focused = document.activeElement as HTMLElement | null;
      const row = focused?.closest<HTMLElement>(rowSelector as string);
      if (focused && row) return `row ${row.getAttribute(attribute as string)}, control ${[...row.querySelectorAll("button")].indexOf(focused as HTMLButtonElement)}`;
      return focused === null || focused === document.body ? "body" : focused.id || focused.tagName;
    },
    [rows, key] as const,
  );

/** The demo on the page's clock, which moves only after each step: no late list moves a row meanwhile. */
async function open(id: string): Promise<{ page: Page; key(name: string): Promise<void> }> {
  const page = await harness.openPlain({ query: "still&noscene&noavatar", before: stoppedClock(), media: { reducedMotion: "reduce" } });
  await page.clock.runFor(1_000);
  await page.locator(`.item[data-go="${id}"]`).click();
  await page.clock.runFor(1_000);
  await page.locator(`.view[data-v="${id}"]:not([hidden])`).waitFor();
  return {
    page,
    key: async (name) => {
      await page.keyboard.press(name);
      await page.clock.runFor(1_000);
    },
  };
}

describe("the focus when the row that held it goes", () => {
  // A row's delete, pressed twice by the keyboard: the next row's delete has the focus, and from the
  // last row the previous row's.
  it.each([
    { name: "a song", page: "music", rows: ".music-row", key: "data-path", control: (row: string) => `${row} button:last-of-type` },
    { name: "a server", page: "servers", rows: ".servers-list > li", key: "data-address", control: (row: string) => `${row} .server-btns button:nth-of-type(2)` },
  ])("goes to the next row's same control after $name is deleted, and from the last row to the previous row's", async ({ page: id, rows, key: attribute, control }) => {
    const { page, key } = await open(id);
    await page.locator(rows).first().waitFor();
    const keys = () => page.locator(rows).evaluateAll((found, name) => found.map((row) => row.getAttribute(name as string)), attribute);
    const before = await keys();
    expect(before.length).toBeGreaterThan(2);
    const controlIndex = await page.locator(control(`${rows}:nth-child(2)`)).evaluate((button) => [...(button.closest("li, [data-row]") as HTMLElement).querySelectorAll("button")].indexOf(button as HTMLButtonElement));

    await page.locator(control(`${rows}:nth-child(2)`)).focus();
    await key("Enter");
    await key("Enter");
    await eventually(keys).toEqual([before[0], ...before.slice(2)]);
    expect(await focus(page, rows, attribute)).toBe(`row ${before[2]}, control ${controlIndex}`);

    await page.locator(control(`${rows}:last-child`)).focus();
    await key("Enter");
    await key("Enter");
    const left = [before[0], ...before.slice(2, -1)];
    await eventually(keys).toEqual(left);
    expect(await focus(page, rows, attribute)).toBe(`row ${left.at(-1)}, control ${controlIndex}`);
  });

  // The lists whose rows go by a held button, or by a star taken off in the favourites: the focus
  // goes on to what stands next, in the list or after it.
  it.each([
    {
      name: "an account removed from the account list",
      page: "home",
      before: ["#accToggle"],
      control: ".acc-row .acc-remove",
      hold: 1_000,
      gone: ".acc-row",
      takes: "#accAdd",
    },
    {
      name: "a cape deleted in the wardrobe's editor",
      page: "home",
      before: ["#wardrobeEntry", '#capeSecCustom .wd-card[data-cape^="custom:"]'],
      control: "#capeDelete",
      hold: 1_400,
      gone: '#capeSecCustom .wd-card[data-cape^="custom:"]',
      takes: '#capeSecCustom .wd-card[data-cape^="custom:"]',
    },
    {
      name: "the last kept skin deleted in the wardrobe's editor",
      page: "home",
      before: ["#wardrobeEntry", '[data-wardrobe-tab="skin"]', "#skinSecKept .wd-card:not(.wd-add)"],
      control: "#skinDelete",
      hold: 1_400,
      gone: "#skinSecKept .wd-card:not(.wd-add)",
      takes: "#skinAdd",
    },
    {
      name: "a profile taken off the favourites",
      page: "configs",
      before: ['.view[data-v="configs"] .seg-o:nth-of-type(2)'],
      control: ".cfg-row .star-b",
      gone: ".cfg-row",
      takes: ".cfg-row .star-b",
    },
  ])("goes on to what stands next after $name", async ({ page: id, before, control, hold, gone, takes }) => {
    const { page, key } = await open(id);
    for (const opener of before) {
      await page.locator(opener).first().focus();
      await key("Enter");
    }
    const count = await page.locator(gone).count();
    await page.locator(control).first().focus();
    if (hold === undefined) await key("Enter");
    else {
      await page.keyboard.down("Enter");
      await page.clock.runFor(hold + 500);
      await page.keyboard.up("Enter");
      await page.clock.runFor(1_000);
    }
    await eventually(() => page.locator(gone).count()).toBe(count - 1);
    expect(await page.evaluate((wanted) => document.activeElement === document.querySelector(wanted), takes)).toBe(true);
  });

  it("goes to the page's next control when every screenshot is deleted with Select gone", async () => {
    const { page, key } = await open("shots");
    await page.locator(".shot").first().waitFor();
    await page.locator("#shotsPick").focus();
    await key("Enter");
    for (const tile of await page.locator(".shot").all()) {
      await tile.focus();
      await key("Enter");
    }
    await page.locator("#shotsDelete").focus();
    await key("Enter");
    await key("Enter");
    await page.locator(".shots-empty").waitFor();
    expect(await page.locator("#shotsPick").count()).toBe(0);
    // "Select" went with the pictures: the bar's next control, the folder, has the focus.
    expect(await page.evaluate(() => document.activeElement === document.querySelector(".shots-bar button:last-child"))).toBe(true);
  });
});

describe("the focus when the row that held it stays disabled after its work", () => {
  // A profile put in use can't be pressed again: the next row has the focus, and from the last row
  // the previous one (the profile that was in use before, enabled again).
  it("goes to the next profile row after a profile is put in use, and from the last row to the previous one", async () => {
    const { page, key } = await open("configs");
    const rows = page.locator('.view[data-v="configs"] .profile-row');
    await rows.first().waitFor();
    const states = () => rows.evaluateAll((found) => found.map((row) => (row.classList.contains("on") ? "in use" : (row as HTMLButtonElement).disabled ? "off" : "usable")));
    const focused = () => rows.evaluateAll((found) => found.indexOf(document.activeElement as HTMLElement));
    expect(await states()).toEqual(["usable", "in use", "usable"]);

    await rows.nth(0).focus();
    await key("Enter");
    await eventually(states).toEqual(["in use", "usable", "usable"]);
    expect(await focused()).toBe(1);

    await rows.nth(2).focus();
    await key("Enter");
    await eventually(states).toEqual(["usable", "usable", "in use"]);
    expect(await focused()).toBe(1);
  });
});

describe("the focus of a button disabled while its save dialog is open", () => {
  // The diagnostics export's button waits while the desktop's save dialog is open; the demo
  // answers on the page's clock, so the dialog stays open until the clock moves.
  it.each([
    { name: "the logs page's export", query: "", page: "logs", control: "#exportDiag" },
    { name: "the crash sheet's export", query: "&modal=crash&session=crash", page: null, control: "#crashExport" },
  ])("comes back to $name once it is enabled again", async ({ query, page: id, control }) => {
    const page = await harness.openPlain({ query: `still&noscene&noavatar${query}`, before: stoppedClock(), media: { reducedMotion: "reduce" } });
    await page.clock.runFor(1_000);
    if (id !== null) {
      await page.locator(`.item[data-go="${id}"]`).click();
      await page.clock.runFor(1_000);
    }
    const button = page.locator(control);
    await button.focus();
    await page.keyboard.press("Enter");
    expect(await button.isDisabled()).toBe(true);
    await page.clock.runFor(1_000);
    expect(await button.isEnabled()).toBe(true);
    await eventually(() => page.evaluate((wanted) => document.activeElement === document.querySelector(wanted), control)).toBe(true);
  });
});
