// What the capes offer other features.
import type { Watched } from "../../state/ports";
import type { CapeItem } from "../../service/records/capes";
import type { CapeState } from "./controller";

export interface CapesPort {
  /** Reads the current account's cape view again. */
  reload(): Promise<void>;
  /** The current account's capes as the page holds them. */
  state: Watched<CapeState>;
}

/** The wardrobe's stage and its tabs: closing it, and the cape the player figure wears. */
export interface WardrobePort {
  /** Closes the wardrobe, dropping the pick and the draft. */
  closeStudio(): void;
  /** The cape the wardrobe shows. */
  shown(): CapeItem | null;
  /** The picture of a cape as a data URL, shared with the cards. */
  capeImage(item: CapeItem | null): Promise<string | null>;
}

declare module "../../state/ports" {
  interface Ports {
    capes: CapesPort;
    wardrobe: WardrobePort;
  }
}
