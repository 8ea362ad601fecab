import { createHash } from "node:crypto";
import { openSync, closeSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, inject, it } from "vitest";
import { SHEETS } from "../src/app/features";
import { screenshotter, stoppedClock, usePageHarness } from "./harness";
import { scaled } from "./limits";
import { faintTexts, scrollToEnds } from "./stateContrast";

// The demo walked by the keyboard. From each page of the sidebar, and from each sheet the page can
// open by itself, the walk Tabs round every state it meets both ways, presses each control it
// stopped at and then Escape, and goes into every state a press opened: nothing here names a page,
// sheet or control, so a new one is walked as soon as it is there. After every key it looks for
// the faults a walk can meet: the focus fallen to the body, a toast or a tip over a control, a
// title the toolkit would show. In each state it meets first it reads every text in every theme,
// with blur and without, against the pixels behind it.

const STILL = "still&noscene&noavatar";
const screenshot = screenshotter("demo-");
/** How far the page's clock moves after a key: past every delay of the demo's answers. */
const STEP_MS = 1_000;
/** More states than any page has: a walk that keeps finding new ones has lost its way. */
const MOST_STATES = 120;

/** A sheet's row a pointer may rest on: enabled, neither picked nor the current one. */
const POINTABLE_ROW = '.sheet:not([hidden]) button.row:enabled:not(.on, [aria-current="true"], [aria-checked="true"], [aria-disabled="true"])';

/** A press that leads on from a state: the control, found again by its place in the page. */
interface Step {
  at: string;
  key: string;
}

interface State {
  signature: string;
  label: string;
  query: string;
  path: Step[];
  /** The controls pressed in the states this one was opened from: they were tried there. */
  pressed: string[];
}

/** What the walk noted on its way, for the checks that come after. */
export interface Walked {
  faults: string[];
  /** Controls that opened a file dialog, with the state they are pressed in. */
  dialogs: { state: State; step: Step; name: string }[];
  /** A control that showed a toast and left its state as it was. */
  toastMaker: { state: State; step: Step } | null;
  states: string[];
}

/** Where a control stands, as a selector that finds it again after a reload, and how it is named. */
interface Stop {
  at: string;
  /**
   * Its place with the rows and the tiles of a grid left out: the same control of every row, or
   * every tile of a grid, is one kind.
   */
  kind: string;
  name: string;
  key: string;
  /** Outside the shown page, the sheets and the layers: the sidebar, the window's buttons, the account slot. */
  frame: boolean;
  /** A press leaves the page: a link to the outside, the window's close. */
  leaves: boolean;
}

type Harness = ReturnType<typeof usePageHarness>;

/** What the walk reads of the page after each key, in one look. */
interface Look {
  /** The page shown, the sheets open, and the kinds of control the keyboard can reach. */
  signature: string;
  label: string;
  view: string;
  modal: boolean;
  /** The sheets and layers open, and the kinds of control the keyboard can reach. */
  held: string;
  kinds: string[];
  toasts: number;
  /** The focused control, or null when the focus is on none or out of the document. */
  stop: Stop | null;
  faults: string[];
}

/**
 * Reads the page: what makes its state (the page shown, the sheets open, and the kinds of control
 * the keyboard can reach, so that a mode, a layer or an open list brings its own while more rows
 * of a kind do not), the focused control, and the faults it shows now: the focus fallen where no
 * control is, a toast or a tip over a control, a title the toolkit would show.
 */
function look(page: Page, checkFocus: boolean): Promise<Look> {
  return page.evaluate((checkFocus) => {
    const name = (element: Element) =>
      element.id ||
      element.getAttribute("aria-label") ||
      (element as HTMLElement).dataset?.tip ||
      element.textContent?.trim().slice(0, 30) ||
      element.tagName.toLowerCase();
    const usable = (element: HTMLElement) =>
      !(element as HTMLButtonElement).disabled && element.closest("[inert], .toasts, [role=tooltip]") === null && element.checkVisibility();
    const view = document.querySelector<HTMLElement>("#app > .view:not([hidden])");
    const viewName = view?.dataset.v ?? "none";
    const sheets = [...document.querySelectorAll<HTMLElement>(".sheet")].filter((sheet) => !sheet.hidden).map((sheet) => sheet.dataset.m ?? "");
    const held = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')]
      .filter((element) => element.checkVisibility())
      .map((element) => element.dataset.m ?? element.className.split(" ")[0] ?? "");
    // A sheet or layer that holds the keyboard is the same state over any page.
    const modal = held.length > 0 || view === null || view.closest("[inert]") !== null;
    const stops = 'a[href], button, input, select, textarea, summary, [contenteditable]:not([contenteditable="false"]), [tabindex]:not([tabindex="-1"])';
    const kinds = new Set(
      [...document.querySelectorAll<HTMLElement>(stops)].filter(usable).map((element) => element.id || `${element.tagName.toLowerCase()}.${element.classList[0] ?? ""}`),
    );
    const label = [viewName, ...sheets, ...held.filter((entry) => !sheets.includes(entry))].join(" + ");
    const signature = `${modal ? "" : viewName}|${sheets.join(",")}|${held.join(",")}|${[...kinds].sort().join(" ")}`;

    const faults: string[] = [];
    const focused = document.activeElement as HTMLElement | null;
    const inDocument = document.hasFocus();
    if (checkFocus && inDocument) {
      if (focused === null || focused === document.body || focused === document.documentElement) faults.push("the focus is on the body");
      else if (!focused.isConnected) faults.push("the focus is on a removed element");
      else if (!focused.checkVisibility()) faults.push(`the focus is on a hidden element: ${name(focused)}`);
      else if ((focused as HTMLButtonElement).disabled) faults.push(`the focus is on a disabled control: ${name(focused)}`);
      else if (focused.closest("[inert]") !== null) faults.push(`the focus is in an inert part: ${name(focused)}`);
      else if (!focused.matches('a[href], button, input, select, textarea, summary, [tabindex], [contenteditable]')) faults.push(`the focus is on ${name(focused)}, which is no control`);
    }

    // What shows of each usable control: its box cut by every box around it that clips.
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
    const toasts = [...document.querySelectorAll(".toast")];
    // A tip belongs to the control it tells of: the focused one, or the one under the pointer.
    const pointed = document.querySelectorAll(":hover");
    const owners = [focused, pointed[pointed.length - 1] ?? null].filter((owner): owner is HTMLElement => owner instanceof HTMLElement);
    const covers = [
      ...toasts.map((toast) => ({ box: toast.getBoundingClientRect(), what: `toast "${toast.textContent?.trim().slice(0, 40)}"`, owners: [] as HTMLElement[] })),
      ...[...document.querySelectorAll<HTMLElement>('[role="tooltip"]')]
        .filter((tip) => !tip.hidden && tip.checkVisibility())
        .map((tip) => ({ box: tip.getBoundingClientRect(), what: `tip "${tip.textContent?.trim().slice(0, 40)}"`, owners })),
    ];
    if (covers.length > 0) {
      const controls = 'button, a[href], input, select, textarea, summary, [role="slider"], [role="switch"], [role="tab"], [tabindex]:not([tabindex="-1"])';
      for (const control of document.querySelectorAll<HTMLElement>(controls)) {
        if (!usable(control)) continue;
        const box = shown(control);
        if (box.width === 0 || box.height === 0) continue;
        for (const cover of covers) {
          if (cover.owners.some((owner) => owner.contains(control) || control.contains(owner))) continue;
          const over = cover.box;
          if (box.left < over.right && over.left < box.right && box.top < over.bottom && over.top < box.bottom) faults.push(`${cover.what} lies over ${name(control)}`);
        }
      }
    }
    // Inside the launcher the toolkit shows any title under the pointer, on a control or on plain words.
    for (const element of document.querySelectorAll<HTMLElement>("[title]")) {
      if (element.getAttribute("title") !== "" && element.checkVisibility()) faults.push(`a title on ${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}.${[...element.classList].join(".")}: ${element.getAttribute("title")}`);
    }

    let stop = null;
    if (focused !== null && focused !== document.body && inDocument) {
      // Where the control stands, as a selector that finds it again after a reload.
      const parts: string[] = [];
      let at: HTMLElement | null = focused;
      for (; at !== null && at !== document.body; at = at.parentElement) {
        if (at.id) {
          parts.unshift(`#${CSS.escape(at.id)}`);
          break;
        }
        const parent: HTMLElement | null = at.parentElement;
        const tag = at.tagName;
        const same = parent ? [...parent.children].filter((child) => child.tagName === tag) : [at];
        parts.unshift(same.length > 1 ? `${tag.toLowerCase()}:nth-of-type(${same.indexOf(at) + 1})` : tag.toLowerCase());
      }
      if (at === null || at === document.body) parts.unshift("body");
      // The chosen tile of a grid differs from the others by a class of its state, not by its kind.
      const kindClass = focused.classList[0] ?? "";
      const last = focused.parentElement
        ? [...focused.parentElement.children].filter((child) => child.tagName === focused.tagName && (child.classList[0] ?? "") === kindClass).length
        : 1;
      const kindParts = parts.map((part, index) => (index < parts.length - 1 || last >= 6 ? part.replace(/:nth-of-type\(\d+\)$/, "") : part));
      const type = (focused as HTMLInputElement).type;
      const role = focused.getAttribute("role");
      const toggles = (focused.tagName === "INPUT" && (type === "checkbox" || type === "radio")) || role === "switch" || role === "checkbox" || role === "radio";
      // A slider moves by the arrows; it has nothing to press.
      const slides = (focused.tagName === "INPUT" && type === "range") || role === "slider";
      stop = {
        at: parts.join(" > "),
        kind: `${kindParts.join(" > ")}.${kindClass}`,
        name: name(focused),
        key: toggles ? " " : slides ? "" : "Enter",
        frame: view !== null && !view.contains(focused) && focused.closest('.sheet, [role="dialog"]') === null && !modal,
        // Links to the outside open the desktop's browser; the window's own buttons act on the desktop's window.
        leaves: focused.matches("a[href^='http'], .foot-link, .win button"),
      };
    }
    return { signature, label, view: viewName, modal, held: `${sheets.join(",")}|${held.join(",")}`, kinds: [...kinds], toasts: toasts.length, stop, faults };
  }, checkFocus);
}

/** The page, the sheets and the layers shown: what a press that only chose something leaves as it was. */
const placeOf = (seen: Look) => `${seen.modal ? "" : seen.view}|${seen.held}`;
const came = (now: string[], was: string[]) => now.some((entry) => !was.includes(entry));
const heldBy = (seen: Look) => seen.held.split(/[|,]/).filter((entry) => entry !== "");

/** The faults the page shows now, each starting with where the walk was. */
export async function faultsNow(page: Page, where: string, checkFocus = true): Promise<string[]> {
  return (await look(page, checkFocus)).faults.map((fault) => `${where}: ${fault}`);
}

/** Whether the sidebar's pages can be gone to now: no sheet, layer or mode holds the keyboard. */
const sidebarFree = (page: Page) =>
  page.evaluate(() => {
    const item = document.querySelector<HTMLElement>(".item[data-go]");
    return item !== null && item.closest("[inert]") === null && item.checkVisibility();
  });

/** Waits for the pictures and fonts the page is loading: they arrive outside its clock and move what stands beside them. */
async function picturesArrived(page: Page): Promise<void> {
  const arrived = page.evaluate(async () => {
    await document.fonts.ready;
    // A lazy picture out of sight is not loading at all.
    const inSight = (image: HTMLImageElement) => {
      const box = image.getBoundingClientRect();
      return box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
    };
    const loading = [...document.images].filter((image) => !image.complete && (image.loading !== "lazy" || inSight(image)));
    await Promise.all(loading.map((image) => image.decode().catch(() => undefined)));
  });
  // Nor is a picture whose source never answers: the wait has an end.
  await Promise.race([arrived.catch(() => undefined), new Promise((resolve) => setTimeout(resolve, 2_000))]);
}

/**
 * Waits for the page to be drawn once more. Size observers hear of a change only then, while the
 * page's clock stands still: a row that a press crowded would fold after the walk had looked, and
 * its texts would be read halfway folded.
 */
async function rendered(page: Page): Promise<void> {
  const drawn = page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const observer = new ResizeObserver(() => {
          observer.disconnect();
          resolve();
        });
        observer.observe(document.documentElement);
      }),
  );
  await Promise.race([drawn.catch(() => undefined), new Promise((resolve) => setTimeout(resolve, 1_000))]);
}

/**
 * The page's clock stands still, and the glass does not blur: each frame with blur takes the renderer
 * several times as long, and the walk waits for a frame after every key. Only the colours change
 * (the reads draw each theme with blur and without); where things stand and what holds the focus do not.
 */
async function withoutBlur(page: Page): Promise<void> {
  await stoppedClock()(page);
  await page.addInitScript(() => {
    // The script runs before the document has its element; it is marked as soon as it has.
    const mark = () => document.documentElement?.toggleAttribute("data-softgl", true) !== undefined;
    if (mark()) return;
    const watch = new MutationObserver(() => mark() && watch.disconnect());
    watch.observe(document, { childList: true });
  });
}

/**
 * True when this share is the first of the run to meet the state: another share that met it first
 * walks it. Without the shares' folder (a file run alone) every state is its own.
 */
function claim(signature: string): boolean {
  const folder = inject("walkClaims");
  if (!folder) return true;
  try {
    closeSync(openSync(join(folder, createHash("sha256").update(signature).digest("hex")), "wx"));
    return true;
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "EEXIST") return false;
    throw error;
  }
}

/** The demo walked from its pages and its sheets, by one file's harness. */
export function sweeper(harness: Harness) {
  let page: Page | null = null;
  let origin = "";
  const dialogNames: string[] = [];
  const readKeys = new Set<string>();
  const framePressed = new Set<string>();
  const debug = (...words: string[]) => {
    if (process.env.SWEEP_DEBUG) console.log(new Date().toISOString(), ...words);
  };


  async function load(query: string): Promise<Page> {
    debug("load", query);
    // The harness closes each test's page after it.
    const fresh = page === null || page.isClosed();
    if (page === null || page.isClosed()) {
      page = await harness.openPlain({ query, before: withoutBlur, media: { reducedMotion: "reduce" } });
      origin = new URL(page.url()).origin;
      // The launcher's window may write to the clipboard, as a copy button does.
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin });
      page.on("console", (message) => {
        const said = /^demo: the file dialog "(.*)"/.exec(message.text());
        if (said) dialogNames.push(said[1]!);
      });
      // A link to the outside opens a tab of its own, which takes the window's focus; the player
      // comes back to the launcher.
      page.on("popup", () => void page?.bringToFront());
      // What the file's earlier test left kept (a folded panel) would make the same steps open
      // another state: each load starts afresh.
      if (await page.evaluate(() => localStorage.length > 0)) {
        await page.evaluate(() => localStorage.clear());
        await page.reload();
      }
    } else {
      await page.evaluate(() => localStorage.clear());
      await page.goto(`${origin}/?${query}`);
    }
    await page.locator(".view:not([hidden])").waitFor();
    // The pointer rests in the corner; the browser keeps it there from one load to the next.
    if (fresh) await page.mouse.move(1, 1);
    await picturesArrived(page);
    await rendered(page);
    await page.clock.runFor(STEP_MS);
    return page;
  }

  async function press(target: Page, key: string, ms = STEP_MS): Promise<void> {
    await target.keyboard.press(key);
    // The clipboard answers outside the page's clock: a read waits for a copy the key started.
    await target.evaluate(() => navigator.clipboard.readText().then(() => undefined, () => undefined));
    await rendered(target);
    await target.clock.runFor(ms);
  }

  /** Focuses a control found by its place, when it is there and usable. */
  const focusAt = (target: Page, at: string) =>
    target.evaluate((selector) => {
      const control = document.querySelector<HTMLElement>(selector);
      if (control === null || (control as HTMLButtonElement).disabled || !control.checkVisibility()) return false;
      control.focus();
      return document.activeElement === control;
    }, at);

  /** Back in a state from a fresh page: its address, then its steps. */
  async function reach(state: State): Promise<boolean> {
    const target = await load(state.query);
    for (const step of state.path) {
      if (!(await focusAt(target, step.at))) return false;
      await press(target, step.key);
    }
    for (let tries = 0; ; tries++) {
      if ((await look(target, false)).signature === state.signature) return true;
      if (tries === 3) return false;
      // What a press started outside the page's clock (a picture, a preview's textures) may still be on its way.
      await picturesArrived(target);
      await target.waitForTimeout(250);
      await target.clock.runFor(STEP_MS);
    }
  }

  /**
   * Reads the state's texts in every theme, with blur and without; then a sheet's row as the pointer
   * rests on it, and what the sheet's scrolled boxes hold out of sight. A text met before, drawn the
   * same way, is not read again.
   */
  async function faintIn(target: Page, label: string): Promise<string[]> {
    const faint = (await faintTexts(target, readKeys)).map((line) => `${label}: faint text ${line}`);
    const row = target.locator(POINTABLE_ROW).first();
    if ((await row.count()) > 0) {
      await row.hover();
      faint.push(...(await faintTexts(target, readKeys)).map((line) => `${label}, a row pointed: faint text ${line}`));
      await target.mouse.move(1, 1);
    }
    const scrollBack = await scrollToEnds(target, ".sheet:not([hidden])");
    if (scrollBack !== null) {
      faint.push(...(await faintTexts(target, readKeys)).map((line) => `${label}, scrolled to the end: faint text ${line}`));
      await scrollBack();
    }
    return faint;
  }

  /** Tabs round the state one way, checking after every key; the stops in the order met. */
  async function round(target: Page, state: State, backward: boolean, walked: Walked): Promise<Stop[]> {
    const key = backward ? "Shift+Tab" : "Tab";
    const met: Stop[] = [];
    const seen = new Set<string>();
    let last = "the start";
    let outside = 0;
    for (let i = 0; i < 400; i++) {
      await target.keyboard.press(key);
      const seenNow = await look(target, true);
      const { stop } = seenNow;
      if (stop === null) {
        // Out of the document past its last stop: the next key comes round to the first.
        if (!(await target.evaluate(() => document.hasFocus())) && outside++ < 2) continue;
        walked.faults.push(...seenNow.faults.map((fault) => `${state.label}, ${key} after ${last}: ${fault}`));
        return met;
      }
      if (seen.has(stop.at)) return met;
      seen.add(stop.at);
      met.push(stop);
      last = stop.name;
      walked.faults.push(...seenNow.faults.map((fault) => `${state.label}, ${key} to ${stop.name}: ${fault}`));
    }
    walked.faults.push(`${state.label}: ${key} never came round`);
    return met;
  }

  /** Walks every state reachable from one address. */
  async function walk(start: string, walked: Walked, visited: Set<string>): Promise<void> {
    const escaped = new Set<string>();
    const query = `${STILL}&${start}`;
    const target = await load(query);
    const first = await look(target, false);
    // The address shows the page or a sheet it asks for, and nothing went wrong on the way there.
    const [kind, id] = start.split("=") as [string, string];
    if (kind === "page" ? first.modal || first.view !== id : !first.modal) walked.faults.push(`${start}: the address shows ${first.label}`);
    const errors = await target.locator(".toast.error").allTextContents();
    if (errors.length > 0) walked.faults.push(`${start}: error toasts at the start: ${errors.join(" | ")}`);
    // For a person to look at (drawn without blur, as the walk draws the page).
    await screenshot(target, `${kind === "page" ? "page" : "sheet"}-${id}`);
    const queue: State[] = [{ signature: first.signature, label: first.label, query, path: [], pressed: [] }];
    let here: string | null = first.signature;
    let herePlace = placeOf(first);
    const note = (where: string, seen: Look) => walked.faults.push(...seen.faults.map((fault) => `${where}: ${fault}`));
    while (queue.length > 0) {
      const state = queue.shift()!;
      if (visited.has(state.signature)) continue;
      visited.add(state.signature);
      if (visited.size > MOST_STATES) throw new Error(`more than ${MOST_STATES} states: ${[...visited].join("\n")}`);
      if (here !== state.signature && !(await reach(state))) {
        walked.faults.push(`${state.label}: the steps that opened it open it no longer`);
        continue;
      }
      const mine = claim(state.signature);
      walked.states.push(state.label);
      debug("state", state.label, mine ? "" : "(walked by another share)", state.path.map((step) => step.at).join(" / "));
      const opening = await look(target, state.path.length > 0);
      note(state.label, opening);
      if (mine) walked.faults.push(...(await faintIn(target, state.label)));
      if (state.path.length === 0 && opening.modal) {
        // A sheet that opened by itself, closed before anything had the focus.
        await press(target, "Escape");
        note(`${state.label}, Escape at once`, await look(target, true));
        here = null;
        if (!mine || !(await reach(state))) continue;
      }
      if (!mine) {
        here = state.signature;
        herePlace = placeOf(opening);
        continue;
      }

      const stops = await round(target, state, false, walked);
      const missedOn = (back: Stop[]) => stops.filter((stop) => !back.some((other) => other.at === stop.at)).map((stop) => stop.name);
      let missed = missedOn(await round(target, state, true, walked));
      // A busy machine can leave the way back short once (a round cut off as the focus came round); a
      // stop the keyboard cannot reach backwards is missed again.
      if (missed.length > 0) missed = missedOn(await round(target, state, true, walked));
      if (missed.length > 0) walked.faults.push(`${state.label}: Shift+Tab never reaches ${missed.join(", ")}`);
      here = state.signature;
      const statePlace = placeOf(opening);
      herePlace = statePlace;

      // Every row or tile of a kind does what the others do: the first and the last stand for them
      // (the last has no next one to give the focus to when it goes).
      const ends = new Set<string>();
      const pressed = [...state.pressed];
      for (const kind of new Set(stops.map((stop) => stop.kind))) {
        const ofKind = stops.filter((stop) => stop.kind === kind);
        ends.add(ofKind[0]!.at).add(ofKind.at(-1)!.at);
      }
      for (const stop of stops) {
        if (!ends.has(stop.at) || state.pressed.includes(stop.at)) continue;
        pressed.push(stop.at);
        if (stop.key === "" || stop.leaves) continue;
        // The sidebar and the window's buttons are the same over every page: pressed once in the run.
        if (stop.frame) {
          if (framePressed.has(stop.kind)) continue;
          framePressed.add(stop.kind);
          if (!claim(`frame ${stop.kind}`)) continue;
        }
        // A press that only chose or moved something leaves the page where it was: the next one is
        // pressed there while the same page, sheets and layers show. What a press opens is walked
        // from the state itself, so one that opened a state not met yet is made again from a fresh
        // load.
        const backHere = async () => {
          if (!(await reach(state))) {
            walked.faults.push(`${state.label}: the steps that opened it open it no longer`);
            return false;
          }
          here = state.signature;
          herePlace = statePlace;
          return true;
        };
        if (here !== state.signature && herePlace !== statePlace && !(await backHere())) break;
        if (!(await focusAt(target, stop.at))) {
          if (here === state.signature || !(await backHere()) || !(await focusAt(target, stop.at))) continue;
        }
        const where = `${state.label}, ${stop.key === " " ? "Space" : stop.key} on ${stop.name}`;
        const step: Step = { at: stop.at, key: stop.key };
        const pressOnce = async () => {
          debug("  press", stop.name, stop.at);
          const before = await look(target, true);
          const dialogs = dialogNames.length;
          await press(target, stop.key);
          let after = await look(target, true);
          note(where, after);
          // A control that changed its own words and kept the focus asks to be pressed again to
          // confirm (a delete, a remove): so it is.
          const twice = after.signature === before.signature && after.stop?.at === stop.at && after.stop.name !== before.stop?.name;
          if (twice) {
            await press(target, stop.key);
            after = await look(target, true);
            note(`${where}, twice`, after);
          }
          // A press opened something when a sheet or a layer came or went, or a kind of control came
          // (a mode, a list, a panel); one that only took controls away is walked no further, or
          // every order of closing the home page's cards would be a state of its own.
          const opened = after.signature !== before.signature && (came(heldBy(after), heldBy(before)) || came(after.kinds, before.kinds));
          return { before, after, opened, twice, dialog: dialogNames.length > dialogs };
        };
        let pressed1 = await pressOnce();
        const known = (signature: string) => visited.has(signature) || queue.some((queued) => queued.signature === signature);
        if (pressed1.opened && here !== state.signature && !known(pressed1.after.signature)) {
          if (!(await backHere()) || !(await focusAt(target, stop.at))) continue;
          pressed1 = await pressOnce();
        }
        const { before, after, opened } = pressed1;
        if (pressed1.dialog) walked.dialogs.push({ state, step, name: stop.name });
        // Another page is walked from the sidebar itself.
        const elsewhere = !after.modal && after.view !== before.view;
        const met = known(after.signature);
        if (opened && !elsewhere && !visited.has(after.signature)) {
          queue.push({ signature: after.signature, label: after.label, query, path: [...state.path, step], pressed });
        }
        // The toasts' maker is pressed again and again: one that asks to be confirmed would take its row away.
        // It is pressed on a page, where the sidebar leads to every other page.
        if (!opened && !pressed1.twice && walked.toastMaker === null && after.toasts > before.toasts && after.stop?.at === stop.at && (await sidebarFree(target))) walked.toastMaker = { state, step };
        here = after.signature;
        herePlace = placeOf(after);
        if (elsewhere) continue;
        // Escape after a press that opened nothing, or only a mode met before (a grid's tile chosen
        // shows that tile's own buttons), is tried once in a state.
        if ((!opened || met) && herePlace === statePlace) {
          if (escaped.has(state.signature)) continue;
          escaped.add(state.signature);
        }
        await press(target, "Escape");
        const closed = await look(target, true);
        note(`${where}, then Escape`, closed);
        here = closed.signature;
        herePlace = placeOf(closed);
        // What the press opened and Escape closed gives the focus back to the control pressed.
        if (opened && closed.signature === before.signature && closed.stop?.at !== stop.at) {
          walked.faults.push(`${where}, then Escape: the focus went to ${closed.stop?.name ?? "no control"}, not back to ${stop.name}`);
        }
      }
    }
  }

  let sidebar: string[] | null = null;
  return {
    /** The pages of the sidebar, in its order. */
    async pages(): Promise<string[]> {
      if (sidebar !== null) return sidebar;
      const target = await load(STILL);
      sidebar = await target.locator(".item[data-go]").evaluateAll((items) => items.map((item) => (item as HTMLElement).dataset.go as string));
      return sidebar;
    },
    /**
     * Walks the pages of the sidebar and the sheets, each opened at the start as one that opens by
     * itself, each that no other share took first; then, for the file dialogs met, presses each
     * opener again with the dialog cancelled.
     */
    async walkAll(): Promise<Walked> {
      const walked: Walked = { faults: [], dialogs: [], toastMaker: null, states: [] };
      const visited = new Set<string>();
      const starts = [...(await this.pages()).map((id) => `page=${id}`), ...SHEETS.map((id) => `modal=${id}`)];
      for (const start of starts) if (claim(`start ${start}`)) await walk(start, walked, visited);
      for (const { state, step, name } of walked.dialogs) {
        const cancelled = { ...state, query: `${state.query}&dialogs=cancel` };
        if (!(await reach(cancelled))) continue;
        const target = page!;
        if (!(await focusAt(target, step.at))) continue;
        await press(target, step.key);
        const where = `${state.label}, ${name}'s dialog cancelled`;
        walked.faults.push(...(await faultsNow(target, where)));
        const back = await target.evaluate((at) => document.activeElement === document.querySelector(at), step.at);
        if (!back) walked.faults.push(`${where}: the focus is not back on ${name}`);
      }
      return walked;
    },
    /** The page in a state the walk met, from a fresh load. */
    async reach(state: State): Promise<Page> {
      if (!(await reach(state))) throw new Error(`${state.label} could not be reached again`);
      return page!;
    },
  };
}

/** The window sizes the toasts are looked at in: a small window and the usual one. */
const SIZES = [
  { width: 1000, height: 600 },
  { width: 1500, height: 900 },
];

/**
 * The sweep's tests for one share of the walk. The shares run side by side and take the pages and
 * sheets in turn, each the next that no share has taken yet, so that they end together however
 * long each page takes.
 */
export function defineSweep(): void {
  const harness = usePageHarness();
  const sweep = sweeper(harness);
  let walked: Walked | null = null;

  it("walks every page and sheet by the keyboard without a fault", async () => {
    walked = await sweep.walkAll();
    if (process.env.SWEEP_DEBUG) console.log(JSON.stringify({ faults: walked.faults, dialogs: walked.dialogs.map((dialog) => dialog.name), toastMaker: walked.toastMaker?.step }, null, 1));
    expect(walked.faults).toEqual([]);
  }, scaled(600_000));

  // Three toasts, as many as show at once, from the first control of a page the walk saw make one
  // (the servers' copy button), over every page: by the first share that met such a control.
  it("shows three toasts over no control of a page, in a small window and a large one", async ({ skip }) => {
    const maker = walked?.toastMaker;
    if (maker == null || !claim("toasts")) return skip();
    const { state, step } = maker;
    const pages = await sweep.pages();
    const faults: string[] = [];
    // A toast lasts a few seconds of the page's clock: each window size starts with three fresh ones,
    // and a page change moves the clock no more than it takes.
    for (const size of SIZES) {
      // The control is pressed where the walk met it: a smaller window may lay its row out otherwise.
      const page = await sweep.reach(state);
      const walkSize = page.viewportSize();
      for (let i = 0; i < 3; i++) {
        await page.locator(step.at).first().focus();
        await page.keyboard.press(step.key);
        // The demo answers after a delay of its clock: each toast is there before the next press.
        for (let waited = 0; (await page.locator(".toast").count()) <= i && waited < STEP_MS; waited += 50) await page.clock.runFor(50);
      }
      await page.setViewportSize(size);
      for (const id of pages) {
        await page.locator(`.item[data-go="${id}"]`).focus();
        await page.keyboard.press("Enter");
        await page.locator(`#app > .view[data-v="${id}"]:not([hidden])`).waitFor();
        await page.clock.runFor(100);
        expect(await page.locator(".toast").count(), id).toBe(3);
        faults.push(...(await faultsNow(page, `${id} at ${size.width} × ${size.height}`)));
      }
      if (walkSize !== null) await page.setViewportSize(walkSize);
    }
    expect(faults).toEqual([]);
  }, scaled(120_000));
}
