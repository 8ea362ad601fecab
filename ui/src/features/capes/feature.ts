import type { Feature } from "../../state/slice";
import { WardrobeStage } from "./CapeEditor";
import { capesSlice } from "./slice";
import { StudioPanel } from "./StudioPanel";
import { WardrobeEntry } from "./WardrobeEntry";

export const capesFeature: Feature = {
  slice: capesSlice,
  slots: { "sidebar.studio": StudioPanel, "studio.controls": WardrobeStage, "home.wardrobe": WardrobeEntry },
};
