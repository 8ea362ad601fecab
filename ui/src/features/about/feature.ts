import type { Feature } from "../../state/slice";
import { AboutPage } from "./AboutPage";

export const aboutFeature: Feature = {
  pages: { about: AboutPage },
};
