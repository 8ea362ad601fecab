import type { Feature } from "../../state/slice";
import { MusicPage } from "./MusicPage";
import { musicSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    music: true;
  }
}

export const musicFeature: Feature = {
  slice: musicSlice,
  pages: {
    music: { view: MusicPage, group: "zorv", order: 60, label: "nav.music", glyph: "music", tile: "linear-gradient(135deg,#ff8a4c,#e8384f)" },
  },
};
