import { GifWriter } from "omggif";
import type { Page } from "playwright-core";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { sampleCapesView } from "../src/demo/capes";
import { sampleBoot, sampleConfig } from "../src/testing/samples";
import { LANGUAGES } from "../src/texts/tables/languages";
import { makeTranslator } from "../src/texts/translate";
import { fakeBridge, screenshotter, usePageHarness } from "./harness";
import { overflowingTexts, type Overflow } from "./overflow";

const harness = usePageHarness();
const screenshot = screenshotter("wardrobe-");

/** A GIF of the given size whose frames fill it with one colour each; the second covers only its left half. */
function gifBytes(width: number, height: number, frames: number, delays: number[] = [10]): number[] {
  const buffer = new Uint8Array(width * height * frames + 4096);
  const writer = new GifWriter(buffer, width, height, { palette: [0xe0406a, 0x40a0e0, 0x60d070, 0xffffff], loop: 0 });
  for (let i = 0; i < frames; i++) {
    const w = i === 1 ? width / 2 : width;
    writer.addFrame(0, 0, w, height, new Array<number>(w * height).fill(i % 4), { delay: delays[i % delays.length], disposal: i === 1 ? 2 : 1 });
  }
  return [...buffer.subarray(0, writer.end())];
}

function pngBytes(width: number, height: number, colour: [number, number, number] = [200, 80, 120]): number[] {
  const png = new PNG({ width, height });
  for (let i = 0; i < width * height; i++) png.data.set([...colour, 255], i * 4);
  return [...PNG.sync.write(png)];
}

/** Drops one file on the window, as the desktop does. */
function drop(page: Page, name: string, type: string, bytes: number[] | { size: number }) {
  return page.evaluate(
    ([fileName, fileType, content]) => {
      const data = Array.isArray(content) ? new Uint8Array(content) : new Uint8Array((content as { size: number }).size);
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], fileName as string, { type: fileType as string }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
    },
    [name, type, bytes] as const,
  );
}

/** The natural size of a card's picture, once drawn. */
async function cardPicture(page: Page, key: string): Promise<{ width: number; height: number; opaque: boolean }> {
  const image = page.locator(`.wardrobe-panel [data-cape="${key}"] .wd-pic img`);
  await image.waitFor();
  return image.evaluate(async (element) => {
    const img = element as HTMLImageElement;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d")!;
    context.drawImage(img, 0, 0);
    const middle = context.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data;
    return { width: img.naturalWidth, height: img.naturalHeight, opaque: middle[3] === 255 };
  });
}

const tZh = makeTranslator("zh_cn");
const toastText = (page: Page) => page.locator(".toast").last().innerText();

async function openDemo(query = ""): Promise<Page> {
  const page = await harness.openPlain({ query: `still&noscene&noavatar&studio${query}`, media: { reducedMotion: "reduce" } });
  await page.locator('.wardrobe-panel[data-tab="cape"]:not([hidden])').waitFor();
  await page.locator('#capeSecCustom, [data-cape="none"]').first().waitFor();
  return page;
}

describe("the wardrobe through the demo", () => {
  it("cuts the cards' pictures, takes a dropped GIF into a slot, uploads it and deletes a cape by holding", async () => {
    const page = await openDemo();
    // A 64-wide picture gives a 10 × 16 front face, drawn crisp.
    expect(await cardPicture(page, "custom:7b0e")).toEqual({ width: 10, height: 16, opaque: true });
    expect(await page.locator('[data-cape="custom:7b0e"] .wd-pic img').getAttribute("class")).toBe("crisp");
    expect(await cardPicture(page, "animated:1")).toEqual({ width: 10, height: 16, opaque: true });

    await drop(page, "flag.gif", "image/gif", gifBytes(128, 64, 3, [0, 5, 250]));
    const draftCard = page.locator('#capeSecAnimated [data-cape="draft"]');
    await draftCard.waitFor();
    // The draft takes the place of the slot it is meant for.
    expect(await page.locator("#capeSecAnimated [data-cape]").evaluateAll((cards) => cards.map((card) => card.getAttribute("data-cape")))).toEqual([
      "draft",
      "animated:2",
      "animated:3",
    ]);
    // 128 wide: twice the scale, smoothed.
    expect(await cardPicture(page, "draft")).toEqual({ width: 20, height: 32, opaque: true });
    expect(await page.locator("#capeFacts").innerText()).toBe(tZh("cape.meta.frames", 3, "1.1") + " · " + tZh("cape.meta.usesOne", 1));
    await screenshot(page, "gif-draft");

    await page.locator("#capeSend").click();
    await page.locator(".toast").getByText(tZh("cape.uploaded", tZh("cape.slot", "1"))).waitFor();
    expect(await page.locator('#capeSecAnimated [data-cape="draft"]').count()).toBe(0);
    expect(await cardPicture(page, "animated:1")).toEqual({ width: 20, height: 32, opaque: true });

    // Holding delete on a custom cape removes it; the editor falls back to the worn cape.
    await page.locator('[data-cape="custom:91cd"]').click();
    expect(await page.locator("#capeEditor").getAttribute("data-shown")).toBe("custom:91cd");
    await page.locator("#capeDelete").hover();
    await page.locator("#capeFacts").getByText(tZh("cape.deleteHint")).waitFor();
    await page.mouse.down();
    await page.locator('[data-cape="custom:91cd"]').waitFor({ state: "detached" });
    await page.mouse.up();
    await page.locator(".toast").getByText(tZh("cape.deleted", "Night Sky")).waitFor();
    expect(await page.locator("#capeEditor").getAttribute("data-shown")).toBe("animated:1");
    expect(await page.locator("#capeSecCustom .wd-count").innerText()).toBe("1 / 5");
  });

  it("refuses pictures the page can tell are wrong, and sends nothing", async () => {
    const page = await openDemo();
    const cases: [string, string, number[] | { size: number }, string][] = [
      ["square.png", "image/png", pngBytes(64, 64), tZh("error.cape.png.ratio", "64×64")],
      ["huge.png", "image/png", pngBytes(8192, 4096), tZh("error.cape.png.size", "8192×4096")],
      ["notes.png", "image/png", [1, 2, 3, 4, 5, 6, 7, 8, 9], tZh("error.cape.png.notPng")],
      ["big.png", "image/png", { size: 2_097_153 }, tZh("error.cape.png.tooLarge")],
      ["wide.gif", "image/gif", gifBytes(600, 300, 2), tZh("error.cape.gif.size", "600×300")],
      ["long.gif", "image/gif", gifBytes(512, 256, 17), tZh("error.cape.gif.pixels", "16")],
      ["still.gif", "image/gif", gifBytes(64, 32, 1), tZh("error.cape.gif.frames", "1")],
    ];
    for (const [name, type, bytes, message] of cases) {
      await drop(page, name, type, bytes);
      await page.locator(".toast").getByText(message, { exact: true }).waitFor();
    }
    expect(await page.locator('[data-cape="draft"]').count()).toBe(0);
  });

  it.each([
    ["full", "flag.png", "image/png", pngBytes(128, 64), "error.cape.limit"],
    ["empty", "flag.gif", "image/gif", gifBytes(64, 32, 2), "error.cape.gif.noSlot"],
  ])("with the %s library refuses %s", async (variant, name, type, bytes, key) => {
    const page = await openDemo(`&capes=${variant}`);
    await drop(page, name, type, bytes);
    await page.locator(".toast").getByText(tZh(key), { exact: true }).waitFor();
    expect(await page.locator('[data-cape="draft"]').count()).toBe(0);
  });
});

// A cape picture in the service's answer: 64 × 32, a light front on a darker back.
function capePng(): string {
  const png = new PNG({ width: 64, height: 32 });
  for (let y = 0; y < 32; y++)
    for (let x = 0; x < 64; x++) png.data.set(x >= 1 && x < 11 && y >= 1 && y < 17 ? [90, 170, 240, 255] : [30, 70, 140, 255], (y * 64 + x) * 4);
  return `data:image/png;base64,${PNG.sync.write(png).toString("base64")}`;
}

// A skin picture: 64 × 64 in one colour.
const skinPng = () => `data:image/png;base64,${Buffer.from(pngBytes(64, 64, [120, 90, 60])).toString("base64")}`;

describe("the wardrobe with motion allowed", () => {
  it("plays an animated card while it is hovered and shows its first frame again after", async () => {
    // Without "still" the demo offers its update first.
    const page = await harness.openPlain({ query: "noscene&noavatar&studio", media: { reducedMotion: "no-preference" } });
    await page.locator('.sheet[data-m="update"]:not([hidden]) .sheet-x').click();
    await page.locator('.sheet[data-m="update"]').waitFor({ state: "hidden" });
    await page.locator('.wardrobe-panel[data-tab="cape"]:not([hidden])').waitFor();
    const picture = page.locator('[data-cape="animated:3"] .wd-pic img');
    await picture.waitFor();
    const first = await picture.getAttribute("src");
    expect(await picture.getAttribute("data-frame")).toBe("0");
    await page.locator('[data-cape="animated:3"]').hover();
    await page.locator('[data-cape="animated:3"] .wd-pic img:not([data-frame="0"])').waitFor();
    expect(await picture.getAttribute("src")).not.toBe(first);
    await page.mouse.move(2, 2);
    await page.locator('[data-cape="animated:3"] .wd-pic img[data-frame="0"]').waitFor();
    expect(await picture.getAttribute("src")).toBe(first);
  });
});

/** The window the wardrobe is laid out for, and the smallest one the launcher allows. */
const WINDOW_SIZES = [
  { width: 1500, height: 900 },
  { width: 1000, height: 600 },
] as const;

describe("the wardrobe in the four languages", () => {
  it.each(LANGUAGES.map((entry) => entry.code))("shows every card, button and text whole in %s, in the usual and the smallest window", async (language) => {
    // The own skin not yet kept shows the card that keeps it, beside a kept one.
    const skinState = {
      items: [{ id: "5f0c2a9e41d7b3e86a10", name: "Alex", slim: true, addedAt: Date.UTC(2026, 3, 2), image: skinPng() }],
      worn: null,
      own: skinPng(),
      ownSlim: false,
      account: "MICROSOFT",
      full: false,
    };
    const page = await harness.openWithBridge(
      {
        replies: {
          boot: sampleBoot({ config: sampleConfig({ language, welcomed: true }) }),
          capes: sampleCapesView(null),
          cape_image: capePng(),
          skin_library: skinState,
        },
      },
      { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } },
    );
    const t = makeTranslator(language);
    const found: (Overflow & { at: string })[] = [];
    const look = async (tab: "cape" | "skin", state: string) => {
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      for (const size of WINDOW_SIZES) {
        await page.setViewportSize(size);
        await page.waitForFunction((width) => document.documentElement.style.getPropertyValue("--fit") === String(width / 1500), size.width);
        for (const root of [`.wardrobe-panel[data-tab="${tab}"]`, tab === "cape" ? "#capeEditor" : "#skinEditor", ".studio-acts"])
          for (const overflow of await overflowingTexts(page, root)) found.push({ at: `${state} ${size.width}×${size.height}`, ...overflow });
      }
      await page.setViewportSize(WINDOW_SIZES[0]);
    };

    await page.locator("#wardrobeEntry").click();
    await page.locator('.wardrobe-panel[data-tab="cape"]:not([hidden])').waitFor();
    await cardPicture(page, "custom:7b0e");
    expect(await page.locator('.wardrobe-panel[data-tab="cape"] .wd-title').innerText()).toBe(t("cape.title"));
    await screenshot(page, `capes-${language}`);
    await look("cape", "capes");
    // The library's other add cards: full with a slot still to get, and only trying on.
    const full = sampleCapesView("full");
    const others = [
      ["capes full", { ...full, items: full.items.filter((item) => item.key !== "animated:3") }, ["#capeSecCustom .wd-add.closed", '[data-card="addSlot"]']],
      ["capes lapsed", sampleCapesView("lapsed"), [`#capeAdd:has-text("${t("cape.addTry")}")`]],
    ] as const;
    for (const [state, view, shows] of others) {
      await fakeBridge(page).setRule("capes", { reply: view });
      await page.locator('.wardrobe-panel[data-tab="cape"] .wd-refresh').click();
      for (const selector of shows) await page.locator(selector).waitFor();
      await look("cape", state);
    }

    await page.locator('.wardrobe-panel[data-tab="cape"] [data-wardrobe-tab="skin"]').click();
    await page.locator('.wardrobe-panel[data-tab="skin"]:not([hidden])').waitFor();
    await page.locator("#skinKeepOwn").waitFor();
    expect(await page.locator("#skinAdd").innerText()).toContain(t("skin.add"));
    await page.locator('[data-skin="5f0c2a9e41d7b3e86a10"]').click();
    await screenshot(page, `skins-${language}`);
    await look("skin", "skins");

    // A full library says so on its last card.
    await fakeBridge(page).setRule("skin_library", { reply: { ...skinState, full: true } });
    await page.locator('.wardrobe-panel[data-tab="skin"] .wd-refresh').click();
    await page.locator('.wardrobe-panel[data-tab="skin"] .wd-add.closed').waitFor();
    await look("skin", "skins full");
    expect(found).toEqual([]);
  });
});
