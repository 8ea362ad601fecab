import type { Page } from "playwright-core";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { sampleDirectoryPlan } from "../src/demo/directory";
import type { AccountEntry } from "../src/service/records/accounts";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { eventually, stoppedClock, usePageHarness, waitForShow } from "./harness";

const harness = usePageHarness();

/** Where the focus is: the open sheet it lies in (or "outside"), and the focused element. */
const focus = (page: Page) =>
  page.evaluate(() => {
    const focused = document.activeElement as HTMLElement | null;
    const sheet = focused?.closest<HTMLElement>(".sheet");
    const label = focused ? focused.id || focused.getAttribute("aria-label") || focused.textContent?.trim().slice(0, 30) || focused.tagName : "none";
    return { sheet: sheet?.dataset.m ?? "outside", label };
  });

/** Presses Tab (or Shift+Tab) a number of times and notes where the focus went each time. */
async function tabAround(page: Page, times: number, backward = false): Promise<{ sheet: string; label: string }[]> {
  const visited = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(backward ? "Shift+Tab" : "Tab");
    visited.push(await focus(page));
  }
  return visited;
}

/** Which of the page's parts behind the sheets are inert. */
const inert = (page: Page) =>
  page.evaluate(() => ({
    app: document.getElementById("app")?.hasAttribute("inert"),
    scrim: document.getElementById("scrim")?.hasAttribute("inert"),
    toasts: document.querySelector(".toasts")?.hasAttribute("inert"),
  }));

describe("an open sheet holds the keyboard", () => {
  it("keeps Tab inside the first-run guide and leaves the page behind it alone", async () => {
    const boot = sampleBoot({ config: sampleConfig({ welcomed: false, language: "en_us" }), accounts: { current: null, accounts: [], storageFailure: false } });
    const page = await harness.openWithBridge({ replies: { boot } }, { media: { reducedMotion: "reduce" } });
    await waitForShow(page);
    const guide = page.locator('.sheet[data-m="guide"]');
    await guide.waitFor();
    expect((await focus(page)).sheet).toBe("guide");
    expect(await guide.getAttribute("aria-modal")).toBe("true");
    expect(await inert(page)).toEqual({ app: true, scrim: false, toasts: false });

    const stops = await page.evaluate(
      () =>
        [...document.querySelectorAll<HTMLElement>('.sheet[data-m="guide"] button:not([disabled])')].filter((button) => button.checkVisibility())
          .length,
    );
    const forward = await tabAround(page, stops * 2 + 2);
    const backward = await tabAround(page, stops * 2 + 2, true);
    expect([...forward, ...backward].filter((stop) => stop.sheet !== "guide")).toEqual([]);
    // Every stop of the guide was reached, going round more than once.
    expect(new Set(forward.map((stop) => stop.label)).size).toBe(stops);
    expect(new Set(backward.map((stop) => stop.label)).size).toBe(stops);
  });

  it("gives the focus back to the button that opened the folder sheet", async () => {
    const root = "/home/player/.zorv/game";
    const target = "/mnt/games/client";
    const page = await harness.openWithBridge(
      {
        replies: {
          boot: sampleBoot({ gameRoot: root, defaultRoot: root }),
          pick_directory: target,
          plan_directory: sampleDirectoryPlan(target, "move", root),
        },
      },
      { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } },
    );
    await page.getByRole("button", { name: "Game", exact: true }).click();
    await page.locator('.view[data-v="game"]:not([hidden])').waitFor();

    await page.locator("#dirChange").focus();
    await page.keyboard.press("Enter");
    const sheet = page.locator('.sheet[data-m="dir"]');
    await sheet.waitFor();
    expect((await focus(page)).sheet).toBe("dir");
    expect(await inert(page)).toEqual({ app: true, scrim: false, toasts: false });
    const visited = [...(await tabAround(page, 12)), ...(await tabAround(page, 12, true))];
    expect(visited.filter((stop) => stop.sheet !== "dir")).toEqual([]);

    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "hidden" });
    expect(await focus(page)).toEqual({ sheet: "outside", label: "dirChange" });
    expect(await inert(page)).toEqual({ app: false, scrim: false, toasts: false });
    expect(await sheet.getAttribute("aria-modal")).toBe(null);
  });
});

describe("the screenshot viewer and the wardrobe hold the keyboard as a sheet does", () => {
  it.each([
    {
      name: "the screenshot viewer",
      page: "shots",
      opener: '.shot[data-index="2"]',
      held: ".viewer",
    },
    {
      name: "the wardrobe",
      page: "home",
      opener: "#wardrobeEntry",
      held: '.wardrobe-panel:not([hidden]), .wardrobe-stage:not([hidden]), .studio-acts:not([hidden])',
    },
  ])("$name takes the focus from what opened it, keeps Tab inside, and gives it back on Escape", async ({ page: id, opener, held }) => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } });
    await page.locator(`.item[data-go="${id}"]`).click();
    await page.locator(opener).waitFor();
    const inside = () => page.evaluate((selector) => document.activeElement?.closest(selector) != null, held);
    const stops = () =>
      page.evaluate(
        (selector) =>
          [...document.querySelectorAll<HTMLElement>(selector)]
            .flatMap((part) => [...part.querySelectorAll<HTMLElement>("button, input, [tabindex]")])
            .filter((stop) => stop.tabIndex >= 0 && !(stop as HTMLButtonElement).disabled && stop.checkVisibility()).length,
        held,
      );

    await page.locator(opener).focus();
    await page.keyboard.press("Enter");
    await page.locator(held).first().waitFor();
    expect(await inside()).toBe(true);
    // Round the held part more than once, both ways, without leaving it.
    const count = await stops();
    expect(count).toBeGreaterThan(3);
    const left: string[] = [];
    const reached: number[] = [];
    for (const key of ["Tab", "Shift+Tab"]) {
      for (let i = 0; i < count + 3; i++) {
        await page.keyboard.press(key);
        if (!(await inside())) left.push(`${key} ${i}: ${(await focus(page)).label}`);
        await page.evaluate(() => document.activeElement?.setAttribute("data-test-reached", ""));
      }
      reached.push(await page.evaluate(() => document.querySelectorAll("[data-test-reached]").length));
      await page.evaluate(() => document.querySelectorAll("[data-test-reached]").forEach((element) => element.removeAttribute("data-test-reached")));
    }
    expect(left).toEqual([]);
    // Every stop was reached, the stage's as well as the panel's.
    expect(reached).toEqual([count, count]);

    await page.keyboard.press("Escape");
    await page.locator(held).first().waitFor({ state: "hidden" });
    expect(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), opener)).toBe(true);
  });
});

describe("the screenshot viewer gives the focus back to the tile of the picture it shows last", () => {
  /** The name of the picture the viewer shows; its tile's tip names it the same. */
  const viewed = (page: Page) => page.locator(".viewer").getAttribute("aria-label");

  /** Waits until the viewer shows a picture other than the one it showed. */
  const shownAfter = (page: Page, before: string | null) =>
    page.waitForFunction((name) => {
      const viewer = document.querySelector(".viewer");
      return viewer !== null && viewer.getAttribute("aria-label") !== name && viewer.querySelector(".viewer-pic") !== null;
    }, before);

  it.each([
    {
      name: "after moving on three pictures",
      change: async (page: Page) => {
        for (let step = 0; step < 3; step++) {
          const before = await viewed(page);
          await page.keyboard.press("ArrowRight");
          await shownAfter(page, before);
        }
      },
    },
    {
      name: "after deleting the picture shown",
      change: async (page: Page) => {
        const before = await viewed(page);
        // The first click arms the button, the second deletes.
        await page.locator(".viewer-delete").click();
        await page.locator(".viewer-delete").click();
        await shownAfter(page, before);
      },
    },
  ])("$name", async ({ change }) => {
    const page = await harness.openPlain({ query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } });
    await page.locator('.item[data-go="shots"]').click();
    const opener = page.locator('.shot[data-index="2"]');
    await opener.waitFor();
    const first = await opener.getAttribute("data-tip");
    await opener.focus();
    await page.keyboard.press("Enter");
    await page.locator(".viewer .viewer-pic").waitFor();

    await change(page);
    const last = await viewed(page);
    expect(last).not.toBe(first);
    await page.keyboard.press("Escape");
    await page.locator(".viewer").waitFor({ state: "detached" });
    const focused = await page.evaluate(() => {
      const element = document.activeElement as HTMLElement | null;
      return element?.matches(".shot") ? { tile: element.dataset.tip } : { tile: null, element: element?.tagName ?? "none" };
    });
    expect(focused).toEqual({ tile: last });
  });
});

/** A menu, layer or sheet that a control of the page opens, and where that control is. */
interface Opened {
  name: string;
  /** The page the control is on. */
  page: string;
  /** A control that shows the opener first (the account list holds its add button); Escape goes back to it next. */
  first?: string;
  opener: string;
  /** Found while it is open. */
  open: string;
}

const OPENED_BY_CONTROLS: { session: string; failedSignIn: boolean; rows: Opened[] }[] = [
  {
    session: "in the demo",
    failedSignIn: false,
    rows: [
      { name: "the account list", page: "home", opener: "#accToggle", open: ':root[data-acc="1"]' },
      { name: "the add-account sheet in the account list", page: "home", first: "#accToggle", opener: "#accAdd", open: '.sheet[data-m="add"]:not([hidden])' },
      { name: "the wardrobe", page: "home", opener: "#wardrobeEntry", open: ':root[data-studio="1"]' },
      { name: "the screenshot viewer", page: "shots", opener: '.shot[data-index="1"]', open: ".viewer" },
      { name: "the link sheet", page: "zorv", opener: "#zorvBind", open: '.sheet[data-m="bind"]:not([hidden])' },
      { name: "the check-and-repair sheet", page: "game", opener: '[data-sheet="repair-start"]', open: '.sheet[data-m="repair-start"]:not([hidden])' },
      { name: "the folder sheet", page: "game", opener: "#dirChange", open: '.sheet[data-m="dir"]:not([hidden])' },
    ],
  },
  {
    session: "beside a Microsoft sign-in that failed",
    failedSignIn: true,
    rows: [{ name: "the account list", page: "home", opener: "#accFold", open: ':root[data-acc="1"]' }],
  },
];

describe("Escape gives the focus back to the control that opened a menu, layer or sheet", () => {
  it.each(OPENED_BY_CONTROLS)("$session", async ({ failedSignIn, rows }) => {
    const options = { query: "still&noscene&noavatar&zorv=unlinked", media: { reducedMotion: "reduce" as const } };
    let page: Page;
    if (failedSignIn) {
      const failed: AccountEntry = { name: "Player_failed", type: "MICROSOFT", state: "failed", skin: null, head: null };
      const accounts = { current: failed.name, accounts: [failed], storageFailure: false };
      page = await harness.openWithBridge({ replies: { boot: sampleBoot({ accounts }) } }, options);
      await waitForShow(page);
    } else {
      page = await harness.openPlain(options);
    }
    /** Whether the row's layer is open, and whether the focus is on a control. */
    const after = (row: Opened, control: string) =>
      eventually(async () => ({
        row: row.name,
        open: (await page.locator(row.open).count()) > 0,
        focused: await page.evaluate((wanted) => (document.activeElement === document.querySelector(wanted) ? wanted : document.activeElement?.tagName), control),
      }));
    for (const row of rows) {
      await page.locator(`.item[data-go="${row.page}"]`).click();
      await page.locator(`.view[data-v="${row.page}"]:not([hidden])`).waitFor();
      for (const control of [row.first, row.opener]) {
        if (control === undefined) continue;
        await page.locator(control).focus();
        await page.keyboard.press("Enter");
      }
      await page.locator(row.open).first().waitFor();
      await page.keyboard.press("Escape");
      await after(row, row.opener).toEqual({ row: row.name, open: false, focused: row.opener });
      if (row.first === undefined) continue;
      // What showed the opener closes next and takes the focus back in turn.
      await page.keyboard.press("Escape");
      await after({ ...row, open: ':root[data-acc="1"]' }, row.first).toEqual({ row: row.name, open: false, focused: row.first });
    }
  });
});

/** A mode or panel that a control switches on in place, where the focus goes in it, and how it ends. */
interface Mode {
  name: string;
  /** The page the mode is on, gone to through the sidebar; or the demo's switches that show it. */
  page?: string;
  query?: string;
  /** Controls pressed in turn to reach the one that switches the mode on. */
  before?: string[];
  opener: string;
  /** A file the chooser that the opener opened answers with. */
  chosen?: { input: string; name: string; type: string; bytes: Buffer };
  /** Where the focus is once the mode is on. */
  takes: string;
  /** A key that ends the mode (after typing the words, when given), or a control pressed to end it. */
  leave?: { key: string; typed?: string } | { press: string };
  /** Where the focus is once the mode has ended. */
  back?: string;
}

/** A picture of the size a cape's is. */
function capePng(): Buffer {
  const png = new PNG({ width: 64, height: 32 });
  for (let i = 0; i < 64 * 32; i++) png.data.set([200, 80, 120, 255], i * 4);
  return PNG.sync.write(png);
}

const MODES: Mode[] = [
  { name: "select mode, left with Escape from a picture", page: "shots", opener: "#shotsPick", takes: ".shots-grid .shot", leave: { key: "Escape" }, back: "#shotsPick" },
  { name: "select mode, left with its own button", page: "shots", opener: "#shotsPick", takes: ".shots-grid .shot", leave: { press: "#shotsDone" }, back: "#shotsPick" },
  { name: "a song's name field, cancelled", page: "music", opener: ".music-row .music-rename", takes: ".music-name-field", leave: { key: "Escape" }, back: ".music-row .music-rename" },
  {
    name: "a song's name field, renamed",
    page: "music",
    opener: ".music-row .music-rename",
    takes: ".music-name-field",
    leave: { typed: "Renamed song", key: "Enter" },
    back: ".music-row .music-rename",
  },
  {
    name: "the wardrobe's other tab",
    page: "home",
    before: ["#wardrobeEntry"],
    opener: '.wardrobe-panel[data-tab="cape"] [data-wardrobe-tab="skin"]',
    takes: '.wardrobe-panel[data-tab="skin"] [data-wardrobe-tab="skin"]',
    leave: { press: '.wardrobe-panel[data-tab="skin"] [data-wardrobe-tab="cape"]' },
    back: '.wardrobe-panel[data-tab="cape"] [data-wardrobe-tab="cape"]',
  },
  {
    name: "a kept skin's name field",
    page: "home",
    before: ["#wardrobeEntry", '.wardrobe-panel[data-tab="cape"] [data-wardrobe-tab="skin"]', "#skinSecKept .wd-card"],
    opener: "#skinRenameStart",
    takes: "#skinRename",
    leave: { key: "Escape" },
    back: "#skinRenameStart",
  },
  {
    name: "a cape's name field",
    page: "home",
    before: ["#wardrobeEntry", '#capeSecCustom .wd-card[data-cape^="custom:"]'],
    opener: "#capeRenameStart",
    takes: "#capeRename",
    leave: { key: "Escape" },
    back: "#capeRenameStart",
  },
  {
    name: "a new cape's draft, discarded",
    page: "home",
    before: ["#wardrobeEntry"],
    opener: "#capeAdd",
    chosen: { input: "#capePickPng", name: "flag.png", type: "image/png", bytes: capePng() },
    takes: "#capeName",
    leave: { press: "#capeDiscard" },
    back: "#capeAdd",
  },
  {
    name: "a folded group of the sidebar, opened from its stack",
    page: "home",
    before: [".group.foldable .fold-title"],
    opener: ".group.foldable .stack-open",
    takes: ".group.foldable .item",
    leave: { press: ".group.foldable .fold-title" },
    back: ".group.foldable .fold-title",
  },
  { name: "the first-run guide's next step", query: "modal=guide", opener: "#guideNext", takes: "#guideMs" },
  // The guide comes back when the sign-in sheet that took its place closes.
  {
    name: "the guide's Microsoft sign-in, cancelled",
    query: "modal=guide",
    before: ["#guideNext"],
    opener: "#guideMs",
    takes: '.sheet[data-m="ms"]',
    leave: { key: "Escape" },
    back: "#guideMs",
  },
  // A sheet whose next step has no place for the control pressed takes the focus as it did at its opening.
  { name: "the update sheet, downloading", query: "modal=update", opener: "#upGo", takes: '.sheet[data-m="update"]' },
];

describe("a mode that a control switches on takes the focus onto its first control and gives it back when it ends", () => {
  it.each(MODES)("$name", async (mode) => {
    // The demo answers on the page's clock, which moves only after each step: no list that comes
    // late moves a row away under the focus meanwhile.
    const query = `still&noscene&noavatar${mode.query === undefined ? "" : `&${mode.query}`}`;
    const page = await harness.openPlain({ query, media: { reducedMotion: "reduce" }, before: stoppedClock() });
    const key = async (name: string) => {
      await page.keyboard.press(name);
      await page.clock.runFor(1_000);
    };
    const press = async (control: string) => {
      await page.locator(control).first().focus();
      await key("Enter");
    };
    /** Where the focus is: on the wanted control, or on something else named by its tag and name. */
    const focusOn = (wanted: string) =>
      eventually(() =>
        page.evaluate((selector) => {
          const focused = document.activeElement;
          if (focused !== null && focused === document.querySelector(selector)) return selector;
          return `${focused?.tagName ?? "none"} ${focused?.getAttribute("aria-label") ?? focused?.textContent?.trim().slice(0, 30) ?? ""}`;
        }, wanted),
      );

    await page.clock.runFor(1_000);
    if (mode.page !== undefined) {
      await page.locator(`.item[data-go="${mode.page}"]`).click();
      await page.clock.runFor(1_000);
      await page.locator(`.view[data-v="${mode.page}"]:not([hidden])`).waitFor();
    }
    for (const control of mode.before ?? []) await press(control);
    await press(mode.opener);
    if (mode.chosen) {
      await page.setInputFiles(mode.chosen.input, { name: mode.chosen.name, mimeType: mode.chosen.type, buffer: mode.chosen.bytes });
      await page.clock.runFor(1_000);
    }
    await focusOn(mode.takes).toBe(mode.takes);
    if (mode.leave === undefined || mode.back === undefined) return;
    if ("press" in mode.leave) await press(mode.leave.press);
    else {
      if (mode.leave.typed !== undefined) await page.keyboard.type(mode.leave.typed);
      await key(mode.leave.key);
      // What the words changed has come back from the launcher.
      if (mode.leave.typed !== undefined) await page.getByText(mode.leave.typed, { exact: true }).waitFor();
    }
    await focusOn(mode.back).toBe(mode.back);
  });
});
