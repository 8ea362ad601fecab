import type { Page } from "playwright-core";
import type { PhotoText } from "./onPhoto";

/**
 * The placeholders shown in the fields a selector finds, or inside the elements it finds, as texts `readContrast`
 * reads: the words of each empty field's placeholder, its colour (with the opacity of the field and
 * its ancestors), and the part of the field's content box that its words take.
 */
export function placeholderTexts(page: Page, selector: string): Promise<PhotoText[]> {
  return page.evaluate((within) => {
    // A mixed colour is given in the colour() form, its channels from 0 to 1.
    const rgba = (value: string): [number, number, number, number] => {
      const match = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(value);
      const mixed = /^color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)(?: \/ ([\d.]+))?\)$/.exec(value);
      if (match) return [Number(match[1]), Number(match[2]), Number(match[3]), match[4] === undefined ? 1 : Number(match[4])];
      if (mixed) return [Number(mixed[1]) * 255, Number(mixed[2]) * 255, Number(mixed[3]) * 255, mixed[4] === undefined ? 1 : Number(mixed[4])];
      throw new Error(`unexpected colour ${value}`);
    };
    const measure = document.createElement("canvas").getContext("2d") as CanvasRenderingContext2D;
    const name = (at: Element) => `${at.tagName.toLowerCase()}${at.id ? `#${at.id}` : ""}${[...at.classList].map((entry) => `.${entry}`).join("")}`;
    const found: PhotoText[] = [];
    const FIELDS = "input[placeholder], textarea[placeholder]";
    for (const root of document.querySelectorAll(within)) {
      for (const field of [...(root.matches(FIELDS) ? [root] : []), ...root.querySelectorAll(FIELDS)] as (HTMLInputElement | HTMLTextAreaElement)[]) {
        if (field.value !== "" || field.placeholder === "" || !field.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
        const style = getComputedStyle(field);
        const placeholder = getComputedStyle(field, "::placeholder");
        let opacity = Number(placeholder.opacity);
        for (let at: Element | null = field; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
        const [r, g, b, a] = rgba(placeholder.color);
        measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const box = field.getBoundingClientRect();
        const px = (value: string) => Number.parseFloat(value) || 0;
        const left = box.left + px(style.borderLeftWidth) + px(style.paddingLeft);
        const right = box.right - px(style.borderRightWidth) - px(style.paddingRight);
        const lineHeight = px(style.fontSize) * 1.2;
        // A field of one line centres its words; a text box starts them at its top.
        const top = field instanceof HTMLTextAreaElement ? box.top + px(style.borderTopWidth) + px(style.paddingTop) : box.top + (box.height - lineHeight) / 2;
        const width = Math.min(measure.measureText(field.placeholder).width, right - left);
        if (width < 1) continue;
        found.push({
          text: field.placeholder,
          where: `${name(field)}::placeholder`,
          colour: [r, g, b, a * opacity],
          rects: [{ x: left, y: top, width, height: lineHeight }],
        });
      }
    }
    return found;
  }, selector);
}
