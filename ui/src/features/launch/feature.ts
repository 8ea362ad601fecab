import type { Feature } from "../../state/slice";
import { CrashSheet } from "./CrashSheet";
import { GamePage } from "./GamePage";
import { HomePage } from "./HomePage";
import { LogsPage } from "./LogsPage";
import { launchSlice } from "./slice";

export const launchFeature: Feature = {
  slice: launchSlice,
  pages: { home: HomePage, logs: LogsPage, game: GamePage },
  sheets: { crash: CrashSheet },
};
