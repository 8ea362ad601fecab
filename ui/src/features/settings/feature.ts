import type { Feature } from "../../state/slice";
import { LangView, LookView } from "./pages";
import { settingsSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    look: true;
    lang: true;
  }
}

export const settingsFeature: Feature = {
  slice: settingsSlice,
  pages: {
    look: { view: LookView, group: "settings", order: 20, label: "nav.look", glyph: "sun", tile: "#6a3fd2" },
    lang: { view: LangView, group: "settings", order: 30, label: "nav.lang", glyph: "translate", tile: "#14a39a" },
  },
};
