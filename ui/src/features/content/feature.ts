import type { Feature } from "../../state/slice";
import { ConfigsPage } from "./ConfigsPage";
import { PacksPage } from "./PacksPage";
import { ServersPage } from "./ServersPage";

declare module "../../state/nav" {
  interface Pages {
    configs: true;
    servers: true;
    packs: true;
  }
}

export const contentFeature: Feature = {
  pages: {
    configs: { view: ConfigsPage, group: "zorv", order: 20, label: "nav.configs", glyph: "sliders", tile: "#2f80ed" },
    servers: { view: ServersPage, group: "zorv", order: 30, label: "nav.servers", glyph: "server", tile: "#1f9d6b" },
    packs: { view: PacksPage, group: "zorv", order: 50, label: "nav.packs", glyph: "image", tile: "#7c5cd6" },
  },
};
