import type { Page } from "playwright-core";
import type { PhotoText } from "./onPhoto";

/**
 * The placeholders shown in the fields a selector finds, or inside the elements it finds, as texts `readContrast`
 * reads: the words of each empty field's placeholder, its colour (with the opacity of the field and
 * its ancestors), and the part of the field's content box that its words take, within the boxes
 * around it that clip. With `values`, a filled field's own words are read the same way, in its colour.
 */
export function placeholderTexts(page: Page, selector: string, values = false): Promise<PhotoText[]> {
  return page.evaluate(
    ([within, values]) => {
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
      const trailOf = (element: Element) => {
        const parts: string[] = [];
        for (let at: Element | null = element; at && at !== document.body; at = at.parentElement) parts.push(`${at.tagName}[${[...at.attributes].map((entry) => `${entry.name}=${entry.value}`).join(" ")}]`);
        return parts.join(" < ");
      };
      const found: PhotoText[] = [];
      // Fields of words; a range, a switch or a colour shows none.
      const FIELDS = values
        ? "textarea, input:is([type=text], [type=search], [type=number], [type=password], [type=email], [type=url], [type=tel], :not([type]))"
        : "input[placeholder], textarea[placeholder]";
      for (const root of document.querySelectorAll(within as string)) {
        for (const field of [...(root.matches(FIELDS) ? [root] : []), ...root.querySelectorAll(FIELDS)] as (HTMLInputElement | HTMLTextAreaElement)[]) {
          const words = field.value !== "" ? (values ? field.value : "") : field.placeholder;
          if (words === "" || !field.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
          const style = getComputedStyle(field);
          // Words the focused field has selected are drawn in the selection's colours.
          const selected = document.activeElement === field && field.selectionStart !== field.selectionEnd;
          const drawn = field.value === "" ? getComputedStyle(field, "::placeholder") : selected ? getComputedStyle(field, "::selection") : style;
          let opacity = field.value !== "" ? 1 : Number(drawn.opacity);
          let clip = new DOMRect(0, 0, innerWidth, innerHeight);
          for (let at: Element | null = field; at; at = at.parentElement) {
            const around = getComputedStyle(at);
            opacity *= Number(around.opacity);
            if (at !== field && (around.overflowX !== "visible" || around.overflowY !== "visible")) {
              const inner = at.getBoundingClientRect();
              const left = Math.max(clip.left, inner.left);
              const top = Math.max(clip.top, inner.top);
              clip = new DOMRect(left, top, Math.max(0, Math.min(clip.right, inner.right) - left), Math.max(0, Math.min(clip.bottom, inner.bottom) - top));
            }
          }
          const [r, g, b, a] = rgba(drawn.color);
          measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const box = field.getBoundingClientRect();
          const px = (value: string) => Number.parseFloat(value) || 0;
          const left = box.left + px(style.borderLeftWidth) + px(style.paddingLeft);
          const right = box.right - px(style.borderRightWidth) - px(style.paddingRight);
          const lineHeight = px(style.fontSize) * 1.2;
          // A field of one line centres its words; a text box starts them at its top.
          let top = field instanceof HTMLTextAreaElement ? box.top + px(style.borderTopWidth) + px(style.paddingTop) : box.top + (box.height - lineHeight) / 2;
          const longest = Math.max(...words.split("\n").map((line) => measure.measureText(line).width));
          let height = lineHeight;
          if (selected && !(field instanceof HTMLTextAreaElement)) {
            // The selection's plate is as tall as the font, not the line: only its glyphs' own height is read.
            const metrics = measure.measureText(words);
            const contentTop = box.top + px(style.borderTopWidth) + px(style.paddingTop);
            const contentHeight = box.bottom - px(style.borderBottomWidth) - px(style.paddingBottom) - contentTop;
            const baseline = contentTop + (contentHeight - metrics.fontBoundingBoxAscent - metrics.fontBoundingBoxDescent) / 2 + metrics.fontBoundingBoxAscent;
            top = baseline - metrics.actualBoundingBoxAscent;
            height = metrics.actualBoundingBoxAscent + metrics.actualBoundingBoxDescent;
          }
          const width = Math.min(longest, right - left);
          const x = Math.max(left, clip.left);
          const y = Math.max(top, clip.top);
          const shown = { x, y, width: Math.min(left + width, clip.right) - x, height: Math.min(top + height, clip.bottom) - y };
          if (shown.width < 1 || shown.height < 1) continue;
          found.push({
            text: words,
            where: `${name(field)}${field.value === "" ? "::placeholder" : selected ? "::selection" : ""}`,
            colour: [r, g, b, a * opacity],
            rects: [shown],
            trail: `${trailOf(field)} ${field.selectionStart}-${field.selectionEnd}`,
          });
        }
      }
      return found;
    },
    [selector, values] as const,
  );
}
