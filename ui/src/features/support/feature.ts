import type { Feature } from "../../state/slice";
import { ChangelogPage } from "./ChangelogPage";
import { NewsCapsule } from "./NewsCapsule";
import { supportSlice } from "./slice";

export const supportFeature: Feature = {
  slice: supportSlice,
  pages: { changelog: ChangelogPage },
  slots: { "home.news": NewsCapsule },
};
