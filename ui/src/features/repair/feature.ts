import type { CheckReport } from "../../service/records/game";
import type { Feature } from "../../state/slice";
import { ConfirmSheet, DiagSheet, DoneSheet, FilesSheet, ResultSheet, RunSheet, StartSheet } from "./RepairSheets";
import { RepairEntry } from "./RepairEntry";
import { repairSlice } from "./slice";

declare module "../../state/nav" {
  interface Sheets {
    "repair-start": true;
    "repair-result": true;
    "repair-confirm": true;
    "repair-run": true;
    "repair-done": true;
    "repair-files": true;
    "repair-diag": true;
  }
}

declare module "../../state/slice" {
  interface PreviewSamples {
    /** A checked report for the repair sheets. */
    check: CheckReport;
  }
}

export const repairFeature: Feature = {
  slice: repairSlice,
  sheets: {
    "repair-start": { view: StartSheet },
    "repair-result": { view: ResultSheet },
    "repair-confirm": { view: ConfirmSheet },
    "repair-run": { view: RunSheet },
    "repair-done": { view: DoneSheet },
    "repair-files": { view: FilesSheet },
    "repair-diag": { view: DiagSheet },
  },
  slots: { "game.repair": RepairEntry },
};
