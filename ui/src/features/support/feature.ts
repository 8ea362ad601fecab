import type { Feature } from "../../state/slice";
import { ChangelogPage } from "./ChangelogPage";
import { NewsCapsule } from "./NewsCapsule";
import { supportSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    changelog: true;
  }
}

export const supportFeature: Feature = {
  slice: supportSlice,
  pages: { changelog: { view: ChangelogPage, group: "main", order: 20, label: "nav.changelog", glyph: "document", tile: "#3b82f6" } },
  slots: { "home.news": NewsCapsule },
};
