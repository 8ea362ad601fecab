import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { createPacksController } from "./controller";

/** The packs page keeps its list itself; the slice gives it its requests. */
export const packsSlice = defineSlice({
  key: "packs",
  create: (host) => ({ api: createPacksController(host.service) }),
});

export function usePacks() {
  return useSlice(packsSlice).api;
}
