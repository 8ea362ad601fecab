import { useMemo } from "react";
import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { useStore } from "../../state/store";
import { createCapesController, type CapesHost } from "./controller";
import type { CapesPort, WardrobePort } from "./port";

/** The test seams of the cape state. */
export type CapesSeams = Partial<Pick<CapesHost, "now" | "randomUUID" | "prepare" | "celebrate" | "readAccent" | "applyAccent">>;

/** The wardrobe and the capes, with the seams tests give. */
export function makeCapesSlice(seams: CapesSeams = {}) {
  return defineSlice({
    key: "capes",
    create(host) {
      const capes = createCapesController({
        ...seams,
        service: host.service,
        account: () => host.get().accounts.current,
        launchIdle: () => host.port("launch").idle(),
        t: host.t,
        toast: host.toast,
        showError: host.showError,
        studio: () => host.get().studio,
        setStudio: (open) => host.change((s) => (s.studio === open ? s : { ...s, studio: open })),
        closeAccounts: () => host.change((s) => (s.accountsOpen ? { ...s, accountsOpen: false } : s)),
        capeAccent: () => host.get().config.capeAccent,
      });
      host.on("accountChanged", capes.accountChanged);
      // The accent follows the setting.
      let accentSetting = host.get().config.capeAccent;
      host.state.subscribe(() => {
        const setting = host.get().config.capeAccent;
        if (setting === accentSetting) return;
        accentSetting = setting;
        capes.refreshAccent();
      });
      const port: CapesPort = { reload: capes.operations.reloadCapes, state: capes.state };
      host.provide("capes", port);
      const wardrobe: WardrobePort = { closeStudio: capes.operations.closeStudio, shown: capes.shown, capeImage: capes.operations.capeImage };
      host.provide("wardrobe", wardrobe);

      return {
        api: { state: capes.state, shown: capes.shown, ...capes.operations },
        mount() {
          capes.accountChanged();
          // The wardrobe opens as asked, whatever the launch or the account panel show.
          if (host.switches.studio && host.get().accounts.current !== null) host.change((s) => ({ ...s, studio: true }));
          const onFocus = () => capes.windowFocused();
          host.scope.addEventListener("focus", onFocus);
          return () => host.scope.removeEventListener("focus", onFocus);
        },
        shortcut(action) {
          if (action.kind === "escape") {
            capes.escape();
            return true;
          }
          // Another page closes the wardrobe.
          if (action.kind === "go") capes.operations.closeStudio();
          return false;
        },
      };
    },
  });
}

export const capesSlice = makeCapesSlice();

/** The cape state this render shows, with its operations and the cape the wardrobe shows. */
export function useCapes() {
  const { api } = useSlice(capesSlice);
  const state = useStore(api.state);
  return useMemo(() => ({ ...state, ...api, capeShown: api.shown() }), [state, api]);
}
