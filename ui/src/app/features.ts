// Every feature of the page, listed once. Their slices start in this order (the changelog and the
// update check are the first reads after "page_ready"), their sheets are placed in this order, and
// several pieces in one slot show in this order; the pages take the sidebar's order they declare.
import { aboutFeature } from "../features/about/feature";
import { accountsFeature } from "../features/accounts/feature";
import { capesFeature } from "../features/capes/feature";
import { communityFeature } from "../features/community/feature";
import { directoryFeature } from "../features/directory/feature";
import { guideFeature } from "../features/guide/feature";
import { launchFeature } from "../features/launch/feature";
import { musicFeature } from "../features/music/feature";
import { packsFeature } from "../features/packs/feature";
import { profilesFeature } from "../features/profiles/feature";
import { repairFeature } from "../features/repair/feature";
import { sceneFeature } from "../features/scene/feature";
import { serversFeature } from "../features/servers/feature";
import { settingsFeature } from "../features/settings/feature";
import { shotsFeature } from "../features/shots/feature";
import { skinsFeature } from "../features/skins/feature";
import { supportFeature } from "../features/support/feature";
import { updateFeature } from "../features/update/feature";
import { pageMap } from "../state/nav";
import type { Feature } from "../state/slice";

export const FEATURES: readonly Feature[] = [
  supportFeature,
  updateFeature,
  accountsFeature,
  settingsFeature,
  directoryFeature,
  repairFeature,
  capesFeature,
  skinsFeature,
  communityFeature,
  launchFeature,
  sceneFeature,
  shotsFeature,
  musicFeature,
  profilesFeature,
  serversFeature,
  packsFeature,
  guideFeature,
  aboutFeature,
];

/** The pages in the layout's order and the sheets, as the features declare them. */
export const { pages: PAGES, sheets: SHEETS } = pageMap(FEATURES);
