// What the skins offer other features: the wardrobe's tab, which the capes panel shares, and the
// skin the wardrobe's stage shows.
import type { Watched } from "../../state/ports";
import type { StudioTab } from "../../widgets/drop/router";

export interface SkinsPort {
  /** The wardrobe's tab: "cape" or "skin". */
  tab: Watched<StudioTab>;
  setTab(tab: StudioTab): void;
  /** The skin the wardrobe's stage shows; follow it through `changes`. */
  shown(): { src: string; slim: boolean };
  changes: Watched<unknown>;
}

declare module "../../state/ports" {
  interface Ports {
    skins: SkinsPort;
  }
}
