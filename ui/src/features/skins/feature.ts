import type { Feature } from "../../state/slice";
import { SkinStage, SkinsPanel } from "./SkinsPanel";
import { skinsSlice } from "./slice";

export const skinsFeature: Feature = { slice: skinsSlice, slots: { "sidebar.studio": SkinsPanel, "studio.controls": SkinStage } };
