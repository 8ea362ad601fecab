import type { Page } from "playwright-core";
import { THEMES } from "../src/themes/themes";
import { type PhotoText, readContrast, shownTexts } from "./onPhoto";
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
 * Colours pass over to a theme's in transitions; while the state is read they take their end at once.
 * Animations the state runs are left as they are (the shot fast-forwards those that end).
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
    },
    [CALM_ID, on] as const,
  );
}

/** What makes a text read as it did before: its words, colour, place and the elements around it. */
const textKey = (text: PhotoText) => `${text.text}|${text.colour.join(",")}|${text.rects.map((rect) => `${Math.round(rect.x)},${Math.round(rect.y)},${Math.round(rect.width)},${Math.round(rect.height)}`).join(";")}|${text.trail ?? text.where}`;

/**
 * The texts of the state shown now that read below 4.5:1 in some theme, with blur or without; the
 * theme and blur are left as found. Texts whose keys `read` holds were read before, drawn the same
 * way, and are not read again; the keys of those read now are added to it.
 */
export async function faintTexts(page: Page, read?: Set<string>): Promise<string[]> {
  const found = await drawnNow(page);
  const faint: string[] = [];
  const fresh: string[] = [];
  await calm(page, true);
  try {
    for (const tint of THEMES) {
      for (const blur of [true, false]) {
        const variant = { tint, lowSpec: !blur, softGl: false };
        await drawVariant(page, variant);
        // The colours are the theme's; where the texts stand is the state's.
        const drawnAs = `${tint}${blur ? "+blur" : ""}`;
        const texts = [...(await shownTexts(page, INACTIVE)), ...(await placeholderTexts(page, FIELDS, true))].filter((text) => read === undefined || !read.has(`${drawnAs}|${textKey(text)}`));
        if (texts.length === 0) continue;
        fresh.push(...texts.map((text) => `${drawnAs}|${textKey(text)}`));
        const readings = await readContrast(page, texts);

        const still = await drawnNow(page);
        // The page writes the theme again on a change of its state: the state moved on while it was read.
        if (still.tint !== tint || still.lowSpec === blur || still.softGl) throw new Error(`the page redrew itself as ${JSON.stringify(still)} while read as ${tint}${blur ? "+blur" : ""}`);
        for (const reading of readings) {
          if (reading.contrast < LEAST) faint.push(`${tint}${blur ? "+blur" : ""}: ${reading.where} '${reading.text}' ${reading.contrast.toFixed(2)}:1 against rgb(${reading.behind.join(", ")})`);
        }
      }
    }
  } finally {
    await drawVariant(page, found);
    await calm(page, false);
  }
  for (const key of fresh) read?.add(key);
  return faint;
}
