// What the launch offers other features.
import type { LaunchEvent, PlayHistory } from "../../service/records/launch";
import type { Watched } from "../../state/ports";
import type { Translate } from "../../texts/translate";
import type { LaunchStatusView } from "./launchView";

export interface LaunchPort {
  /** Whether no launch runs (a failed one counts as idle). */
  idle(): boolean;
  /** The current launch record, as every event of it arrives. */
  current: Watched<LaunchEvent | null>;
  /** What the dock and the rest of the page show of a launch record. */
  describe(event: LaunchEvent | null, t: Translate): LaunchStatusView;
  /** Starts the game as the dock does, joining the server when one is given. */
  start(server: string | null): Promise<void>;
  /** The play history, once read (null before). */
  history: Watched<PlayHistory | null>;
}

declare module "../../state/ports" {
  interface Ports {
    launch: LaunchPort;
  }
}
