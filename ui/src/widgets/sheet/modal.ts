import { tabStep } from "./logic";
import { cannotKeepFocus, focusLost, isWaiting } from "./mode";

/**
 * An open sheet is modal for the keyboard: it takes the focus when it opens, the rest of the page
 * is inert while it is open (live regions and the scrim excepted: toasts still speak, a click
 * on the scrim still reaches it), Tab wraps round inside it, and the focus goes back to what
 * opened it when it closes. One sheet is open at a time; a sheet that replaces another keeps the
 * first one's opener, so the focus returns to where the player was before any sheet opened.
 *
 * A layer of the page (the wardrobe, the screenshot viewer) holds the keyboard the same way, but
 * lies under the sheets: a sheet opened over it holds the keyboard until it closes and then gives
 * the focus back into the layer. A layer may be made of parts in several places of the page.
 *
 * What holds the keyboard never lets the focus fall to nothing: when the control that had it goes
 * (the sheet's next step took its place, a press disabled it), the focus goes where it went at the
 * opening, unless something of the page has taken it meanwhile.
 */
interface Hold {
  /** The parts in document order; the first one names the hold. */
  parts: HTMLElement[];
  opener: HTMLElement | null;
  layer: boolean;
  inertRest: boolean;
  /** The elements this hold made inert, and only those. */
  inert: HTMLElement[];
  /** Stops keeping Tab inside and the focus from falling; a hold under another one waits without. */
  stopKeys: (() => void) | null;
}

export interface HoldOptions {
  /** A layer under the sheets rather than a sheet. */
  layer?: boolean;
  /**
   * Whether the rest of the page turns inert (the default). A layer whose surroundings are hidden
   * while it is open leaves them be, so the window's own buttons stay in the pointer's reach.
   */
  inertRest?: boolean;
}

/**
 * Marks where the focus goes when a sheet that opened by itself (an update, an announcement, the
 * first-run guide) closes with nothing focused before it: the row of the page shown.
 */
export const FOCUS_HOME = "data-focus-home";

/** Where the focus goes when what held it closes and no opener can take it back. */
function home(): HTMLElement | null {
  const marked = document.querySelector<HTMLElement>(`[${FOCUS_HOME}]`);
  if (marked !== null && marked.tabIndex >= 0 && !cannotKeepFocus(marked)) return marked;
  return tabStops(document.body)[0] ?? null;
}

/** Gives the focus to where it goes with no opener to take it back: the shown page's row. */
export function focusHome(): void {
  home()?.focus({ preventScroll: true });
}

/** Every hold, the one that has the keyboard last. */
const holds: Hold[] = [];
/** The opener of a hold that has just ended, while a sheet opening in the same update may take it over. */
let handedOver: { opener: HTMLElement | null } | null = null;

const STOPS =
  'a[href], area[href], button, input, select, textarea, iframe, summary, [contenteditable]:not([contenteditable="false"]), [tabindex]';

function shown(element: Element): boolean {
  const check = (element as Element & { checkVisibility?: () => boolean }).checkVisibility;
  return typeof check === "function" ? check.call(element) : element.getClientRects().length > 0;
}

/** The elements of a sheet that Tab stops at, in document order. */
export function tabStops(sheet: HTMLElement): HTMLElement[] {
  return [...sheet.querySelectorAll<HTMLElement>(STOPS)].filter(
    (element) =>
      element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled && element.closest("[inert]") === null && shown(element),
  );
}

const within = (parts: readonly HTMLElement[], element: Element | null) => element !== null && parts.some((part) => part.contains(element));

/** Makes inert every element beside the paths from the parts to the document's body. */
function makeRestInert(parts: readonly HTMLElement[]): HTMLElement[] {
  const made: HTMLElement[] = [];
  for (const part of parts) {
    for (let at: HTMLElement = part; at.parentElement && at !== document.body; at = at.parentElement) {
      for (const sibling of at.parentElement.children) {
        if (sibling === at || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert")) continue;
        if (sibling.matches(".sheet, .scrim, [aria-live], script, style, link") || parts.some((other) => sibling.contains(other))) continue;
        sibling.setAttribute("inert", "");
        made.push(sibling);
      }
    }
  }
  return made;
}

function keepTabInside(parts: readonly HTMLElement[]): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const focused = document.activeElement;
    const part = parts.find((candidate) => focused !== null && candidate.contains(focused));
    const own = part ? tabStops(part) : [];
    const follows = (stop: HTMLElement) => focused !== null && (focused.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    const precedes = (stop: HTMLElement) => stop !== focused && !follows(stop) && !stop.contains(focused);
    const step = tabStep(own.length, part !== undefined, own.filter(precedes).length, own.filter(follows).length, event.shiftKey);
    if (step === null) return;
    event.preventDefault();
    // Past a part's edge the focus goes on to the next part's stops that way (what lies between
    // the parts is skipped), round from the last to the first.
    const stops = parts.flatMap(tabStops);
    const target =
      part === undefined
        ? event.shiftKey
          ? stops.at(-1)
          : stops[0]
        : event.shiftKey
          ? (stops.filter(precedes).at(-1) ?? stops.at(-1))
          : (stops.find(follows) ?? stops[0]);
    (target ?? parts[0])?.focus({ preventScroll: true });
  };
  document.addEventListener("keydown", onKey, true);
  return () => document.removeEventListener("keydown", onKey, true);
}

/** Where the focus goes in a hold: a part that can take it itself, else the first stop inside. */
function focusInto(parts: readonly HTMLElement[]): void {
  const first = parts.find((part) => part.hasAttribute("tabindex")) ?? parts.flatMap(tabStops)[0];
  first?.focus({ preventScroll: true });
}

/**
 * Takes the focus back into the parts when a change inside them took away the element that had it;
 * a press on nothing in particular leaves it be. A control that was only disabled while its work
 * ran (an export whose save dialog is the desktop's) takes it back once enabled, unless the player
 * has moved it meanwhile.
 */
function keepFocusIn(parts: readonly HTMLElement[]): () => void {
  let last = within(parts, document.activeElement) ? document.activeElement : null;
  let aside: { control: Element; put: Element | null } | null = null;
  const onFocus = (event: FocusEvent) => {
    last = event.target instanceof Element && within(parts, event.target) ? event.target : null;
    if (aside !== null && event.target !== aside.put) aside = null;
  };
  const watch = new MutationObserver(() => {
    if (aside !== null && aside.control.isConnected && !cannotKeepFocus(aside.control) && document.activeElement === aside.put) {
      (aside.control as HTMLElement).focus({ preventScroll: true });
      aside = null;
      return;
    }
    if (last === null || !cannotKeepFocus(last) || !focusLost() || isWaiting(last)) return;
    const control = last;
    focusInto(parts);
    aside = control.isConnected && (control as HTMLButtonElement).disabled === true ? { control, put: document.activeElement } : null;
  });
  for (const part of parts) watch.observe(part, { subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "disabled", "inert"] });
  document.addEventListener("focusin", onFocus, true);
  return () => {
    watch.disconnect();
    document.removeEventListener("focusin", onFocus, true);
  };
}

/** The hold lets go of the page: the keys and what it made inert (a hold over it makes its own). */
function pause(hold: Hold): void {
  hold.stopKeys?.();
  hold.stopKeys = null;
  for (const element of hold.inert) element.removeAttribute("inert");
  hold.inert = [];
}

/** The hold takes the page again. */
function resume(hold: Hold): void {
  hold.inert = hold.inertRest ? makeRestInert(hold.parts) : [];
  const stopTab = keepTabInside(hold.parts);
  const stopFalling = keepFocusIn(hold.parts);
  hold.stopKeys = () => {
    stopTab();
    stopFalling();
  };
}

/** The focused element when it lies outside every sheet and outside the parts, to be focused again later. */
function focusedOutside(parts: readonly HTMLElement[]): HTMLElement | null {
  const focused = document.activeElement;
  return focused instanceof HTMLElement && focused !== document.body && focused.closest(".sheet") === null && !within(parts, focused)
    ? focused
    : null;
}

/** Whether an open sheet or layer holds the element, and so looks after its focus itself. */
export function heldBy(element: Element): boolean {
  return holds.some((hold) => within(hold.parts, element));
}

/** The sheet or layer has become the open one and is shown. */
export function holdFocus(region: HTMLElement | readonly HTMLElement[], options: HoldOptions = {}): void {
  const parts = [region]
    .flat()
    .sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  const layer = options.layer === true;
  const top = holds.at(-1);
  // A sheet takes an open sheet's place; anything else opens over what holds now.
  const replaces = top !== undefined && !top.layer && !layer;
  const opener = (replaces ? top.opener : null) ?? handedOver?.opener ?? focusedOutside(parts);
  if (top) pause(top);
  if (replaces) holds.pop();
  handedOver = null;
  const hold: Hold = { parts, opener, layer, inertRest: options.inertRest !== false, inert: [], stopKeys: null };
  holds.push(hold);
  resume(hold);
  if (within(parts, document.activeElement)) return;
  focusInto(parts);
}

/**
 * The held sheet or layer gives the focus back to another element when it closes: a layer whose
 * content changes while it is open (the viewer moving to another picture) points at what it shows.
 */
export function setOpener(region: HTMLElement, opener: HTMLElement | null): void {
  const hold = holds.find((candidate) => candidate.parts[0] === region);
  if (hold) hold.opener = opener;
}

/** The sheet or layer is no longer the open one (it may still be leaving), or it is going away. */
export function releaseFocus(region: HTMLElement | readonly HTMLElement[]): void {
  const named = [region].flat();
  const index = holds.findIndex((hold) => named.includes(hold.parts[0]!));
  if (index < 0) return;
  const [hold] = holds.splice(index, 1) as [Hold];
  pause(hold);
  const above = holds[index];
  if (above) {
    // Under another hold: that one gives the focus back where this one would have.
    if (within(hold.parts, above.opener)) above.opener = hold.opener;
    return;
  }
  const below = holds.at(-1);
  if (below) resume(below);
  const { opener } = hold;
  const handover = { opener };
  handedOver = handover;
  // A sheet opening in the same update takes the opener over; otherwise the focus goes back, or,
  // without an opener to take it, into what holds the keyboard now, else to the page's home.
  queueMicrotask(() => {
    if (handedOver !== handover) return;
    handedOver = null;
    const focused = document.activeElement;
    const lost = focused === null || focused === document.body || within(hold.parts, focused);
    if (!lost) return;
    if (opener?.isConnected && !cannotKeepFocus(opener)) {
      opener.focus({ preventScroll: true });
      return;
    }
    const holding = holds.at(-1);
    if (holding) focusInto(holding.parts);
    else home()?.focus({ preventScroll: true });
  });
}
