import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Announcement, CommunityStatus, MachineInfo, PlayHistory, SceneInfo, SessionSummary } from "../service/types";
import { useApp } from "./app";
import { createExtrasController, type ExtrasState } from "./extras/controller";
import { visibleScene } from "./extras/logic";
import { useStore } from "./store";

export { OFFLINE_COMMUNITY, UNAVAILABLE_COMMUNITY, accountKey } from "./extras/logic";

/** What pages and sheets read beside the launcher's core flow. */
export interface ExtrasValue {
  community: CommunityStatus | null;
  communityLoading: boolean;
  reloadCommunity(): Promise<void>;
  /** Whether the linked community account has a capability. */
  can(capability: string): boolean;
  /** The link sheet's report of a successful link. */
  linked(result: { accountHint?: string | null } | null): void;
  onlineCount: number | null;
  session: SessionSummary | null;
  history: PlayHistory | null;
  dismissSession(): void;
  notice: Announcement | null;
  dismissNotice(): void;
  machine: MachineInfo | null;
  backdrop: string | null;
  /** The website's scene while the settings allow it and it has not ended, else null. */
  homeScene: SceneInfo | null;
  /** Resolves to whether a picture was set; null lets the back end ask for a file. */
  setBackdrop(path?: string | null): Promise<boolean>;
  clearBackdrop(): Promise<void>;
  redeem: ExtrasState["redeem"];
  previewRedeem(code: string): Promise<void>;
  clearRedeem(): void;
  /** Whether the current account has hidden a banner. */
  hidden(key: string): boolean;
  hide(key: string): void;
}

const ExtrasContext = createContext<ExtrasValue | null>(null);

export function useExtras(): ExtrasValue {
  const value = useContext(ExtrasContext);
  if (value === null) throw new Error("useExtras needs ExtrasProvider");
  return value;
}

function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function ExtrasProvider({ session, children }: { session: SessionSummary | null; children?: ReactNode }) {
  const app = useApp();
  const { controller: appController, service, still, config } = app;
  const [controller] = useState(() =>
    createExtrasController({
      service,
      session,
      still,
      storage: safeLocalStorage(),
      host: {
        state: appController.state,
        openSheet: appController.openSheet,
        toast: (text) => appController.toast(text),
        t: appController.t,
        language: appController.language,
        reloadCapes: appController.reloadCapes,
      },
    }),
  );
  const state = useStore(controller.state);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    // Background reads begin once the page is up and listening.
    void appController.started.then(() => {
      if (live) stop = controller.mount();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [appController, controller]);

  const value = useMemo<ExtrasValue>(
    () => ({
      community: state.community,
      communityLoading: state.communityLoading,
      onlineCount: state.onlineCount,
      session: state.session,
      history: state.history,
      notice: state.notice,
      machine: state.machine,
      backdrop: state.backdrop,
      redeem: state.redeem,
      homeScene: visibleScene(state.scene, config.siteScene, Date.now(), state.sceneEndedMark),
      reloadCommunity: controller.reloadCommunity,
      can: controller.can,
      linked: controller.linked,
      dismissSession: controller.dismissSession,
      dismissNotice: controller.dismissNotice,
      setBackdrop: controller.setBackdrop,
      clearBackdrop: controller.clearBackdrop,
      previewRedeem: controller.previewRedeem,
      clearRedeem: controller.clearRedeem,
      hidden: controller.hidden,
      hide: controller.hide,
    }),
    [controller, state, config.siteScene],
  );
  return <ExtrasContext value={value}>{children}</ExtrasContext>;
}
