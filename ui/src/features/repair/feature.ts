import type { Feature } from "../../state/slice";
import { ConfirmSheet, DiagSheet, DoneSheet, FilesSheet, ResultSheet, RunSheet, StartSheet } from "./RepairSheets";
import { RepairEntry } from "./RepairEntry";
import { repairSlice } from "./slice";

export const repairFeature: Feature = {
  slice: repairSlice,
  sheets: {
    "repair-start": StartSheet,
    "repair-result": ResultSheet,
    "repair-confirm": ConfirmSheet,
    "repair-run": RunSheet,
    "repair-done": DoneSheet,
    "repair-files": FilesSheet,
    "repair-diag": DiagSheet,
  },
  slots: { "game.repair": RepairEntry },
};
