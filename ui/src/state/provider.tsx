import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { AccountEntry } from "../service/records/accounts";
import type { LanguageCode } from "../service/types";
import type { Assets } from "../widgets/assets/assets";
import { MotionContext } from "../widgets/motion/motion";
import { SheetHostContext } from "../widgets/sheet/Sheet";
import { ShownPageContext } from "../widgets/view/View";
import { createAppController, type AppController, type AppControllerOptions } from "./controller";
import { currentAccount, type AppState } from "./logic";
import type { PageId, SheetId } from "./nav";
import type { PortName, Ports } from "./ports";
import type { Feature, Slice, SlotName } from "./slice";
import { useStore } from "./store";

// The service stays with the slices that were made with it: components ask through their slice.
type Operations = Omit<
  AppController,
  "state" | "service" | "mount" | "boot" | "language" | "skinOf" | "headOf" | "assets" | "translatorFor" | "slice" | "record" | "port"
>;

/** What every page and sheet reads and calls of the frame; a feature's own part comes from useSlice. */
export interface AppValue extends AppState, Operations {
  /** The whole page state this render shows, with every slice's record. */
  snapshot: AppState;
  assets: Assets;
  version: string;
  launcherBuildChannel: string;
  platform: string;
  defaultRoot: string;
  rootOverridden: boolean;
  language: LanguageCode;
  account: AccountEntry | null;
  otherAccounts: AccountEntry[];
  skinOf(account: AccountEntry | null): string;
  headOf(account: AccountEntry | null): string;
}

const AppContext = createContext<AppValue | null>(null);
/** Where useSlice and usePort find the slices' operations and the ports; not handed to components. */
const SlicesContext = createContext<Pick<AppController, "slice" | "port"> | null>(null);
const FeaturesContext = createContext<readonly Feature[]>([]);

export function useApp(): AppValue {
  const value = useContext(AppContext);
  if (value === null) throw new Error("useApp needs AppProvider");
  return value;
}

function useSlices(): Pick<AppController, "slice" | "port"> {
  const slices = useContext(SlicesContext);
  if (slices === null) throw new Error("useSlice and usePort need AppProvider");
  return slices;
}

/** A slice's record as this render shows it, and its operations. */
export function useSlice<K extends string, S, Api>(definition: Slice<K, S, Api>): { record: S; api: Api } {
  const { snapshot } = useApp();
  return { record: (snapshot as AppState & Record<K, S>)[definition.key], api: useSlices().slice(definition) };
}

/** Another feature's port. */
export function usePort<K extends PortName>(name: K): Ports[K] {
  return useSlices().port(name);
}

/** Every feature's piece for a place, in the order the features are listed. */
export function Slot({ name }: { name: SlotName }) {
  const features = useContext(FeaturesContext);
  return features.map((feature, index) => {
    const Piece = feature.slots?.[name];
    return Piece === undefined ? null : <Piece key={index} />;
  });
}

/** The page a feature declared under this id. */
export function FeaturePage({ page }: { page: PageId }) {
  const Page = useContext(FeaturesContext).find((feature) => feature.pages?.[page] !== undefined)?.pages?.[page]?.view;
  return Page === undefined ? null : <Page />;
}

/** The sheet a feature declared under this id. */
export function FeatureSheet({ sheet }: { sheet: SheetId }) {
  const Sheet = useContext(FeaturesContext).find((feature) => feature.sheets?.[sheet] !== undefined)?.sheets?.[sheet]?.view;
  return Sheet === undefined ? null : <Sheet />;
}

function appValue(controller: AppController, state: AppState): AppValue {
  const { boot, service: _service, ...operations } = controller;
  const account = currentAccount(state.accounts);
  return {
    ...operations,
    ...state,
    snapshot: state,
    version: boot.version,
    launcherBuildChannel: boot.launcherBuildChannel,
    platform: boot.platform,
    defaultRoot: boot.defaultRoot,
    rootOverridden: boot.rootOverridden,
    language: controller.language(),
    t: controller.translatorFor(controller.language()),
    account,
    otherAccounts: state.accounts.accounts.filter((entry) => entry !== account),
    skinOf: controller.skinOf,
    headOf: controller.headOf,
  };
}

export interface AppProviderProps extends Omit<AppControllerOptions, "storage" | "scope"> {
  /** Every feature of the page, in the order their slices start and their pieces show. */
  features: readonly Feature[];
  /** Resolves once the window has been asked to show; the state starts listening then. */
  started?: Promise<void>;
  children?: ReactNode;
}

/** The page's state, at the root of the page for its whole life. */
export function AppProvider({ children, started, features, ...options }: AppProviderProps) {
  const [controller] = useState(() => createAppController({ ...options, features }));
  const state = useStore(controller.state);
  const value = useMemo(() => appValue(controller, state), [controller, state]);
  const slices = useMemo(() => ({ slice: controller.slice, port: controller.port }), [controller]);
  useEffect(() => {
    let unmount: (() => void) | null = null;
    let gone = false;
    void Promise.resolve(started).then(() => {
      if (!gone) unmount = controller.mount();
    });
    return () => {
      gone = true;
      unmount?.();
    };
  }, [controller, started]);

  const sheetHost = useMemo(
    () => ({ open: state.sheet, close: controller.closeSheet, closeLabel: value.t("common.close") }),
    [controller, state.sheet, value.t],
  );
  return (
    <AppContext value={value}>
      <FeaturesContext value={features}>
        <MotionContext value={controller.motion}>
          <ShownPageContext value={state.shownPage}>
            <SheetHostContext value={sheetHost}>
              <SlicesContext value={slices}>{children}</SlicesContext>
            </SheetHostContext>
          </ShownPageContext>
        </MotionContext>
      </FeaturesContext>
    </AppContext>
  );
}
