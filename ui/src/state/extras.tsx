import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { Service } from "../service/service";
import type { AccountEntry, CommunityStatus, SessionSummary } from "../service/types";
import { useApp } from "./app";
import { createStore, useStore } from "./store";

/** The account a community reply belongs to: its type and name, or null without an account. */
export function accountKey(account: Pick<AccountEntry, "type" | "name"> | null): string | null {
  return account === null ? null : `${account.type}:${account.name}`;
}

export const OFFLINE_COMMUNITY: CommunityStatus = { mode: "offline", capabilities: [], account: null, supporter: null };
export const UNAVAILABLE_COMMUNITY: CommunityStatus = { mode: "unavailable", capabilities: [], account: null, supporter: null };

export interface ExtrasState {
  community: CommunityStatus | null;
  communityLoading: boolean;
  session: SessionSummary | null;
}

/**
 * The state beside the launcher's core flow. Each community request remembers the account it was
 * made for; a reply for an account that is no longer the latest one changes nothing.
 */
export function createExtrasController(service: Pick<Service, "communityStatus">, session: SessionSummary | null) {
  const state = createStore<ExtrasState>({ community: null, communityLoading: false, session });
  let account: Pick<AccountEntry, "type" | "name"> | null = null;
  let latest: string | null = null;
  const patch = (changes: Partial<ExtrasState>) => state.set({ ...state.get(), ...changes });

  const reloadCommunity = async () => {
    const key = accountKey(account);
    latest = key;
    if (account === null || account.type !== "MICROSOFT") {
      patch({ community: account === null ? null : OFFLINE_COMMUNITY, communityLoading: false });
      return;
    }
    patch({ communityLoading: true });
    let status: CommunityStatus;
    try {
      status = await service.communityStatus();
    } catch {
      status = UNAVAILABLE_COMMUNITY;
    }
    if (latest === key) patch({ community: status, communityLoading: false });
  };

  return {
    state,
    reloadCommunity,
    /** A new current account clears the status of the previous one and asks again. */
    setAccount(next: Pick<AccountEntry, "type" | "name"> | null) {
      if (accountKey(next) === accountKey(account)) return;
      account = next;
      patch({ community: null });
      void reloadCommunity();
    },
    setSession: (next: SessionSummary | null) => patch({ session: next }),
  };
}

export interface ExtrasValue extends ExtrasState {
  reloadCommunity(): Promise<void>;
  /** Whether the linked community account has a capability. */
  can(capability: string): boolean;
}

const ExtrasContext = createContext<ExtrasValue | null>(null);

export function useExtras(): ExtrasValue {
  const value = useContext(ExtrasContext);
  if (value === null) throw new Error("useExtras needs ExtrasProvider");
  return value;
}

export function ExtrasProvider({ session, children }: { session: SessionSummary | null; children?: ReactNode }) {
  const { service, account, controller: app } = useApp();
  const [controller] = useState(() => createExtrasController(service, session));
  const state = useStore(controller.state);
  const type = account?.type ?? null;
  const name = account?.name ?? null;

  useEffect(() => {
    let live = true;
    // Background reads begin once the page is up and listening.
    void app.started.then(() => {
      if (live) controller.setAccount(type === null || name === null ? null : { type, name });
    });
    return () => {
      live = false;
    };
  }, [app, controller, type, name]);

  useEffect(() => {
    const onSession = (event: Event) => controller.setSession((event as CustomEvent<SessionSummary>).detail ?? null);
    window.addEventListener("zorv-session", onSession);
    return () => window.removeEventListener("zorv-session", onSession);
  }, [controller]);

  const value = useMemo<ExtrasValue>(
    () => ({
      ...state,
      reloadCommunity: controller.reloadCommunity,
      can: (capability) => state.community?.mode === "linked" && state.community.capabilities.includes(capability),
    }),
    [controller, state],
  );
  return <ExtrasContext value={value}>{children}</ExtrasContext>;
}
