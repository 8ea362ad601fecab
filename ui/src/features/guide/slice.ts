import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";

/** The guide's state is the frame's; the slice gives it its one request. */
export const guideSlice = defineSlice({
  key: "guideRequests",
  create: (host) => ({
    api: {
      /** Starts fetching the game files while the player signs in; failures show at launch. */
      prepareGame: () => void host.service.prepareGame().catch(() => {}),
    },
  }),
});

export function useGuide() {
  return useSlice(guideSlice).api;
}
