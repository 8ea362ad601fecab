import type { Feature } from "../../state/slice";
import { BindSheet } from "./BindSheet";
import { NoticeSheet } from "./NoticeSheet";
import { RedeemSheet } from "./RedeemSheet";
import { communitySlice } from "./slice";
import { ZorvPage } from "./ZorvPage";

export const communityFeature: Feature = {
  slice: communitySlice,
  pages: { zorv: ZorvPage },
  sheets: { bind: BindSheet, redeem: RedeemSheet, notice: NoticeSheet },
};
