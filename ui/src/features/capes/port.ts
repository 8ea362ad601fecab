// What the capes offer other features.

export interface CapesPort {
  /** Reads the current account's cape view again. */
  reload(): Promise<void>;
}

declare module "../../state/ports" {
  interface Ports {
    capes: CapesPort;
  }
}
