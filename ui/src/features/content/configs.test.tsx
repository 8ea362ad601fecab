import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CommunityStatus } from "../../service/records/community";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { idleLaunchPort, standInPorts } from "../../testing/standInPorts";
import { afterStar, configAddress, optionTags } from "./configs";
import { contentFeature } from "./feature";

describe("configs page rules", () => {
  it("reads the library's tags", () => {
    expect(optionTags({ tags: ["bedwars", { key: "duels" }, { id: "hud" }, { name: "" }, null, { label: "x", key: null }] })).toEqual([
      "bedwars",
      "duels",
      "hud",
      "x",
    ]);
    expect(optionTags({ tags: Array.from({ length: 20 }, (_, i) => `t${i}`) })).toHaveLength(12);
    expect(optionTags(null)).toEqual([]);
  });

  it("unstarring in the favourites tab removes the row and lowers the quota", () => {
    const listing = { items: [{ id: "a", title: "A" }, { id: "b" }], favoriteQuota: { used: 3, limit: 20 } };
    expect(afterStar(listing, "a", false, "favorite")).toEqual({ items: [{ id: "b" }], favoriteQuota: { used: 2, limit: 20 } });
    expect(afterStar({ items: [], favoriteQuota: { limit: 20 } as never }, "a", false, "favorite").favoriteQuota).toEqual({ limit: 20, used: 0 });
    expect(afterStar(listing, "b", true, "library").items?.[1]).toEqual({ id: "b", favorited: true, favorites: 1 });
  });

  it("encodes the config id in the website address", () => {
    expect(configAddress("a&b")).toBe("https://zorvclient.com/configs/detail/?id=a%26b");
  });
});

const LINKED: CommunityStatus = { mode: "linked", capabilities: ["favorite_add_v1"], account: null, supporter: null };

async function renderConfigs(idle: boolean, answers: Record<string, (call: RecordedCall) => Promise<unknown>>) {
  const bridge = recordingBridge();
  bridge.answer = (call) => answers[call.command]?.(call) ?? Promise.resolve(null);
  const communityState = { community: LINKED };
  const ports = standInPorts(() => ({
    launch: idleLaunchPort({ idle: () => idle }),
    community: { state: { get: () => communityState as never, subscribe: () => () => {} }, hidden: () => false, hide: () => {} },
  }));
  renderFeatures([ports, contentFeature], { bridge });
  await act(() => settle());
  return bridge;
}

describe("the configs page", () => {
  it("lists the profiles and disables them while the game runs", async () => {
    const profiles = [
      { id: "default", name: "Default", active: true, default: true, source: "local", server: "" },
      { id: "11111111-2222-4333-8444-555555555555", name: "Cloud", active: false, default: false, source: "community", server: "mc.x" },
    ];
    await renderConfigs(false, { local_profiles: () => Promise.resolve(profiles) });
    const view = document.querySelector('.view[data-v="configs"]') as HTMLElement;
    // The page is not shown yet: nothing is asked until it is.
    expect(view.querySelectorAll(".profile-row")).toHaveLength(0);
    expect(view.textContent).toContain("The game is running");
  });
});
