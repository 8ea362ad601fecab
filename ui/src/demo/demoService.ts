// The service a plain browser gets. The page's start-up loads this chunk only when the shell's
// bridge is absent and the page is served over http(s), so it never stands in for the back end
// inside the launcher. It holds its samples in memory until the page is reloaded, answers after
// short delays and plays events through the handlers given to subscribe and onMusic.
//
// Each feature keeps its samples and rules in its own file here; a feature that grows adds its
// samples there.
import type { Service } from "../service/service";
import type { CheckReport, DirectoryPlan } from "../service/records/game";
import type { SessionSummary } from "../service/records/launch";
import { NO_SWITCHES, type PreviewSwitches } from "../state/switches";
import type { Assets } from "../widgets/assets/assets";
import { accountsDemo, demoAccounts } from "./accounts";
import { capesDemo } from "./capes";
import { communityDemo } from "./community";
import { contentDemo } from "./content";
import { createDemoContext } from "./context";
import { directoryDemo, PICKED_ROOT, sampleDirectoryPlan } from "./directory";
import { gameFilesDemo, sampleCheckReport } from "./gameFiles";
import { launchDemo, sampleSession } from "./launch";
import { mediaDemo } from "./media";
import { mark, withOutsideMarks } from "./outside";
import { DEMO_ROOT, demoConfig, settingsDemo } from "./settings";
import { skinsDemo } from "./skins";
import { supportDemo } from "./support";

export { demoConfig } from "./settings";

export interface Demo {
  service: Service;
  /** What the sheets that the switch "modal" opens show at start. */
  preview: { switches: PreviewSwitches; check: CheckReport; plan: DirectoryPlan; crash: SessionSummary };
}

/** Linked unless the switch "zorv" asks for a state before linking. */
function linkedAtStart(zorv: string | null): boolean {
  return zorv !== "unlinked" && zorv !== "unsupported" && zorv !== "siteLinked";
}

export function createDemo(assets: Pick<Assets, "defaultSkin" | "defaultHead">, switches: PreviewSwitches = NO_SWITCHES): Demo {
  const context = createDemoContext({
    switches,
    assets,
    state: {
      config: demoConfig(),
      accounts: demoAccounts(assets.defaultSkin, assets.defaultHead),
      gameRoot: DEMO_ROOT,
      linked: linkedAtStart(switches.zorv),
    },
  });
  const service: Service = {
    ...settingsDemo(context),
    ...accountsDemo(context),
    ...launchDemo(context),
    ...gameFilesDemo(context),
    ...directoryDemo(context),
    ...capesDemo(context),
    ...skinsDemo(context),
    ...communityDemo(context),
    ...contentDemo(context),
    ...mediaDemo(context),
    ...supportDemo(context),
    subscribe: (handlers) => context.setHandlers(handlers),
    onMusic: (handler) => context.addMusic(handler),
  };
  const crash = sampleSession(true);
  return {
    service: switches.bidi ? withOutsideMarks(service) : service,
    preview: {
      switches,
      check: switches.bidi ? mark(sampleCheckReport(DEMO_ROOT), ["path", "gameRoot"]) : sampleCheckReport(DEMO_ROOT),
      plan: switches.bidi ? mark(sampleDirectoryPlan(PICKED_ROOT), ["current", "target"]) : sampleDirectoryPlan(PICKED_ROOT),
      crash: switches.bidi ? mark(crash, ["server", "address", "detail"]) : crash,
    },
  };
}

export function createDemoService(assets: Pick<Assets, "defaultSkin" | "defaultHead">, switches: PreviewSwitches = NO_SWITCHES): Service {
  return createDemo(assets, switches).service;
}
