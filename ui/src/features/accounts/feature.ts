import type { Feature } from "../../state/slice";
import { AccountPanel } from "./AccountPanel";
import { AddSheet } from "./AddSheet";
import { MsSheet } from "./MsSheet";
import { accountsSlice } from "./slice";

export const accountsFeature: Feature = {
  slice: accountsSlice,
  sheets: { add: AddSheet, ms: MsSheet },
  slots: { "sidebar.account": AccountPanel },
};
