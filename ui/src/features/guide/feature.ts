import type { Feature } from "../../state/slice";
import { GuideSheet } from "./GuideSheet";

export const guideFeature: Feature = {
  sheets: { guide: { view: GuideSheet } },
};
