import type { Feature } from "../../state/slice";
import { BackdropSheet } from "./BackdropSheet";
import { ShotsPage } from "./ShotsPage";
import { shotsSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    shots: true;
  }
  interface Sheets {
    backdrop: true;
  }
}

export const shotsFeature: Feature = {
  slice: shotsSlice,
  pages: { shots: { view: ShotsPage, group: "zorv", order: 40, label: "nav.shots", glyph: "camera", tile: "#c2477a" } },
  sheets: { backdrop: { view: BackdropSheet } },
};
