import type { Feature } from "../../state/slice";
import { WardrobeStage } from "./CapeEditor";
import { capesSlice } from "./slice";
import { StudioPanel } from "./StudioPanel";
import { WardrobeEntry } from "./WardrobeEntry";

declare module "../../state/slice" {
  interface Slots {
    /** The figure in the wardrobe. */
    "studio.figure": true;
  }
}

export const capesFeature: Feature = {
  slice: capesSlice,
  slots: { "sidebar.studio": StudioPanel, "studio.controls": WardrobeStage, "home.wardrobe": WardrobeEntry },
};
