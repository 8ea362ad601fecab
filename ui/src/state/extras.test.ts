import { describe, expect, it } from "vitest";
import type { CommunityStatus } from "../service/types";
import { OFFLINE_COMMUNITY, UNAVAILABLE_COMMUNITY, createExtrasController } from "./extras";

const linked = (name: string): CommunityStatus => ({ mode: "linked", capabilities: [name], account: null, supporter: null });

function pendingStatuses() {
  const pending: { resolve(status: CommunityStatus): void; reject(error: unknown): void }[] = [];
  const service = {
    communityStatus: () =>
      new Promise<CommunityStatus>((resolve, reject) => {
        pending.push({ resolve, reject });
      }),
  };
  return { pending, service };
}

const flush = async () => {
  for (let i = 0; i < 3; i++) await Promise.resolve();
};

describe("community status", () => {
  it("drops a reply that arrives after the account changed", async () => {
    const { pending, service } = pendingStatuses();
    const extras = createExtrasController(service, null);
    extras.setAccount({ type: "MICROSOFT", name: "Alex" });
    extras.setAccount({ type: "MICROSOFT", name: "Steve" });
    expect(extras.state.get()).toMatchObject({ community: null, communityLoading: true });
    pending[1]?.resolve(linked("steve"));
    await flush();
    pending[0]?.resolve(linked("alex"));
    await flush();
    expect(extras.state.get()).toMatchObject({ community: linked("steve"), communityLoading: false });
  });

  it.each([
    ["no account", null, null],
    ["an offline account", { type: "OFFLINE" as const, name: "Builder" }, OFFLINE_COMMUNITY],
  ])("asks nothing for %s", async (_name, account, community) => {
    const { pending, service } = pendingStatuses();
    const extras = createExtrasController(service, null);
    extras.setAccount({ type: "MICROSOFT", name: "Alex" });
    extras.setAccount(account);
    pending[0]?.resolve(linked("alex"));
    await flush();
    expect(pending).toHaveLength(1);
    expect(extras.state.get()).toMatchObject({ community, communityLoading: false });
  });

  it("shows an unreachable service as unavailable", async () => {
    const { pending, service } = pendingStatuses();
    const extras = createExtrasController(service, null);
    extras.setAccount({ type: "MICROSOFT", name: "Alex" });
    pending[0]?.reject({ code: "community.unavailable", detail: null });
    await flush();
    expect(extras.state.get().community).toEqual(UNAVAILABLE_COMMUNITY);
  });
});
