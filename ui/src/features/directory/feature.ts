import type { DirectoryPlan } from "../../service/records/game";
import type { Feature } from "../../state/slice";
import { DirSheet } from "./DirSheet";
import { GameFolder } from "./GameFolderSection";
import { directorySlice } from "./slice";

declare module "../../state/nav" {
  interface Sheets {
    dir: true;
  }
}

declare module "../../state/slice" {
  interface PreviewSamples {
    /** A folder plan for the folder-change sheet. */
    plan: DirectoryPlan;
  }
}

export const directoryFeature: Feature = {
  slice: directorySlice,
  sheets: { dir: { view: DirSheet } },
  slots: { "game.directory": GameFolder },
};
