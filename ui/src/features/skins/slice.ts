import { useMemo } from "react";
import { useSlice } from "../../state/provider";
import { currentAccount } from "../../state/logic";
import { defineSlice } from "../../state/slice";
import { createStore, useStore } from "../../state/store";
import type { StudioTab } from "../../widgets/drop/router";
import { createSkinsController } from "./controller";
import { shownSkin } from "./logic";
import type { SkinsPort } from "./port";

/** The wardrobe's tab and the skins library of the current account. */
export const skinsSlice = defineSlice({
  key: "skins",
  create(host) {
    // The wardrobe opens on the capes tab.
    const tab = createStore<StudioTab>("cape");
    const skins = createSkinsController({
      service: host.service,
      account: () => host.get().accounts.current,
      studio: () => host.get().studio,
      setStudio: (open) => host.change((s) => (s.studio === open ? s : { ...s, studio: open })),
      tab: () => tab.get(),
      setTab: (next) => tab.set(next),
      t: host.t,
      toast: host.toast,
      showError: host.showError,
    });
    host.on("accountChanged", skins.accountChanged);
    tab.subscribe(skins.activity);
    const port: SkinsPort = {
      tab,
      setTab: (next) => tab.set(next),
      shown: () => {
        const { skins: view, pick } = skins.state.get();
        const shown = shownSkin(view, pick, currentAccount(host.get().accounts), host.assets.defaultSkin);
        return { src: shown.src, slim: shown.slim };
      },
      changes: skins.state,
    };
    host.provide("skins", port);
    host.state.subscribe(skins.activity);
    return {
      api: {
        tab,
        setTab: (next: StudioTab) => tab.set(next),
        state: skins.state,
        ...skins.operations,
      },
    };
  },
});

/** The skins state this render shows, with its operations. */
export function useSkins() {
  const { api } = useSlice(skinsSlice);
  const state = useStore(api.state);
  const tab = useStore(api.tab);
  return useMemo(() => ({ ...state, ...api, tab }), [state, tab, api]);
}
