import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { createMusicController } from "./controller";

/** The music page keeps its list itself; the slice gives it its requests. */
export const musicSlice = defineSlice({
  key: "music",
  create: (host) => ({ api: createMusicController(host.service, host.showError, host.t) }),
});

export function useMusic() {
  return useSlice(musicSlice).api;
}
