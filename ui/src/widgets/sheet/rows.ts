import { useEffect } from "react";
import { heldBy } from "./modal";
import { cannotKeepFocus, focusLost, isWaiting, waitFor } from "./mode";

/**
 * The focus never falls to the page's body when the control that had it goes. A row of a list
 * (marked `ROW`, inside its list marked `ROWS`) that a control takes away gives the focus to the
 * next row's same control, else the previous row's, else the control after the list. A control
 * outside the row that acts on it (an editor's delete beside a list of cards) names the row's key
 * with `ROW_FOR`, and the focus goes to the next row, else the previous one, alike. Any other
 * control that goes outside a sheet or layer gives it to the control after it, else the one before
 * (a sheet or a layer takes it back as at its opening; see modal.ts). A control that is only
 * disabled while its work runs (an export, whose save dialog is the desktop's) takes the focus back
 * once it is enabled again, when nothing else has taken it meanwhile.
 */
export const ROW = "data-row";
export const ROWS = "data-rows";
export const ROW_FOR = "data-row-for";

/** The row and list marks as properties of a component's element; a row's key is for `rowFor`. */
export const rowProps = { [ROW]: "" } as const;
export const rowsProps = { [ROWS]: "" } as const;
export const keyedRow = (key: string) => ({ [ROW]: key });
export const rowFor = (key: string) => ({ [ROW_FOR]: key });

const STOPS =
  'a[href], button, input, select, textarea, summary, [contenteditable]:not([contenteditable="false"]), [tabindex]:not([tabindex="-1"])';

/** Where the focused control stood when it took the focus. */
interface Place {
  control: HTMLElement;
  /** Its row's controls in order and its own among them, with the rows of its list; or none. */
  row: HTMLElement | null;
  rows: HTMLElement[];
  inRow: number;
  /** The controls around it (around its row when it has one) in document order, and its own place there. */
  stops: HTMLElement[];
  at: number;
  /** Whether a sheet or layer held it, which then looks after the focus itself. */
  held: boolean;
}

const controlsOf = (row: HTMLElement): HTMLElement[] => [...(row.matches(STOPS) ? [row] : []), ...row.querySelectorAll<HTMLElement>(STOPS)];

function canTake(element: HTMLElement): boolean {
  return element.isConnected && element.tabIndex >= 0 && !cannotKeepFocus(element);
}

/** The region whose controls a lost one's neighbours are found in. */
function regionOf(control: HTMLElement): HTMLElement {
  return control.closest<HTMLElement>(".view, .sheet, .side, [role='dialog']") ?? control.ownerDocument.body;
}

function placeOf(control: HTMLElement, held: boolean): Place {
  const key = control.getAttribute(ROW_FOR);
  const row = key !== null ? control.ownerDocument.querySelector<HTMLElement>(`[${ROW}="${CSS.escape(key)}"]`) : control.closest<HTMLElement>(`[${ROW}]`);
  const list = row?.parentElement?.closest<HTMLElement>(`[${ROWS}]`) ?? row?.parentElement ?? null;
  // The controls around the row's list when there is one: the control acting on it may stand elsewhere.
  const stops = [...regionOf(row ?? control).querySelectorAll<HTMLElement>(STOPS)];
  return {
    control,
    row,
    rows: row !== null && list !== null ? [...list.querySelectorAll<HTMLElement>(`[${ROW}]`)] : [],
    // A control acting on a row from outside it goes to the next row's first control.
    inRow: row !== null ? controlsOf(row).indexOf(control) : -1,
    stops,
    at: stops.indexOf(control),
    held,
  };
}

/** Where the focus goes when the control of a place has gone, or null. */
export function successor(place: Place): HTMLElement | null {
  const { row, rows, stops } = place;
  if (row !== null) {
    const index = rows.indexOf(row);
    const sameIn = (other: HTMLElement) => {
      const controls = controlsOf(other);
      const same = controls[place.inRow];
      return same !== undefined && canTake(same) ? same : (controls.find(canTake) ?? null);
    };
    const gone = (other: HTMLElement) => !other.isConnected || other === row;
    // The row of a control outside it may be gone yet or not: the focus moves on from it all the same.
    for (const other of [...rows.slice(index + 1), ...rows.slice(0, Math.max(0, index)).reverse()]) {
      if (gone(other)) continue;
      const found = sameIn(other);
      if (found !== null) return found;
    }
    // No row is left: the control after the list.
    const last = rows.at(-1);
    const after = last === undefined ? place.at : Math.max(place.at, stops.indexOf(controlsOf(last).at(-1) ?? last));
    const next = stops.slice(after + 1).find((stop) => canTake(stop) && !rows.some((other) => other.contains(stop)));
    if (next !== undefined) return next;
  }
  if (place.held && row === null) return null;
  return stops.slice(place.at + 1).find(canTake) ?? stops.slice(0, Math.max(0, place.at)).reverse().find(canTake) ?? null;
}

/** Follows the focus over a document and gives it a place when the control that had it goes. */
export function keepFocusInPlace(document: Document): () => void {
  let place: Place | null = null;
  const follow = (next: Place | null) => {
    place = next;
    waitFor(null);
  };
  const onFocus = (event: FocusEvent) => {
    const target = event.target;
    follow(target instanceof HTMLElement && target !== document.body && target.matches(STOPS) ? placeOf(target, heldBy(target)) : null);
  };
  // A press on nothing in particular lets the focus go on purpose.
  const onPress = (event: PointerEvent) => {
    if (!(event.target instanceof Element) || event.target.closest(STOPS) === null) follow(null);
  };
  const watch = new MutationObserver((records) => {
    if (place === null) return;
    const { control } = place;
    // Most changes leave the focused control in place: that is known without asking for its style.
    if (document.activeElement === control && control.isConnected && records.every((record) => record.type === "childList")) return;
    if (!focusLost()) return;
    if (control.isConnected && !cannotKeepFocus(control)) {
      // Enabled again after its work: it takes the focus back.
      waitFor(null);
      if (document.activeElement !== control) control.focus({ preventScroll: true });
      return;
    }
    // Still there but only disabled while its work runs: it waits for the work to end, and then
    // takes the focus back or hands it to its row's neighbour. In a sheet or layer a control
    // outside any row leaves the focus to the sheet meanwhile (which gives it back; see modal.ts).
    if (control.isConnected && control.closest("[hidden], [inert]") === null && (control as HTMLButtonElement).disabled) {
      if (!place.held || place.row !== null) waitFor(control);
      return;
    }
    waitFor(null);
    const next = successor(place);
    if (next === null) return;
    next.focus({ preventScroll: true });
  });
  watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "disabled", "inert"] });
  document.addEventListener("focusin", onFocus, true);
  document.addEventListener("pointerdown", onPress, true);
  return () => {
    watch.disconnect();
    document.removeEventListener("focusin", onFocus, true);
    document.removeEventListener("pointerdown", onPress, true);
  };
}

/**
 * A control that waited, disabled, for its work to end stays disabled now that it has (a pack put
 * in use): the focus goes on as if the control had gone.
 */
export function handFocusOn(control: HTMLElement): void {
  if (!isWaiting(control) || !focusLost()) return;
  waitFor(null);
  successor(placeOf(control, heldBy(control)))?.focus({ preventScroll: true });
}

let users = 0;
let stop: (() => void) | null = null;

/** Keeps the focus in place over the document while any component that calls this is mounted. */
export function useFocusInPlace(): void {
  useEffect(() => {
    if (users++ === 0) stop = keepFocusInPlace(document);
    return () => {
      if (--users > 0) return;
      stop?.();
      stop = null;
    };
  }, []);
}
