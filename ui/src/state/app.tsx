import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Service } from "../service/service";
import type { ShellWindowControls } from "../service/shellWindow";
import type { AccountEntry, BootSnapshot, CapeItem, LanguageCode } from "../service/types";
import type { Rate } from "../texts/format";
import type { Assets } from "../widgets/assets/assets";
import { MotionContext } from "../widgets/motion/motion";
import { SheetHostContext } from "../widgets/sheet/Sheet";
import { ShownPageContext } from "../widgets/view/View";
import type { CapeState } from "./capes/controller";
import { createAppController, type AppController, type PreviewStart } from "./controller";
import { launchStatusView, type LaunchStatusView } from "./launchView";
import { currentAccount, kindKey, type AppState } from "./logic";
import { useStore } from "./store";

type Operations = Omit<
  AppController,
  | "state"
  | "mount"
  | "started"
  | "boot"
  | "tint"
  | "language"
  | "skinOf"
  | "headOf"
  | "assets"
  | "stores"
  | "translatorFor"
  | "capeController"
>;

/** What every page and sheet reads and calls. */
export interface AppValue extends Omit<AppState, "launch" | "launchKey" | "config">, CapeState, Operations {
  controller: AppController;
  assets: Assets;
  stores: AppController["stores"];
  version: string;
  launcherBuildChannel: string;
  platform: string;
  defaultRoot: string;
  rootOverridden: boolean;
  language: LanguageCode;
  config: AppState["config"];
  tint: ReturnType<AppController["tint"]>;
  action: string;
  account: AccountEntry | null;
  otherAccounts: AccountEntry[];
  skinOf(account: AccountEntry | null): string;
  headOf(account: AccountEntry | null): string;
  kindOf(account: AccountEntry): string;
  /** The launch status as of the last change of its kind; useLaunchView follows every record. */
  launch: LaunchStatusView;
  /** The cape the wardrobe shows: the draft, the picked cape or the worn one. */
  capeShown: CapeItem | null;
}

const AppContext = createContext<AppValue | null>(null);

export function useApp(): AppValue {
  const value = useContext(AppContext);
  if (value === null) throw new Error("useApp needs AppProvider");
  return value;
}

function appValue(controller: AppController, state: AppState, capes: CapeState): AppValue {
  const { boot } = controller;
  const account = currentAccount(state.accounts);
  const { launch: _launch, launchKey: _key, ...rest } = state;
  return {
    ...controller,
    ...rest,
    ...capes,
    capeShown: controller.capeController.shown(),
    controller,
    version: boot.version,
    launcherBuildChannel: boot.launcherBuildChannel,
    platform: boot.platform,
    defaultRoot: boot.defaultRoot,
    rootOverridden: boot.rootOverridden,
    language: controller.language(),
    t: controller.translatorFor(controller.language()),
    tint: controller.tint(),
    action: state.config.avatarAction,
    account,
    otherAccounts: state.accounts.accounts.filter((entry) => entry !== account),
    skinOf: controller.skinOf,
    headOf: controller.headOf,
    kindOf: (entry) => controller.t(kindKey(entry)),
    launch: launchStatusView(state.launch, controller.t),
  };
}

export interface AppProviderProps {
  service: Service;
  shell: ShellWindowControls;
  boot: BootSnapshot;
  assets: Assets;
  motion: boolean;
  still: boolean;
  languageChanged?(code: LanguageCode): void;
  /** Resolves once the window has been asked to show; the state starts listening then. */
  started?: Promise<void>;
  preview?: PreviewStart;
  children?: ReactNode;
}

/** The page's central state, at the root of the page for its whole life. */
export function AppProvider({ children, started, ...options }: AppProviderProps) {
  const [controller] = useState(() => createAppController(options));
  const state = useStore(controller.state);
  const capes = useStore(controller.capeController.state);
  const value = useMemo(() => appValue(controller, state, capes), [controller, state, capes]);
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
      <MotionContext value={controller.motion}>
        <ShownPageContext value={state.shownPage}>
          <SheetHostContext value={sheetHost}>{children}</SheetHostContext>
        </ShownPageContext>
      </MotionContext>
    </AppContext>
  );
}

/** The launch status of every launch record, with the download's rate. */
export function useLaunchView(): LaunchStatusView & { rate: Rate | null } {
  const { stores, t } = useApp();
  const event = useStore(stores.currentLaunch);
  const rate = useStore(stores.launchRate);
  return useMemo(() => ({ ...launchStatusView(event, t), rate }), [event, rate, t]);
}
