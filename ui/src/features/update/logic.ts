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
