import type { Feature } from "../../state/slice";
import { LangView, LookView } from "./pages";
import { settingsSlice } from "./slice";

export const settingsFeature: Feature = {
  slice: settingsSlice,
  pages: { look: LookView, lang: LangView },
};
