import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { createShotsController } from "./controller";

/** The screenshots page keeps its list itself; the slice gives it its requests. */
export const shotsSlice = defineSlice({
  key: "shots",
  create: (host) => ({ api: createShotsController(host.service, host.showError) }),
});

export function useShots() {
  return useSlice(shotsSlice).api;
}
