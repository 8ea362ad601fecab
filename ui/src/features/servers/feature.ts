import type { Feature } from "../../state/slice";
import { ServersPage } from "./ServersPage";
import { serversSlice } from "./slice";

declare module "../../state/nav" {
  interface Pages {
    servers: true;
  }
}

export const serversFeature: Feature = {
  slice: serversSlice,
  pages: { servers: { view: ServersPage, group: "zorv", order: 30, label: "nav.servers", glyph: "server", tile: "#1f9d6b" } },
};
