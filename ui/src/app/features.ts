// Every feature of the page, listed once. Their slices start in this order (the changelog and the
// update check are the first reads after "page_ready"); their pages and sheets take the places that
// nav.ts orders; several pieces in one slot show in this order.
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
