import type { Feature } from "../../state/slice";
import { mediaSlice } from "./slice";
import { ActionPicker } from "./figure/ActionPicker";
import { WardrobeFigure } from "./figure/WardrobeFigure";
import { Stage } from "./Stage";

export const sceneFeature: Feature = {
  slice: mediaSlice,
  slots: { stage: Stage, "studio.controls": ActionPicker, "studio.figure": WardrobeFigure },
};
