// What the launcher update offers other features.

/** What the home page says of a known launcher update. */
export type UpdateNotice =
  | { phase: "downloading"; percent: number }
  | { phase: "verifying" }
  | { phase: "restarting" }
  | { phase: "found"; version: string };

export interface UpdatePort {
  /** Whether an update on offer must be installed before the game may start. */
  required(): boolean;
  /** The known update as the home page names it, or null; read from the page state. */
  notice(): UpdateNotice | null;
}

declare module "../../state/ports" {
  interface Ports {
    update: UpdatePort;
  }
}
