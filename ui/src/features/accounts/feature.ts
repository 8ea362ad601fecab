import type { Feature } from "../../state/slice";
import { AccountPanel } from "./AccountPanel";
import { AddSheet } from "./AddSheet";
import { MsSheet } from "./MsSheet";
import { accountsSlice } from "./slice";

declare module "../../state/nav" {
  interface Sheets {
    add: true;
    ms: true;
  }
}

export const accountsFeature: Feature = {
  slice: accountsSlice,
  sheets: { add: { view: AddSheet }, ms: { view: MsSheet } },
  slots: { "sidebar.account": AccountPanel },
};
