// What the community state offers other features.
import type { Watched } from "../../state/ports";
import type { CommunityState } from "./controller";

export interface CommunityPort {
  /** The linked status of the current account, the players online and the notices. */
  state: Watched<CommunityState>;
}

declare module "../../state/ports" {
  interface Ports {
    community: CommunityPort;
  }
}
