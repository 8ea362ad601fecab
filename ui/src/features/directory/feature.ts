import type { Feature } from "../../state/slice";
import { DirSheet } from "./DirSheet";
import { GameFolder } from "./GameFolderSection";
import { directorySlice } from "./slice";

export const directoryFeature: Feature = {
  slice: directorySlice,
  sheets: { dir: DirSheet },
  slots: { "game.directory": GameFolder },
};
