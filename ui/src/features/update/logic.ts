// The launcher update's state and its changes on "update-event", as plain functions.
import type { UpdateCheck, UpdateEvent } from "../../service/records/support";
import type { AppState } from "../../state/logic";
import { errorText } from "../../texts/errors";
import type { Translate } from "../../texts/translate";
import type { UpdateNotice } from "./port";

export type UpdateRun =
  | { phase: "idle" }
  | { phase: "downloading"; percent: number }
  | { phase: "verifying" }
  | { phase: "restarting" }
  | { phase: "failed"; message: string };

export interface UpdateRecord {
  /** The update on offer, or null. */
  offer: UpdateCheck | null;
  run: UpdateRun;
}

export const INITIAL_UPDATE: UpdateRecord = { offer: null, run: { phase: "idle" } };

export type WithUpdate = Pick<AppState, "sheet"> & { update: UpdateRecord };

/** Whether an update is being downloaded, checked or applied. */
export function isUpdating(run: UpdateRun): boolean {
  return run.phase === "downloading" || run.phase === "verifying" || run.phase === "restarting";
}

/** A sheet may not be closed while an update is being applied. */
export function holdsSheet(run: UpdateRun): boolean {
  return run.phase === "verifying" || run.phase === "restarting";
}

/** The update as the home page names it: its run while one runs, else the version on offer. */
export function updateNotice(update: UpdateRecord): UpdateNotice | null {
  const { run, offer } = update;
  if (run.phase === "downloading") return { phase: "downloading", percent: run.percent };
  if (run.phase === "verifying" || run.phase === "restarting") return { phase: run.phase };
  return offer === null ? null : { phase: "found", version: offer.latestVersion };
}

/** The channel switch and the check row wait for their own request and for a running update. */
export function channelControlsDisabled(busy: boolean, run: UpdateRun): boolean {
  return busy || isUpdating(run);
}

export function updateEvent(event: UpdateEvent, t: Translate) {
  return <S extends WithUpdate>(state: S): S => {
    const update = state.update;
    const withRun = (run: UpdateRun): S => ({ ...state, update: { ...update, run } });
    switch (event.type) {
      case "progress":
        return update.run.phase === "downloading" ? state : withRun({ phase: "downloading", percent: event.percent });
      case "verifying":
      case "restarting":
        return withRun({ phase: event.type });
      case "failed":
        return withRun({ phase: "failed", message: errorText(t, event) });
      case "cancelled":
        return withRun({ phase: "idle" });
      default:
        return state;
    }
  };
}

export interface ChangeLine {
  type: "add" | "fix" | "remove";
  text: string;
}

const CHANGE_PREFIX = /^\[(added|fixed|removed)\]\s*/i;
const CHANGE_TYPES = { added: "add", fixed: "fix", removed: "remove" } as const;

/** A change line of the feed: its tag, when it has one, becomes the line's type; untagged lines count as fixes. */
export function changeLine(line: string): ChangeLine {
  const tagged = CHANGE_PREFIX.exec(line);
  if (tagged === null) return { type: "fix", text: line };
  const tag = tagged[1]!.toLowerCase() as keyof typeof CHANGE_TYPES;
  return { type: CHANGE_TYPES[tag], text: line.slice(tagged[0].length) };
}

/** What the update sheet shows for a run: its note, progress and buttons. */
export interface SheetView {
  busy: boolean;
  failed: boolean;
  /** The progress title's key while busy. */
  progressTitle: string | null;
  percent: number;
  cancel: { enabled: boolean } | null;
  later: boolean;
  installer: boolean;
  hide: boolean;
  /** The primary button's text key and whether it can be pressed; null when "hide" takes its place. */
  go: { label: string; enabled: boolean } | null;
}

export function sheetView(offer: UpdateCheck, run: UpdateRun, progressPercent: number | null): SheetView {
  const busy = isUpdating(run);
  const failed = run.phase === "failed";
  const downloading = run.phase === "downloading";
  const percent = downloading
    ? (progressPercent ?? run.percent)
    : run.phase === "verifying" || run.phase === "restarting"
      ? 100
      : 0;
  return {
    busy,
    failed,
    progressTitle: !busy
      ? null
      : run.phase === "verifying"
        ? "update.verifying"
        : run.phase === "restarting"
          ? "update.restarting"
          : "update.downloading",
    percent,
    cancel: busy ? { enabled: downloading } : null,
    later: !busy && !offer.required,
    installer: failed && offer.installer !== null,
    hide: downloading,
    go: downloading ? null : { label: busy ? "update.busy" : failed ? "update.retry" : "update.now", enabled: !busy },
  };
}
