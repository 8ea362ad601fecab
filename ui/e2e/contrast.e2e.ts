import type { Page } from "playwright-core";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { PAGES } from "../src/app/features";
import { sampleAnnouncement } from "../src/demo/community";
import type { PageId } from "../src/state/nav";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { THEMES, themeIndex, type ThemeName } from "../src/themes/themes";
import { stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";
import { photoTexts, readContrast, readEdges, textsWithin, type Reading } from "./onPhoto";
import { faintTexts, readVariants, scrollToEnds } from "./stateContrast";

const harness = usePageHarness();

/** The built-in photo behind every page, without motion or the player figure. */
async function open(): Promise<Page> {
  const page = await harness.openPlain({ query: "still&noscene&noavatar" });
  await page.locator(".item[data-go]").first().waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
}

async function show(page: Page, id: PageId): Promise<void> {
  await page.locator(`.item[data-go="${id}"]`).click();
  await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
  await page.waitForFunction(() => document.querySelectorAll("#app > .view:not([hidden])").length === 1);
  await settle(page);
}

/**
 * The entrance moves texts with their plates; read them where they come to rest, as the shot does.
 * A paused animation never ends: "still" pauses the style sheet's own (a viewer picture that came
 * late fades in by one), and nothing moves while it is paused.
 */
async function settle(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.playState === "running" && animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ).then(() => undefined),
  );
}

async function pickTheme(page: Page, tint: string): Promise<void> {
  await show(page, "look");
  await page.locator(`.th[data-t="${tint}"]`).click();
  await page.waitForFunction((name) => document.documentElement.dataset.tint === name, tint);
}

describe("texts standing on the photo", () => {
  // Where a text stands depends on the page; how it is drawn, on the theme. Every page is read in
  // the first theme, and the pages holding every kind of such text in each of the others.
  it.each<[string, readonly PageId[]]>([[THEMES[0], PAGES], ...THEMES.slice(1).map((tint) => [tint, ["look", "about"]] as [string, PageId[]])])(
    "keep a contrast of at least 4.5:1 against the brightest photo behind them in the %s theme",
    async (tint, pages) => {
      const page = await open();
      await pickTheme(page, tint);
      const low: (Reading & { page: string })[] = [];
      const kinds = new Set<string>();
      for (const id of pages) {
        await show(page, id);
        for (const reading of await readContrast(page, await photoTexts(page))) {
          kinds.add(reading.where);
          if (reading.contrast < 4.5) low.push({ page: id, ...reading });
        }
      }
      expect(low).toEqual([]);
      // The page titles, the section heads and the theme names were among the texts read.
      expect([...kinds]).toEqual(
        expect.arrayContaining([expect.stringMatching(/\bh1\.title\b/), expect.stringMatching(/\bh2\.sec\b/), expect.stringMatching(/span\.th-label$/)]),
      );
    },
    scaled(180_000),
  );

  it("are read as too faint where nothing but a shadow stands between them and a bright sky", async () => {
    const page = await open();
    await show(page, "look");
    await page.addStyleTag({ content: ".view *::before { display: none !important; }" });
    const readings = await readContrast(page, await photoTexts(page));
    // The glass strength head lies over a cloud at this size of window.
    const faint = readings.filter((reading) => reading.contrast < 4.5).map((reading) => reading.where);
    expect(faint).toContain("div.view > h2.sec.st");
  });

  it("and in the whole state, a faint placeholder and label are named in every theme and blur, a disabled control's not, and the theme and blur are left as found", async () => {
    const page = await open();
    await show(page, "logs");
    await page.addStyleTag({
      content: `#logSearch::placeholder { color: rgb(128 128 128 / 0.4) !important; }
        .view[data-v="logs"] .title { opacity: 0.3; }`,
    });
    // A disabled control as faint as the others.
    await page.evaluate(() => {
      const search = document.querySelector<HTMLInputElement>("#logSearch");
      const button = document.createElement("button");
      button.className = "b";
      button.disabled = true;
      button.style.opacity = "0.3";
      button.textContent = "Not now";
      search?.after(button);
      document.documentElement.dataset.tint = "ocean";
      document.documentElement.toggleAttribute("data-lowspec", true);
    });
    const faint = await faintTexts(page);
    const named = (variant: string, part: string) => faint.some((line) => line.startsWith(`${variant}: `) && line.includes(part));
    const missed = THEMES.flatMap((tint) => [tint, `${tint}+blur`]).filter((variant) => !named(variant, "input#logSearch::placeholder '") || !named(variant, "h1.title"));
    expect(missed).toEqual([]);
    expect(faint.filter((line) => line.includes("Not now"))).toEqual([]);
    expect(
      await page.evaluate(() => ({ tint: document.documentElement.dataset.tint, lowSpec: document.documentElement.hasAttribute("data-lowspec") })),
    ).toEqual({ tint: "ocean", lowSpec: true });
  });
});

/** A picture of upright bands in the given colours, as a PNG data URL. */
function bands(colours: readonly (readonly [number, number, number])[]): string {
  const width = 160;
  const height = 90;
  const png = new PNG({ width, height });
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) png.data.set([...(colours[Math.floor(x / 10) % colours.length] as [number, number, number]), 255], (y * width + x) * 4);
  }
  return `data:image/png;base64,${PNG.sync.write(png).toString("base64")}`;
}

/** The pictures a player may bring: snow, a lime field, sand and sky; and a night, dark red and deep green. */
const PICTURES = {
  bright: bands([
    [255, 255, 255],
    [120, 255, 60],
    [255, 236, 80],
    [170, 220, 255],
  ]),
  dark: bands([
    [0, 0, 0],
    [22, 20, 44],
    [70, 12, 12],
    [12, 52, 24],
  ]),
} as const;

/** The pictures on the page that come from the player's files: screenshots, pack icons, skins and capes. */
const PLAYER_PICTURES = ".shot img, .viewer-pic, img.pack-icon, .wd-pic img";

/** Puts one picture in place of every picture of the player's on the page, and waits until it is drawn. */
async function showPicture(page: Page, picture: string): Promise<void> {
  await page.evaluate(async ([src, selector]) => {
    const images = [...document.querySelectorAll<HTMLImageElement>(selector as string)];
    for (const image of images) image.src = src as string;
    await Promise.all(images.map((image) => image.decode()));
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  }, [picture, PLAYER_PICTURES] as const);
}

/** The texts inside the elements a selector finds, read with the colours a player's files give them. */
const ownColours = (selector: string) => async (page: Page) => readContrast(page, await textsWithin(page, selector, true));

/**
 * Where the player's pictures stand beside texts, how to get there, and the texts that must be read
 * there; and the small texts of the same places that stand on glass.
 */
const PLACES: { name: string; open(page: Page): Promise<void>; texts: string; read: RegExp[]; small(page: Page): Promise<Reading[]>; readSmall: RegExp[] }[] = [
  {
    name: "the play button",
    open: (page) => show(page, "home"),
    texts: "#launchBtn",
    read: [/launch-text > small$/],
    small: ownColours("#dock .dock-text"),
    readSmall: [/span\.dock-sub$/],
  },
  {
    name: "the wardrobe",
    open: async (page) => {
      await page.locator("#wardrobeEntry").click();
      await page.locator(".wardrobe-panel:not([hidden]) .wd-card .wd-pic img").first().waitFor();
      await settle(page);
    },
    texts: ".wardrobe-panel:not([hidden]) .wd-card",
    read: [/> span\.wd-name$/],
    // The section heads' counts of both tabs; back on the capes for the pictures.
    small: async (page) => {
      const heads = ownColours(".wardrobe-panel:not([hidden]) .wd-sec-head");
      const tab = async (name: string) => {
        await page.locator(`.wardrobe-panel:not([hidden]) [data-wardrobe-tab="${name}"]`).click();
        await page.locator(`.wardrobe-panel[data-tab="${name}"]:not([hidden]) .wd-card .wd-pic img`).first().waitFor();
        await settle(page);
      };
      const capes = await heads(page);
      await tab("skin");
      const skins = await heads(page);
      await tab("cape");
      return [...capes, ...skins];
    },
    readSmall: [/span\.wd-count$/],
  },
  {
    name: "the screenshots",
    open: async (page) => {
      await page.keyboard.press("Escape");
      await page.locator(".wardrobe-panel:not([hidden])").waitFor({ state: "detached" }).catch(() => undefined);
      await show(page, "shots");
      await page.locator(".shot.ready").first().waitFor();
    },
    texts: ".shot.ready",
    read: [/> span\.shot-date$/],
    small: ownColours(".shots-day"),
    readSmall: [/span\.shots-day-count$/],
  },
  {
    name: "the packs",
    open: async (page) => {
      await show(page, "packs");
      await page.locator(".pack-row img.pack-icon").first().waitFor();
    },
    texts: ".pack-row",
    read: [/span\.pack-text > small$/, /span\.pack-text > b$/],
    // The descriptions in the packs' own colour codes, and the hint under the preview; then each
    // pack picked with the other under the pointer, whose rows stand out from the glass: the one
    // holds colours lightened for the dark ground, the other colours that read as they are.
    small: async (page) => {
      const readings = await ownColours(".pack-text > small, .pack-hint")(page);
      for (const [picked, pointed] of [
        ["Soft Night", "Faithful 32x.zip"],
        ["Faithful 32x.zip", "Soft Night"],
      ] as const) {
        await page.locator(`.pack-row[data-pack="${picked}"]`).click();
        await page.locator(`.pack-row[data-pack="${pointed}"]`).hover();
        await page.locator(`.pack-row.on[data-pack="${picked}"]`).waitFor();
        const texts = [
          ...(await textsWithin(page, ".pack-row.on .pack-text > small", true)).map((text) => ({ ...text, where: `picked: ${text.where}` })),
          ...(await textsWithin(page, ".pack-row:hover .pack-text > small", true)).map((text) => ({ ...text, where: `pointed: ${text.where}` })),
        ];
        readings.push(...(await readContrast(page, texts)));
      }
      return readings;
    },
    readSmall: [/small[.\w-]* > span$/, /p\.pack-hint$/, /^picked: small[.\w-]* > span$/, /^pointed: small[.\w-]* > span$/],
  },
  {
    // Last: the open viewer holds the keyboard and leaves the sidebar out of reach.
    name: "the screenshot viewer",
    open: async (page) => {
      await show(page, "shots");
      await page.locator(".shot.ready").first().click();
      await page.locator(".viewer .viewer-pic").waitFor();
      await settle(page);
    },
    texts: ".viewer-bar",
    read: [/> span\.viewer-info$/, /div\.viewer-bar > button$/],
    small: async () => [],
    readSmall: [],
  },
];

describe("small texts beside the player's own pictures and on glass", () => {
  it.each(THEMES)(
    "keep a contrast of at least 4.5:1, over a bright and a dark picture too, in the %s theme",
    async (tint) => {
      const page = await harness.openPlain({ query: `still&noscene&noavatar&tint=${tint}` });
      await page.locator(".item[data-go]").first().waitFor();
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      const low: (Reading & { place: string; picture: string })[] = [];
      for (const place of PLACES) {
        await place.open(page);
        const kinds = new Set<string>();
        for (const reading of await place.small(page)) {
          kinds.add(reading.where);
          if (reading.contrast < 4.5) low.push({ place: place.name, picture: "its own", ...reading });
        }
        for (const [picture, source] of Object.entries(PICTURES)) {
          await showPicture(page, source);
          for (const reading of await readContrast(page, await textsWithin(page, place.texts))) {
            kinds.add(reading.where);
            if (reading.contrast < 4.5) low.push({ place: place.name, picture, ...reading });
          }
        }
        // The texts the place is read for were among those read.
        expect([...kinds], place.name).toEqual(expect.arrayContaining([...place.read, ...place.readSmall].map((where) => expect.stringMatching(where))));
      }
      expect(low).toEqual([]);
    },
    scaled(120_000),
  );
});

/**
 * The announcement with its picture, opened by itself over the home page as it is in the launcher.
 * The demo's "still" leaves announcements out, so the page runs in a scripted shell; on a stopped
 * clock nothing else the page runs on its timers changes it while it is read.
 */
async function openNotice(tint: ThemeName, lowSpec: boolean, stopped = false): Promise<Page> {
  const config = sampleConfig({ themeId: themeIndex(tint), language: "en_us", welcomed: true, lowSpec });
  const page = await harness.openWithBridge(
    {
      replies: {
        boot: sampleBoot({ config }),
        announcements: { items: [{ id: "summer-festival", popupVersion: 1 }] },
        announcement: sampleAnnouncement(),
        announcement_image: PICTURES.bright,
      },
    },
    { query: "noscene&noavatar", media: { reducedMotion: "reduce" }, ...(stopped ? { before: stoppedClock() } : {}) },
  );
  if (stopped) {
    await page.locator(".view:not([hidden])").waitFor();
    await page.clock.runFor(1_000);
  }
  await page.locator('.sheet[data-m="notice"]:not([hidden]) .notice-img img').waitFor();
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await settle(page);
  return page;
}

describe("a sheet over the home page", () => {
  // Low-spec draws as a machine without a graphics card does: no blur softens what lies under the
  // sheet. The announcement opens by itself over the home page, above the greeting on its dark
  // plate, the chips and the launch dock.
  it.each(THEMES)(
    "keeps its heading and text at 4.5:1 on an even ground, nothing under it reading through, and its buttons' edges at 3:1, in the %s theme",
    async (tint) => {
      const page = await openNotice(tint, true);
      const sheet = '.sheet[data-m="notice"]';
      // At this size of window the greeting lies under the sheet's heading.
      const overlap = await page.evaluate((selector) => {
        const [greeting, heading] = ["#greeting", `${selector} .sheet-head h2`].map((at) => document.querySelector(at)?.getBoundingClientRect());
        return !!greeting && !!heading && greeting.right > heading.left && greeting.bottom > heading.top && greeting.top < heading.bottom;
      }, sheet);
      expect(overlap).toBe(true);

      const readings = await readContrast(page, await textsWithin(page, sheet));
      expect(readings.map((reading) => reading.where)).toEqual(expect.arrayContaining([expect.stringMatching(/sheet-head > h2$/), expect.stringMatching(/^p > span$/)]));
      // What lies under a sheet may tint its ground, never draw shapes on it.
      expect(readings.filter((reading) => reading.contrast < 4.5 || reading.spread > 1.05)).toEqual([]);

      // On that even, in the light themes near-white, ground a button whose fill melts into it
      // needs a rim: the close, secondary and primary buttons each stand out by their rim or fill.
      const edges = await readEdges(page, sheet);
      expect(edges.map((edge) => edge.where).sort()).toEqual(["button.b", "button.b.p", "button.sheet-x"]);
      expect(edges.filter((edge) => edge.contrast < 3)).toEqual([]);
    },
    scaled(60_000),
  );

  // The guide's second step offers its two ways in as rows on a shaded ground, which their words
  // and glyphs name; the ground must still set them apart from the sheet, as it does over the picture.
  it.each(THEMES)("keeps the guide's choices apart from its ground and its close button's edge at 3:1, in the %s theme", async (tint) => {
    const config = sampleConfig({ themeId: themeIndex(tint), language: "en_us", welcomed: false, lowSpec: true });
    const page = await harness.openWithBridge(
      { replies: { boot: sampleBoot({ config, accounts: { current: null, accounts: [], storageFailure: false } }) } },
      { query: "noscene&noavatar", media: { reducedMotion: "reduce" } },
    );
    const sheet = '.sheet[data-m="guide"]';
    await page.locator("#guideNext").click();
    await page.locator(`${sheet} #guideOffline`).waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await settle(page);

    const edges = await readEdges(page, sheet);
    expect(edges.map((edge) => edge.where).sort()).toEqual(["button.row.guide-offline", "button.row.tall.guide-ms", "button.sheet-x"]);
    expect(edges.filter((edge) => edge.contrast < (edge.where.startsWith("button.row") ? 1.08 : 3))).toEqual([]);
  }, scaled(60_000));
});

/** The sheet shown. */
const SHOWN_SHEET = ".sheet:not([hidden])";
/** A button's label while it cannot be pressed says nothing the player must read now. */
const INACTIVE = ".b.off, .b:disabled";

/**
 * The sheets in the states the walk of the demo does not meet (sweep.ts reads every other state's
 * texts): the announcement with its words and picture, as the launcher opens it by itself, and the
 * link sheet as it waits and once it is linked. How to open each, and the states it moves on to.
 */
const SHEET_SWEEP: Record<string, { open?(): Promise<Page>; later?: [string, (page: Page) => Promise<void>][] }> = {
  notice: { open: () => openNotice(THEMES[0], false, true) },
  bind: { later: [["linked", (page) => page.clock.runFor(3_000)]] },
};

describe("every text on a sheet", () => {
  // The hints, notes, labels and tags of a sheet in every state it moves on to.
  it.each(Object.keys(SHEET_SWEEP))(
    "keeps a contrast of at least 4.5:1 against the pixels behind it in every theme, with blur and without, on the sheet %s",
    async (name) => {
      const sweep = SHEET_SWEEP[name]!;
      let page: Page;
      if (sweep.open) page = await sweep.open();
      else {
        page = await harness.openPlain({ query: `still&noscene&noavatar&modal=${name}`, before: stoppedClock(), media: { reducedMotion: "reduce" } });
        await page.locator(SHOWN_SHEET).waitFor();
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
      }
      const low: (Reading & { tint: string; blur: boolean })[] = [];
      const kinds = new Set<string>();
      const read = async (state: string, within: string) => {
        for (const { variant, readings } of await readVariants(page, () => textsWithin(page, within, false, INACTIVE))) {
          for (const reading of readings) {
            const where = `${state}: ${reading.where}`;
            kinds.add(where);
            if (reading.contrast < 4.5) low.push({ ...reading, where, tint: variant.drawn.tint as string, blur: !variant.drawn.lowSpec });
          }
        }
      };
      const states = [["at rest", async () => {}] as const, ...(sweep.later ?? [])];
      for (const [state, reach] of states) {
        await reach(page);
        await page.mouse.move(0, 0);
        await read(state, SHOWN_SHEET);
      }
      // The texts a scrolled box holds out of sight: an announcement's picture caption, a long list.
      if ((await scrollToEnds(page, SHOWN_SHEET)) !== null) {
        await page.mouse.move(0, 0);
        await read("scrolled to the end", SHOWN_SHEET);
      }
      expect(low).toEqual([]);
      // Each state had texts to read.
      expect(states.map(([state]) => state).filter((state) => ![...kinds].some((where) => where.startsWith(`${state}: `)))).toEqual([]);
    },
    scaled(180_000),
  );
});
