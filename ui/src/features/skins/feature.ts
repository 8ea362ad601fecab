import type { Feature } from "../../state/slice";
import { skinsSlice } from "./slice";

export const skinsFeature: Feature = { slice: skinsSlice };
