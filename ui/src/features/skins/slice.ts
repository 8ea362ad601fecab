import { defineSlice } from "../../state/slice";
import { createStore } from "../../state/store";
import type { StudioTab } from "../../widgets/drop/router";

/** The wardrobe's skins part as the frame reads it: its tab; adding skins arrives with the skins library. */
export const skinsSlice = defineSlice({
  key: "skins",
  create() {
    const tab = createStore<StudioTab>("skin");
    return {
      api: {
        tab,
        setTab: (next: StudioTab) => tab.set(next),
        addSkin: async (_file: File) => {},
      },
    };
  },
});
