import type { Feature } from "../../state/slice";
import { BackdropSheet } from "./BackdropSheet";
import { MusicPage } from "./MusicPage";
import { ShotsPage } from "./ShotsPage";
import { mediaSlice } from "./slice";
import { ActionPicker } from "./figure/ActionPicker";
import { WardrobeFigure } from "./figure/WardrobeFigure";
import { Stage } from "./Stage";

export const mediaFeature: Feature = {
  slice: mediaSlice,
  pages: { shots: ShotsPage, music: MusicPage },
  sheets: { backdrop: BackdropSheet },
  slots: { stage: Stage, "studio.controls": ActionPicker, "studio.figure": WardrobeFigure },
};
