import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { useStore } from "../../state/store";
import { createCommunityController } from "./controller";
import type { CommunityPort } from "./port";

/** The community site's state: linked status, players online, notices, banners, redeem preview. */
export const communitySlice = defineSlice({
  key: "community",
  create(host) {
    const community = createCommunityController({
      service: host.service,
      still: host.still,
      storage: host.storage,
      scope: host.scope,
      host: {
        state: host.state,
        openSheet: host.openSheet,
        offerSheet: host.offerSheet,
        closeSheet: host.closeSheet,
        toast: (text) => host.toast(text),
        t: host.t,
        language: host.language,
        reloadCapes: () => host.port("capes").reload(),
      },
    });
    const port: CommunityPort = { state: community.state, hidden: community.hidden, hide: community.hide };
    host.provide("community", port);
    return { api: community, mount: community.mount };
  },
});

/** The community state this render shows, with its operations. */
export function useCommunity() {
  const { api } = useSlice(communitySlice);
  return { ...useStore(api.state), ...api };
}
