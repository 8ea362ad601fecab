// What the launcher update offers other features.

export interface UpdatePort {
  /** Whether an update on offer must be installed before the game may start. */
  required(): boolean;
}

declare module "../../state/ports" {
  interface Ports {
    update: UpdatePort;
  }
}
