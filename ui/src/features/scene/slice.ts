import { defineSlice } from "../../state/slice";
import { createMediaController } from "./controller";
import type { MediaPort } from "./port";

/** The home page's pictures: the own backdrop and the website's home scene. */
export const mediaSlice = defineSlice({
  key: "media",
  create(host) {
    const media = createMediaController({ service: host.service, dialogTitle: () => host.t("dialog.backdrop") });
    const port: MediaPort = {
      state: media.state,
      homeScene: media.homeScene,
      setBackdrop: media.setBackdrop,
      clearBackdrop: media.clearBackdrop,
    };
    host.provide("media", port);
    return { api: media, mount: media.mount };
  },
});
