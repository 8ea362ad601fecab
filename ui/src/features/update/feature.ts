import type { Feature } from "../../state/slice";
import { ChannelSection } from "./ChannelSection";
import { updateSlice } from "./slice";
import { UpdateSheet } from "./UpdateSheet";

export const updateFeature: Feature = {
  slice: updateSlice,
  sheets: { update: UpdateSheet },
  slots: { "about.channel": ChannelSection },
};
