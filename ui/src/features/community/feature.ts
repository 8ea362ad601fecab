import type { Feature } from "../../state/slice";
import { BindSheet } from "./BindSheet";
import { NoticeSheet } from "./NoticeSheet";
import { RedeemSheet } from "./RedeemSheet";
import { communitySlice } from "./slice";
import { ZorvPage } from "./ZorvPage";

declare module "../../state/nav" {
  interface Pages {
    zorv: true;
  }
  interface Sheets {
    bind: true;
    redeem: true;
    notice: true;
  }
}

export const communityFeature: Feature = {
  slice: communitySlice,
  pages: {
    zorv: { view: ZorvPage, group: "zorv", order: 10, label: "nav.account", glyph: "user", tile: "linear-gradient(135deg,#f5a524,#e2558a)" },
  },
  sheets: {
    bind: { view: BindSheet },
    redeem: { view: RedeemSheet },
    // A notice has nothing to do with the work that holds a sheet open, and its one button must close it.
    notice: { view: NoticeSheet, closesWhileHeld: true },
  },
};
