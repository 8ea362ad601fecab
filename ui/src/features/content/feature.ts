import type { Feature } from "../../state/slice";
import { ConfigsPage } from "./ConfigsPage";
import { PacksPage } from "./PacksPage";
import { ServersPage } from "./ServersPage";

export const contentFeature: Feature = {
  pages: { configs: ConfigsPage, servers: ServersPage, packs: PacksPage },
};
