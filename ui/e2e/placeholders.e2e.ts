import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { THEMES } from "../src/themes/themes";
import { stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";
import { readContrast, type Reading } from "./onPhoto";
import { placeholderTexts } from "./placeholders";
import { drawThemed } from "./stateContrast";

const harness = usePageHarness();

/** The light themes: with blur their glass lets the picture through as well. */
const LIGHT = ["light", "ocean", "sakura"];

/** A place with fields, how to reach it in the demo, and its fields. */
interface Place {
  name: string;
  /** The page, gone to through the sidebar. */
  page: string;
  /** More of the demo's switches. */
  switches?: string;
  /** Controls pressed in turn once there. */
  press?: string[];
  /** The chooser that the last control opened, answered with a picture; the field it fills is then emptied. */
  chosen?: string;
  fields: string[];
  /** A sheet stands on its own ground, with blur as without it, in every theme. */
  sheet?: boolean;
}

/** A picture of the size a cape's is. */
function capePng(): Buffer {
  const png = new PNG({ width: 64, height: 32 });
  for (let i = 0; i < 64 * 32; i++) png.data.set([200, 80, 120, 255], i * 4);
  return PNG.sync.write(png);
}

// Every other field's words are read where the walk of the demo meets them (sweep.ts). The walk
// answers no file's chooser, and takes the demo as it is, with its account linked.
const PLACES: Place[] = [
  { name: "a new cape's name in the wardrobe", page: "home", press: ["#wardrobeEntry", "#capeAdd"], chosen: "#capePickPng", fields: ["#capeName"] },
  {
    name: "the link sheet's code",
    page: "zorv",
    switches: "zorv=unlinked",
    press: ["#zorvBind", '.sheet[data-m="bind"] .seg-o:nth-of-type(2)'],
    fields: ["#bindCode"],
    sheet: true,
  },
];

describe("placeholders", () => {
  // Every theme without blur, and with blur where the ground allows small words at all: on a sheet,
  // and on the light themes' glass. (With blur the dark themes' glass lets a bright sky through too
  // far for any small text on it, which is the glass's matter.)
  it.each(PLACES)(
    "read at 4.5:1 or better in $name",
    async (place) => {
      const query = ["still&noscene&noavatar", ...(place.switches ? [place.switches] : [])].join("&");
      const page = await harness.openPlain({ query, before: stoppedClock(), media: { reducedMotion: "reduce" } });
      await page.clock.runFor(1_000);
      await page.locator(`.item[data-go="${place.page}"]`).click();
      await page.clock.runFor(1_000);
      await page.locator(`.view[data-v="${place.page}"]:not([hidden])`).waitFor();
      for (const control of place.press ?? []) {
        await page.locator(control).click();
        await page.clock.runFor(1_000);
      }
      if (place.chosen) {
        await page.setInputFiles(place.chosen, { name: "flag.png", mimeType: "image/png", buffer: capePng() });
        await page.clock.runFor(1_000);
        for (const field of place.fields) await page.locator(field).fill("");
      }
      await page.mouse.move(0, 0);
      await page.evaluate(() => document.fonts.ready.then(() => undefined));

      const low: (Reading & { tint: string; blur: boolean })[] = [];
      const read = new Set<string>();
      for (const field of place.fields) {
        await page.locator(field).first().waitFor();
        await page.locator(field).first().scrollIntoViewIfNeeded();
        for (const tint of THEMES) {
          for (const blur of place.sheet || LIGHT.includes(tint) ? [false, true] : [false]) {
            await drawThemed(page, tint, blur);
            for (const reading of await readContrast(page, await placeholderTexts(page, field))) {
              read.add(field);
              if (reading.contrast < 4.5) low.push({ ...reading, tint, blur });
            }
          }
        }
      }
      expect([...read]).toEqual(place.fields);
      expect(low).toEqual([]);
    },
    scaled(90_000),
  );
});
