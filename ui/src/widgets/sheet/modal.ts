import { tabStep } from "./logic";

/**
 * An open sheet is modal for the keyboard: it takes the focus when it opens, the rest of the page
 * is inert while it is open (live regions and the scrim excepted: toasts still speak, a click
 * on the scrim still reaches it), Tab wraps round inside it, and the focus goes back to what
 * opened it when it closes. One sheet is open at a time; a sheet that replaces another keeps the
 * first one's opener, so the focus returns to where the player was before any sheet opened.
 */
interface Hold {
  sheet: HTMLElement;
  opener: HTMLElement | null;
  /** The elements this hold made inert, and only those. */
  inert: HTMLElement[];
  stopKeys(): void;
}

let held: Hold | null = null;
/** The opener of a sheet that has just closed, while a sheet opening in the same update may take it over. */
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

/** Makes inert every element beside the path from the sheet to the document's body. */
function makeRestInert(sheet: HTMLElement): HTMLElement[] {
  const made: HTMLElement[] = [];
  for (let at: HTMLElement = sheet; at.parentElement && at !== document.body; at = at.parentElement) {
    for (const sibling of at.parentElement.children) {
      if (sibling === at || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert")) continue;
      if (sibling.matches(".sheet, .scrim, [aria-live], script, style, link")) continue;
      sibling.setAttribute("inert", "");
      made.push(sibling);
    }
  }
  return made;
}

function keepTabInside(sheet: HTMLElement): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = tabStops(sheet);
    const focused = document.activeElement;
    const inside = focused !== null && sheet.contains(focused);
    const follows = (stop: HTMLElement) => focused !== null && (focused.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    const after = inside ? stops.filter(follows).length : 0;
    const before = inside ? stops.filter((stop) => stop !== focused && !follows(stop) && !stop.contains(focused)).length : 0;
    const step = tabStep(stops.length, inside, before, after, event.shiftKey);
    if (step === null) return;
    event.preventDefault();
    const target = step === "sheet" ? sheet : step === "first" ? stops[0] : stops.at(-1);
    target?.focus({ preventScroll: true });
  };
  document.addEventListener("keydown", onKey, true);
  return () => document.removeEventListener("keydown", onKey, true);
}

function release(hold: Hold): void {
  hold.stopKeys();
  for (const element of hold.inert) element.removeAttribute("inert");
}

/** The focused element when it lies outside every sheet, to be focused again later. */
function focusedOutsideSheets(): HTMLElement | null {
  const focused = document.activeElement;
  return focused instanceof HTMLElement && focused !== document.body && focused.closest(".sheet") === null ? focused : null;
}

/** The sheet has become the open one and is shown. */
export function holdFocus(sheet: HTMLElement): void {
  const opener = held?.opener ?? handedOver?.opener ?? focusedOutsideSheets();
  if (held) release(held);
  handedOver = null;
  held = { sheet, opener, inert: makeRestInert(sheet), stopKeys: keepTabInside(sheet) };
  if (!sheet.contains(document.activeElement)) sheet.focus({ preventScroll: true });
}

/** The sheet is no longer the open one (it may still be leaving), or it is going away. */
export function releaseFocus(sheet: HTMLElement): void {
  if (held?.sheet !== sheet) return;
  const { opener } = held;
  release(held);
  held = null;
  const handover = { opener };
  handedOver = handover;
  // A sheet opening in the same update takes the opener over; otherwise the focus goes back.
  queueMicrotask(() => {
    if (handedOver !== handover) return;
    handedOver = null;
    const focused = document.activeElement;
    const lost = focused === null || focused === document.body || sheet.contains(focused);
    if (opener?.isConnected && lost) opener.focus({ preventScroll: true });
  });
}
