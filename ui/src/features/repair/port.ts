// What the check and repair offer other features.

export interface RepairPort {
  /** Starts the game-file check; its sheet opens and takes over from there. */
  startCheck(): Promise<void>;
}

declare module "../../state/ports" {
  interface Ports {
    repair: RepairPort;
  }
}
