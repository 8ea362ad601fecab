import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PAGES } from "../src/app/features";
import { stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";

const harness = usePageHarness();

/**
 * The controls a player can use that a toast lies over, as "control: toast": what shows of each
 * control (its box cut by every box around it that clips) meets a toast's box.
 */
const coveredControls = (page: Page) =>
  page.evaluate(() => {
    const controls =
      'button, a[href], input, select, textarea, summary, [role="slider"], [role="switch"], [role="tab"], [tabindex]:not([tabindex="-1"])';
    const toasts = [...document.querySelectorAll(".toast")].map((toast) => toast.getBoundingClientRect());
    const shown = (control: HTMLElement) => {
      let box = control.getBoundingClientRect();
      for (let at = control.parentElement; at !== null && box.width > 0 && box.height > 0; at = at.parentElement) {
        const style = getComputedStyle(at);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const clip = at.getBoundingClientRect();
        const left = Math.max(box.left, clip.left);
        const top = Math.max(box.top, clip.top);
        box = new DOMRect(left, top, Math.max(0, Math.min(box.right, clip.right) - left), Math.max(0, Math.min(box.bottom, clip.bottom) - top));
      }
      return box;
    };
    const name = (control: HTMLElement) =>
      control.id || control.getAttribute("aria-label") || control.dataset.tip || control.textContent?.trim().slice(0, 30) || control.tagName;
    return [...document.querySelectorAll<HTMLElement>(controls)]
      .filter((control) => !(control as HTMLButtonElement).disabled && control.closest("[inert], .toasts") === null && control.checkVisibility())
      .flatMap((control) => {
        const box = shown(control);
        if (box.width === 0 || box.height === 0) return [];
        const under = toasts.filter((toast) => box.left < toast.right && toast.left < box.right && box.top < toast.bottom && toast.top < box.bottom);
        return under.length > 0 ? [name(control)] : [];
      });
  });

describe("toasts", () => {
  // Three toasts, as many as show at once, from copying a server's address; then every page at a
  // small and a large size of the window. The page's clock stands still, so they stay throughout.
  it.each([
    [1000, 600],
    [1500, 900],
  ])(
    "lie over no control of any page at %d × %d",
    async (width, height) => {
      const page = await harness.openPlain({ query: "still&noscene&noavatar", before: stoppedClock(), media: { reducedMotion: "reduce" } });
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
      await page.setViewportSize({ width, height });
      await page.clock.runFor(1_000);
      await page.locator('.item[data-go="servers"]').click();
      await page.clock.runFor(500);
      const copy = page.locator(".servers-list li").first().locator("button").first();
      for (let i = 0; i < 3; i++) {
        await copy.click();
        await page.locator(".toast").nth(i).waitFor();
      }
      const covered: string[] = [];
      for (const id of PAGES) {
        await page.locator(`.item[data-go="${id}"]`).click();
        await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
        await page.clock.runFor(200);
        await page.mouse.move(0, 0);
        expect(await page.locator(".toast").count(), id).toBe(3);
        covered.push(...(await coveredControls(page)).map((control) => `${id}: ${control}`));
      }
      expect(covered).toEqual([]);
    },
    scaled(60_000),
  );
});
