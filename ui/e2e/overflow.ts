import type { Page } from "playwright-core";

export interface Overflow {
  text: string;
  where: string;
  /** The box that cuts it off: the root or an element that clips its content. */
  cutBy: string;
}

/**
 * Every text inside the root whose line boxes reach outside the root or outside an element
 * between them that clips its overflow (an ellipsis cuts a text the same way). A box that scrolls
 * up and down cuts nothing that way, nor do the boxes around it: the text is reached by scrolling.
 */
export function overflowingTexts(page: Page, rootSelector: string): Promise<Overflow[]> {
  return page.evaluate((selector) => {
    const root = document.querySelector<HTMLElement>(selector);
    if (!root) throw new Error(`no ${selector}`);
    const name = (element: Element) => `${element.tagName.toLowerCase()}${[...element.classList].map((entry) => `.${entry}`).join("")}`;
    const scrolls = (value: string) => value === "auto" || value === "scroll";
    const found: Overflow[] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim() ?? "";
      const element = node.parentElement;
      if (!text || !element || !element.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((rect) => rect.width > 0 && rect.height > 0);
      // Texts only for assistive technology are clipped to a pixel.
      if (rects.length === 0 || element.getBoundingClientRect().width <= 2) continue;
      let scrolled = false;
      for (let at: Element | null = element; at && root.contains(at); at = at.parentElement) {
        const style = getComputedStyle(at);
        const acrossCut = at === root || style.overflowX !== "visible";
        const downCut = !scrolled && (at === root || style.overflowY !== "visible") && !scrolls(style.overflowY);
        scrolled ||= scrolls(style.overflowY);
        if (!acrossCut && !downCut) continue;
        const box = at.getBoundingClientRect();
        // A line's content area may stand a pixel or so beyond its line box without any of its
        // glyphs being cut; a cut line or a cut word reaches much further.
        const inside = (rect: DOMRect) =>
          (!acrossCut || (rect.left >= box.left - 0.5 && rect.right <= box.right + 0.5)) &&
          (!downCut || (rect.top >= box.top - 2 && rect.bottom <= box.bottom + 2));
        if (!rects.every(inside)) {
          found.push({ text, where: name(element), cutBy: name(at) });
          break;
        }
      }
    }
    return found;
  }, rootSelector);
}
