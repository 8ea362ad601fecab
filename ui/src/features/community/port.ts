// What the community state offers other features.
import type { Watched } from "../../state/ports";
import type { CommunityState } from "./controller";

export interface CommunityPort {
  /** The linked status of the current account, the players online and the notices. */
  state: Watched<CommunityState>;
  /** Whether the current account dismissed the banner or notice of this key. */
  hidden(key: string): boolean;
  /** Dismisses it for the current account; remembered in the page's storage. */
  hide(key: string): void;
}

declare module "../../state/ports" {
  interface Ports {
    community: CommunityPort;
  }
}
