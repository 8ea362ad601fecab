import type { CDPSession, Page } from "playwright-core";
import { PNG } from "pngjs";
import { contrast, type Rgb } from "../src/themes/colour";

/** A text of the shown page and how it is drawn. */
export interface PhotoText {
  text: string;
  /** The text's element and its parent, as tag.class. */
  where: string;
  /** Its colour with the opacity of its element and ancestors folded in: r, g, b (0..255), a (0..1). */
  colour: [number, number, number, number];
  /** The parts of its line boxes that are visible, in CSS pixels of the viewport. */
  rects: { x: number; y: number; width: number; height: number }[];
  /**
   * Its element and every element around it with all their attributes: what draws the ground it
   * stands on, so that a text met again with the same trail and rects is known to read the same.
   */
  trail?: string;
}

export interface Reading {
  text: string;
  where: string;
  /** The lowest contrast ratio of the text against any pixel drawn behind it. */
  contrast: number;
  /** That pixel. */
  behind: [number, number, number];
  /**
   * How far the ground behind the text is from even: the contrast ratio between its lightest and
   * darkest pixels (1 for a flat ground). What lies under a sheet shows through as such a spread.
   */
  spread: number;
}

/**
 * Finds the texts that stand on the photo in the shown page: no element between them and #app
 * paints a surface of its own (a backdrop filter, a picture or gradient, or a colour of at least
 * half opacity). Their own decorations (a plate drawn by a pseudo-element) still count as theirs.
 */
export function photoTexts(page: Page): Promise<PhotoText[]> {
  return collectTexts(page, { within: null, onPhoto: true, ownColours: false, skip: null });
}

/**
 * Every visible text inside the elements a selector finds, whatever it stands on: for texts on
 * or beside pictures the player supplies. Runs coloured by the player's own files (an inline
 * colour, as a pack's description codes) are left out unless `ownColours` keeps them, and so are
 * texts inside an element that `skip` finds.
 */
export function textsWithin(page: Page, selector: string, ownColours = false, skip: string | null = null): Promise<PhotoText[]> {
  return collectTexts(page, { within: selector, onPhoto: false, ownColours, skip });
}

/**
 * Every text the window shows now, wherever it stands, in the colours it is drawn in (a player's
 * own colour codes too), but for those inside an inert part of the page (what lies under an open
 * sheet) and inside an element that `skip` finds.
 */
export function shownTexts(page: Page, skip: string | null = null): Promise<PhotoText[]> {
  return collectTexts(page, { within: "body", onPhoto: false, ownColours: true, skip: skip === null ? "[inert]" : `[inert], ${skip}` });
}

interface Collect {
  /** The elements whose texts are read; null for the shown page's. */
  within: string | null;
  /** Only the texts that no surface of the page's separates from the photo. */
  onPhoto: boolean;
  ownColours: boolean;
  skip: string | null;
}

function collectTexts(page: Page, options: Collect): Promise<PhotoText[]> {
  return page.evaluate(({ within, onPhoto, ownColours, skip }) => {
    const app = document.getElementById("app");
    const view = document.querySelector<HTMLElement>("#app > .view:not([hidden])");
    if (!app || (!view && within === null)) throw new Error("no page is shown");
    const rgba = (value: string): [number, number, number, number] => {
      const match = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(value);
      if (!match) throw new Error(`unexpected colour ${value}`);
      return [Number(match[1]), Number(match[2]), Number(match[3]), match[4] === undefined ? 1 : Number(match[4])];
    };
    const paintsSurface = (element: Element) => {
      const style = getComputedStyle(element);
      return style.backdropFilter !== "none" || style.backgroundImage !== "none" || rgba(style.backgroundColor)[3] >= 0.5;
    };
    const clips = (element: Element) => {
      const style = getComputedStyle(element);
      return style.overflowX !== "visible" || style.overflowY !== "visible";
    };
    const inksOf = (element: Element) => {
      const style = getComputedStyle(element);
      const own = rgba(style.color);
      if (own[3] > 0 || (style.backgroundClip !== "text" && style.webkitBackgroundClip !== "text")) return [own];
      const stops = style.backgroundImage.match(/rgba?\([^)]*\)/g) ?? [];
      return [...new Set(stops)].map(rgba);
    };
    const name = (at: Element) => `${at.tagName.toLowerCase()}${[...at.classList].map((entry) => `.${entry}`).join("")}`;
    const trailOf = (element: Element) => {
      const parts: string[] = [];
      for (let at: Element | null = element; at && at !== document.body; at = at.parentElement) parts.push(`${at.tagName}[${[...at.attributes].map((entry) => `${entry.name}=${entry.value}`).join(" ")}]`);
      return parts.join(" < ");
    };
    const roots: Element[] = within === null ? [view as HTMLElement] : [...document.querySelectorAll(within)];
    const found: PhotoText[] = [];
    for (const root of roots) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent?.trim() ?? "";
        const element = node.parentElement;
        if (!text || !element || !element.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
        if (skip !== null && element.closest(skip)) continue;
        // Icons are pictures, not texts, even where they come from a font.
        if (within !== null && element.classList.contains("ic")) continue;
        const box = element.getBoundingClientRect();
        // Texts only for assistive technology are clipped to a pixel.
        if (box.width <= 2 || box.height <= 2) continue;
        let opacity = 1;
        let keep = true;
        // What the text may show in: the page, or the elements around it that clip (a scrolled list).
        let clip = root === document.body ? new DOMRect(0, 0, innerWidth, innerHeight) : (within === null ? (view as HTMLElement) : root).getBoundingClientRect();
        for (let at: Element | null = element; at && at !== app; at = at.parentElement) {
          if (onPhoto ? paintsSurface(at) : !ownColours && (at as HTMLElement).style?.color) {
            keep = false;
            break;
          }
          opacity *= Number(getComputedStyle(at).opacity);
          if (!onPhoto && clips(at)) {
            const inner = at.getBoundingClientRect();
            const left = Math.max(clip.left, inner.left);
            const top = Math.max(clip.top, inner.top);
            clip = new DOMRect(left, top, Math.min(clip.right, inner.right) - left, Math.min(clip.bottom, inner.bottom) - top);
          }
        }
        if (!keep) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const rects = [...range.getClientRects()].flatMap((rect) => {
          const left = Math.max(rect.left, clip.left, 0);
          const top = Math.max(rect.top, clip.top, 0);
          const right = Math.min(rect.right, clip.right, innerWidth);
          const bottom = Math.min(rect.bottom, clip.bottom, innerHeight);
          return right - left >= 1 && bottom - top >= 1 ? [{ x: left, y: top, width: right - left, height: bottom - top }] : [];
        });
        if (rects.length === 0) continue;
        const where = element.parentElement ? `${name(element.parentElement)} > ${name(element)}` : name(element);
        // A text filled with its background's gradient is drawn in each of the gradient's colours.
        const inks = [...inksOf(element)];
        const trail = trailOf(element);
        for (const [r, g, b, a] of inks) found.push({ text, where: inks.length > 1 ? `${where} in rgb(${r}, ${g}, ${b})` : where, colour: [r, g, b, a * opacity], rects, trail });
      }
    }
    return found;
  }, options);
}

const HIDE_TEXT_ID = "zorv-test-hide-text";

/** A part of the viewport, in CSS pixels. */
interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

const protocols = new WeakMap<Page, Promise<CDPSession>>();

/** The page's own DevTools session, opened once. */
function protocolOf(page: Page): Promise<CDPSession> {
  let session = protocols.get(page);
  if (session === undefined) {
    session = page.context().newCDPSession(page);
    protocols.set(page, session);
  }
  return session;
}

/**
 * Makes every text, glyph, caret and text shadow transparent, so that a shot shows what they stand
 * on. Animations that end are shown at their end and endless ones at their start, as Playwright's
 * own shot does. `showTexts` undoes it.
 */
export async function hideTexts(page: Page): Promise<void> {
  await page.evaluate((id) => {
    // A text filled with its background keeps drawing it where its glyphs are.
    for (const element of document.querySelectorAll("body *")) {
      const style = getComputedStyle(element);
      if (style.backgroundClip === "text" || style.webkitBackgroundClip === "text") element.setAttribute(id, "");
    }
    const style = document.createElement("style");
    style.id = id;
    style.textContent = `body *, body *::before, body *::after, body *::placeholder, body *::selection {
      color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important;
      caret-color: transparent !important; }
      [${id}] { background: none !important; }`;
    document.head.append(style);
    const held: Animation[] = [];
    for (const animation of document.getAnimations()) {
      if (animation.effect === null || animation.playbackRate === 0) continue;
      if (Number.isFinite(animation.effect.getComputedTiming().endTime)) animation.finish();
      else {
        animation.cancel();
        held.push(animation);
      }
    }
    (window as unknown as { [key: string]: Animation[] })[id] = held;
  }, HIDE_TEXT_ID);
}

/** Draws the texts again that `hideTexts` made transparent, and plays the endless animations on. */
export async function showTexts(page: Page): Promise<void> {
  await page.evaluate((id) => {
    document.getElementById(id)?.remove();
    for (const element of document.querySelectorAll(`[${id}]`)) element.removeAttribute(id);
    const held = (window as unknown as { [key: string]: Animation[] | undefined })[id] ?? [];
    delete (window as unknown as { [key: string]: unknown })[id];
    for (const animation of held) animation.play();
  }, HIDE_TEXT_ID);
}

/**
 * The page shot as drawn now, only the given area of it when one is given. The shot comes from the
 * browser's protocol with its quick PNG encoding: the same pixels as Playwright's, sooner.
 */
export async function shoot(page: Page, clip?: Area): Promise<Buffer> {
  const scroll = clip ? await page.evaluate(() => ({ x: scrollX, y: scrollY })) : { x: 0, y: 0 };
  const protocol = await protocolOf(page);
  const { data } = await protocol.send("Page.captureScreenshot", {
    format: "png",
    optimizeForSpeed: true,
    ...(clip ? { clip: { x: clip.x + scroll.x, y: clip.y + scroll.y, width: clip.width, height: clip.height, scale: 1 } } : {}),
  });
  return Buffer.from(data, "base64");
}

/** The page shot with its texts made transparent: what shows is what they stand on. */
async function shootWithoutTexts(page: Page, clip?: Area): Promise<Buffer> {
  await hideTexts(page);
  try {
    return await shoot(page, clip);
  } finally {
    await showTexts(page);
  }
}

/** The whole CSS pixels around every rect of the texts: a shot of no more than that is read much sooner. */
function around(texts: PhotoText[]): Area {
  const rects = texts.flatMap((text) => text.rects);
  const left = Math.floor(Math.min(...rects.map((rect) => rect.x)));
  const top = Math.floor(Math.min(...rects.map((rect) => rect.y)));
  const right = Math.ceil(Math.max(...rects.map((rect) => rect.x + rect.width)));
  const bottom = Math.ceil(Math.max(...rects.map((rect) => rect.y + rect.height)));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * Reads, for each text, the lowest contrast against the pixels drawn behind it: the page is shot
 * with every text and text shadow made transparent, so what shows is what the text stands on.
 * Texts already hidden by `hideTexts` (to read many themes in a row) are shot as they are.
 */
export async function readContrast(page: Page, texts: PhotoText[], hidden = false): Promise<Reading[]> {
  if (texts.length === 0) return [];
  const area = around(texts);
  const shot = PNG.sync.read(await (hidden ? shoot(page, area) : shootWithoutTexts(page, area)));
  const scale = shot.width / area.width;
  const pixels = shot.data;
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (r: number, g: number, b: number) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  // The pixels' own luminance, looked up by channel rather than computed for each.
  const channels = Array.from({ length: 256 }, (_, channel) => linear(channel));
  const groundOf = (r: number, g: number, b: number) => 0.2126 * (channels[r] as number) + 0.7152 * (channels[g] as number) + 0.0722 * (channels[b] as number);
  return texts.map(({ text, where, colour, rects }) => {
    const [tr, tg, tb, ta] = colour;
    let worst = Infinity;
    let behind: [number, number, number] = [0, 0, 0];
    let lightest = 0;
    let darkest = 1;
    for (const rect of rects) {
      // Only pixels wholly inside the text's box.
      const x0 = Math.ceil((rect.x - area.x) * scale);
      const y0 = Math.ceil((rect.y - area.y) * scale);
      const x1 = Math.min(shot.width, Math.floor((rect.x - area.x + rect.width) * scale));
      const y1 = Math.min(shot.height, Math.floor((rect.y - area.y + rect.height) * scale));
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const i = (y * shot.width + x) * 4;
          const r = pixels[i] as number;
          const g = pixels[i + 1] as number;
          const b = pixels[i + 2] as number;
          // A translucent text colour is drawn over the pixel it stands on.
          const ink = ta === 1 ? luminance(tr, tg, tb) : luminance(tr * ta + r * (1 - ta), tg * ta + g * (1 - ta), tb * ta + b * (1 - ta));
          const ground = groundOf(r, g, b);
          lightest = Math.max(lightest, ground);
          darkest = Math.min(darkest, ground);
          const contrast = (Math.max(ink, ground) + 0.05) / (Math.min(ink, ground) + 0.05);
          if (contrast < worst) {
            worst = contrast;
            behind = [r, g, b];
          }
        }
      }
    }
    const spread = (lightest + 0.05) / (Math.min(darkest, lightest) + 0.05);
    return { text, where, contrast: Math.round(worst * 100) / 100, behind, spread: Math.round(spread * 100) / 100 };
  });
}

/** How far a button stands out from the sheet it is on. */
export interface EdgeReading {
  /** The button, as tag.class. */
  where: string;
  /** The highest contrast of its rim or fill against the sheet's ground. */
  contrast: number;
}

/**
 * Reads, for each button shown in a sheet, how far its edge stands out: along the button's middle
 * row, over its first 4 px from the left, the highest contrast of a pixel it draws there (rim or
 * fill; labels and glyphs are hidden) against the sheet's own ground in its left padding on that row.
 */
export async function readEdges(page: Page, sheet: string): Promise<EdgeReading[]> {
  const { width, buttons } = await page.evaluate((selector) => {
    const frame = document.querySelector(selector);
    if (!frame) throw new Error(`no ${selector} on the page`);
    const padding = frame.getBoundingClientRect().left + 8;
    const shown = [...frame.querySelectorAll("button")].filter((button) => button.checkVisibility({ visibilityProperty: true, opacityProperty: true }));
    return {
      width: innerWidth,
      buttons: shown.map((button) => {
        const box = button.getBoundingClientRect();
        const where = `button${[...button.classList].map((entry) => `.${entry}`).join("")}`;
        return { where, ground: padding, left: box.left, middle: box.top + box.height / 2 };
      }),
    };
  }, sheet);
  const shot = PNG.sync.read(await shootWithoutTexts(page));
  const scale = shot.width / width;
  const pixel = (x: number, y: number): Rgb => {
    const at = (y * shot.width + x) * 4;
    return [(shot.data[at] as number) / 255, (shot.data[at + 1] as number) / 255, (shot.data[at + 2] as number) / 255];
  };
  return buttons.map(({ where, ground, left, middle }) => {
    const y = Math.round(middle * scale);
    const behind = pixel(Math.round(ground * scale), y);
    let best = 1;
    for (let x = Math.floor(left * scale); x < Math.ceil((left + 4) * scale); x++) best = Math.max(best, contrast(pixel(x, y), behind));
    return { where, contrast: Math.round(best * 100) / 100 };
  });
}
