import type { Feature } from "../../state/slice";
import { capesSlice } from "./slice";
import { StudioPanel } from "./StudioPanel";
import { WardrobeEntry } from "./WardrobeEntry";

export const capesFeature: Feature = {
  slice: capesSlice,
  slots: { "sidebar.studio": StudioPanel, "home.wardrobe": WardrobeEntry },
};
