import type { Feature } from "../../state/slice";
import { ServersPage } from "./ServersPage";

declare module "../../state/nav" {
  interface Pages {
    servers: true;
  }
}

export const serversFeature: Feature = {
  pages: { servers: { view: ServersPage, group: "zorv", order: 30, label: "nav.servers", glyph: "server", tile: "#1f9d6b" } },
};
