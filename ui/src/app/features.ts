// Every feature of the page, listed once. Their slices start in this order (the changelog and the
// update check are the first reads after "page_ready"), their sheets are placed in this order, and
// several pieces in one slot show in this order; the pages take the sidebar's order they declare.
import { aboutFeature } from "../features/about/feature";
import { accountsFeature } from "../features/accounts/feature";
import { capesFeature } from "../features/capes/feature";
import { communityFeature } from "../features/community/feature";
import { contentFeature } from "../features/content/feature";
import { directoryFeature } from "../features/directory/feature";
import { guideFeature } from "../features/guide/feature";
import { launchFeature } from "../features/launch/feature";
import { mediaFeature } from "../features/media/feature";
import { repairFeature } from "../features/repair/feature";
import { settingsFeature } from "../features/settings/feature";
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
  mediaFeature,
  contentFeature,
  guideFeature,
  aboutFeature,
];

/** The pages in the layout's order and the sheets, as the features declare them. */
export const { pages: PAGES, sheets: SHEETS } = pageMap(FEATURES);
