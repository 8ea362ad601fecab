import type { Feature } from "../../state/slice";
import { ChannelSection } from "./ChannelSection";
import { updateSlice } from "./slice";
import { UpdateSheet } from "./UpdateSheet";

declare module "../../state/nav" {
  interface Sheets {
    update: true;
  }
}

export const updateFeature: Feature = {
  slice: updateSlice,
  sheets: { update: { view: UpdateSheet } },
  slots: { "about.channel": ChannelSection },
};
