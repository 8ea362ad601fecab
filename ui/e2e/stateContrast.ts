import type { Page } from "playwright-core";
import { THEMES } from "../src/themes/themes";
import { hideTexts, type PhotoText, type Reading, readContrast, showTexts, shownTexts } from "./onPhoto";
import { placeholderTexts } from "./placeholders";

/** The ratio every text must reach against what is drawn behind it. */
const LEAST = 4.5;

/**
 * A control that cannot be used now: its words need not reach the ratio. A button marked "off"
 * refuses presses as a disabled one does.
 */
const INACTIVE = ':disabled, [aria-disabled="true"], .b.off';

/** The fields whose words (a placeholder, or what is written in them) are read. */
const FIELDS = `:is(input, textarea):enabled:not([inert], [inert] *, ${INACTIVE.replace(":disabled, ", "")})`;

const CALM_ID = "zorv-test-calm";

export interface Drawn {
  tint: string | undefined;
  lowSpec: boolean;
  softGl: boolean;
}

/**
 * Draws the page in a theme, with the glass blur or without, as the page does itself: the style
 * sheet draws both from the document element alone (data-tint; data-lowspec, or data-softgl where
 * GL is software, turn the blur off). Null for `tint` takes the attribute away.
 */
export function drawVariant(page: Page, drawn: Drawn): Promise<void> {
  return page.evaluate(({ tint, lowSpec, softGl }) => {
    const root = document.documentElement;
    if (tint === undefined) delete root.dataset.tint;
    else root.dataset.tint = tint;
    root.toggleAttribute("data-lowspec", lowSpec);
    root.toggleAttribute("data-softgl", softGl);
  }, drawn);
}

/**
 * Draws a page on a stopped clock in a theme, with the glass blur or without, and runs the clock on
 * until its colours have passed over to the theme's: they are read where they end.
 */
export async function drawThemed(page: Page, tint: string, blur: boolean): Promise<void> {
  await drawVariant(page, { tint, lowSpec: !blur, softGl: false });
  await page.clock.runFor(1_000);
  await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => undefined))));
}

export const drawnNow = (page: Page): Promise<Drawn> =>
  page.evaluate(() => {
    const root = document.documentElement;
    return { tint: root.dataset.tint, lowSpec: root.hasAttribute("data-lowspec"), softGl: root.hasAttribute("data-softgl") };
  });

/**
 * Colours pass over to a theme's in transitions, and an entrance moves texts with their plates:
 * while the state is read, transitions take their end at once and animations that end are at their
 * end. Endless ones are left as they are (the shot holds them at their start).
 */
function calm(page: Page, on: boolean): Promise<void> {
  return page.evaluate(
    ([id, on]) => {
      document.getElementById(id as string)?.remove();
      if (!on) return;
      const style = document.createElement("style");
      style.id = id as string;
      style.textContent = "*, *::before, *::after, *::placeholder { transition: none !important; }";
      document.head.append(style);
      for (const animation of document.getAnimations()) {
        if (animation.playState === "running" && Number.isFinite(animation.effect?.getComputedTiming().endTime)) animation.finish();
      }
    },
    [CALM_ID, on] as const,
  );
}

/** A theme with the glass blur or without, as the reads name it. */
export interface Variant {
  drawn: Drawn;
  /** "dark+blur", "light", ... */
  as: string;
}

/** The seven themes, each with blur and without. */
const VARIANTS: Variant[] = THEMES.flatMap((tint) =>
  [true, false].map((blur) => ({ drawn: { tint, lowSpec: !blur, softGl: false }, as: `${tint}${blur ? "+blur" : ""}` })),
);

/**
 * Reads texts in every theme, with blur and without, and leaves the theme and blur as found. `find`
 * gives each variant's texts, with the page drawn in it; then the texts are hidden once and each
 * variant that has some is shot in turn: every change of the page is a frame drawn, and the
 * renderer's frames are what a read costs.
 */
export async function readVariants(page: Page, find: (variant: Variant) => Promise<PhotoText[]>): Promise<{ variant: Variant; readings: Reading[] }[]> {
  const found = await drawnNow(page);
  const read: { variant: Variant; readings: Reading[] }[] = [];
  await calm(page, true);
  try {
    const texts: { variant: Variant; texts: PhotoText[] }[] = [];
    for (const variant of VARIANTS) {
      await drawVariant(page, variant.drawn);
      texts.push({ variant, texts: await find(variant) });
    }
    if (texts.every((entry) => entry.texts.length === 0)) return [];
    await hideTexts(page);
    try {
      for (const { variant, texts: shown } of texts) {
        if (shown.length === 0) continue;
        await drawVariant(page, variant.drawn);
        const readings = await readContrast(page, shown, true);
        const still = await drawnNow(page);
        // The page writes the theme again on a change of its state: the state moved on while it was read.
        if (still.tint !== variant.drawn.tint || still.lowSpec !== variant.drawn.lowSpec || still.softGl) {
          throw new Error(`the page redrew itself as ${JSON.stringify(still)} while read as ${variant.as}`);
        }
        read.push({ variant, readings });
      }
    } finally {
      await showTexts(page);
    }
  } finally {
    await drawVariant(page, found);
    await calm(page, false);
  }
  return read;
}

/** What makes a text read as it did before: its words, colour, place and the elements around it. */
const textKey = (text: PhotoText) => `${text.text}|${text.colour.join(",")}|${text.rects.map((rect) => `${Math.round(rect.x)},${Math.round(rect.y)},${Math.round(rect.width)},${Math.round(rect.height)}`).join(";")}|${text.trail ?? text.where}`;

/**
 * The texts of the state shown now that read below 4.5:1 in some theme, with blur or without; the
 * theme and blur are left as found. Texts whose keys `read` holds were read before, drawn the same
 * way, and are not read again; the keys of those read now are added to it.
 */
export async function faintTexts(page: Page, read?: Set<string>): Promise<string[]> {
  const fresh: string[] = [];
  const readings = await readVariants(page, async ({ as }) => {
    // The colours are the theme's; where the texts stand is the state's.
    const texts = [...(await shownTexts(page, INACTIVE)), ...(await placeholderTexts(page, FIELDS, true))].filter((text) => read === undefined || !read.has(`${as}|${textKey(text)}`));
    fresh.push(...texts.map((text) => `${as}|${textKey(text)}`));
    return texts;
  });
  for (const key of fresh) read?.add(key);
  return readings.flatMap(({ variant, readings: each }) =>
    each.filter((reading) => reading.contrast < LEAST).map((reading) => `${variant.as}: ${reading.where} '${reading.text}' ${reading.contrast.toFixed(2)}:1 against rgb(${reading.behind.join(", ")})`),
  );
}

/**
 * Scrolls every box inside the elements a selector finds that holds more than it shows to its end,
 * so that what it holds out of sight shows. Null when there is none; else what scrolls them back.
 */
export async function scrollToEnds(page: Page, within: string): Promise<(() => Promise<void>) | null> {
  const boxes = await page.evaluateHandle((selector) => {
    const found = [...document.querySelectorAll<HTMLElement>(`${selector}, ${selector} *`)].filter(
      (box) => /auto|scroll/.test(getComputedStyle(box).overflowY) && box.scrollHeight > box.clientHeight,
    );
    const was = found.map((box) => [box, box.scrollTop] as const);
    for (const box of found) box.scrollTop = box.scrollHeight;
    return was;
  }, within);
  if (await boxes.evaluate((was) => was.length === 0)) {
    await boxes.dispose();
    return null;
  }
  return async () => {
    await boxes.evaluate((was) => {
      for (const [box, top] of was) box.scrollTop = top;
    });
    await boxes.dispose();
  };
}
