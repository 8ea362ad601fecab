// What the capes offer other features.
import type { Watched } from "../../state/ports";
import type { CapeState } from "./controller";

export interface CapesPort {
  /** Reads the current account's cape view again. */
  reload(): Promise<void>;
  /** The current account's capes as the page holds them. */
  state: Watched<CapeState>;
}

declare module "../../state/ports" {
  interface Ports {
    capes: CapesPort;
  }
}
