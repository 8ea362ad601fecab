import type { Page } from "playwright-core";

/**
 * Every `title` attribute in the page that lies on a control or inside one, as "element: words".
 * Inside the launcher the toolkit shows a title under the pointer, over the control's lower lines
 * and the next control, and over what the control opened; controls take the page's own tips
 * instead; so do plain words (a path cut short, a log line, a day of the activity chart).
 */
export function controlTitles(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const controls = [
      "button",
      "a[href]",
      "input",
      "select",
      "textarea",
      "summary",
      "label",
      '[role="button"]',
      '[role="tab"]',
      '[role="switch"]',
      '[role="checkbox"]',
      '[role="radio"]',
      '[role="option"]',
      '[role="menuitem"]',
      '[role="slider"]',
      '[tabindex]:not([tabindex="-1"])',
    ].join(", ");
    const name = (element: Element) =>
      `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}${[...element.classList].map((entry) => `.${entry}`).join("")}`;
    return [...document.querySelectorAll("[title]")].flatMap((element) => {
      const control = element.closest(controls);
      if (control === null) return [];
      const where = control === element ? name(element) : `${name(element)} in ${name(control)}`;
      return [`${where}: ${element.getAttribute("title")}`];
    });
  });
}
