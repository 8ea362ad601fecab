import type { Feature } from "../../state/slice";
import { PacksPage } from "./PacksPage";
import { packsSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    packs: true;
  }
}

export const packsFeature: Feature = {
  slice: packsSlice,
  pages: { packs: { view: PacksPage, group: "zorv", order: 50, label: "nav.packs", glyph: "image", tile: "#7c5cd6" } },
};
