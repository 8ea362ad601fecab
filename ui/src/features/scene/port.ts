// What the media state offers other features.
import type { SceneInfo } from "../../service/records/media";
import type { Watched } from "../../state/ports";
import type { MediaState } from "./controller";

export interface MediaPort {
  /** The own backdrop picture and the website's home scene. */
  state: Watched<MediaState>;
  /** The website's scene while the settings allow it and it has not ended, else null. */
  homeScene(siteScene: boolean): SceneInfo | null;
  /** Resolves to whether a picture was set; null lets the back end ask for a file. */
  setBackdrop(path?: string | null): Promise<boolean>;
  clearBackdrop(): Promise<void>;
}

declare module "../../state/ports" {
  interface Ports {
    media: MediaPort;
  }
}
