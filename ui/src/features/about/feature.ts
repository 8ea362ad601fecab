import type { Feature } from "../../state/slice";
import { AboutPage } from "./AboutPage";

declare module "../../state/nav" {
  interface Pages {
    about: true;
  }
}

declare module "../../state/slice" {
  interface Slots {
    "about.channel": true;
  }
}

export const aboutFeature: Feature = {
  pages: { about: { view: AboutPage, group: "foot", order: 10, label: "nav.about", glyph: "info", tile: "#84958a" } },
};
