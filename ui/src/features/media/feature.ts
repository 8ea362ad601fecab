import type { Feature } from "../../state/slice";
import { BackdropSheet } from "./BackdropSheet";
import { MusicPage } from "./MusicPage";
import { ShotsPage } from "./ShotsPage";
import { mediaSlice } from "./slice";
import { ActionPicker } from "./figure/ActionPicker";
import { WardrobeFigure } from "./figure/WardrobeFigure";
import { Stage } from "./Stage";

declare module "../../state/nav" {
  interface Pages {
    shots: true;
    music: true;
  }
  interface Sheets {
    backdrop: true;
  }
}

export const mediaFeature: Feature = {
  slice: mediaSlice,
  pages: {
    shots: { view: ShotsPage, group: "zorv", order: 40, label: "nav.shots", glyph: "camera", tile: "#c2477a" },
    music: { view: MusicPage, group: "zorv", order: 60, label: "nav.music", glyph: "music", tile: "linear-gradient(135deg,#ff8a4c,#e8384f)" },
  },
  sheets: { backdrop: { view: BackdropSheet } },
  slots: { stage: Stage, "studio.controls": ActionPicker, "studio.figure": WardrobeFigure },
};
