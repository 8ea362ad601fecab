import type { Feature } from "../../state/slice";
import { ConfigsPage } from "./ConfigsPage";
import { profilesSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    configs: true;
  }
}

export const profilesFeature: Feature = {
  slice: profilesSlice,
  pages: { configs: { view: ConfigsPage, group: "zorv", order: 20, label: "nav.configs", glyph: "sliders", tile: "#2f80ed" } },
};
