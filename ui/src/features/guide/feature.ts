import type { Feature } from "../../state/slice";
import { GuideSheet } from "./GuideSheet";
import { guideSlice } from "./slice";

export const guideFeature: Feature = {
  slice: guideSlice,
  sheets: { guide: { view: GuideSheet } },
};
