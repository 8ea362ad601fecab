import type { PortName, Ports } from "../state/ports";
import type { Service } from "../service/service";
import { defineSlice, type Feature, type FrameHost } from "../state/slice";
import { createStore } from "../state/store";

export type StandIns = { [K in PortName]?: Ports[K] };

/**
 * A feature that offers stand-ins for other features' ports, so a feature's tests render it alone
 * and still see what it asks of the others.
 */
export function standInPorts(make: (host: FrameHost) => StandIns): Feature {
  return {
    slice: defineSlice({
      key: "standIns",
      create(host) {
        const ports = make(host);
        for (const name of Object.keys(ports) as PortName[]) host.provide(name, ports[name] as never);
        return { api: {} };
      },
    }),
  };
}

/** A launch port with no launch running, for features that only look at it. */
export function idleLaunchPort(overrides: Partial<Ports["launch"]> = {}): Ports["launch"] {
  const view = { state: "idle" };
  return {
    idle: () => true,
    current: { get: () => null, subscribe: () => () => {} },
    describe: () => view as never,
    start: async () => {},
    history: { get: () => null, subscribe: () => () => {} },
    ...overrides,
  } as Ports["launch"];
}

/** A community port with no community account, never hidden. */
export function noCommunityPort(): Ports["community"] {
  const snapshot = { community: null };
  return {
    state: { get: () => snapshot as never, subscribe: () => () => {} },
    hidden: () => false,
    hide: () => {},
  } as unknown as Ports["community"];
}

/** The wardrobe's tab as the skins feature keeps it, for the capes' tests. */
export function wardrobeTabPort(tab: "cape" | "skin" = "cape"): Ports["skins"] {
  let current = tab;
  const listeners = new Set<() => void>();
  return {
    tab: {
      get: () => current,
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    shown: () => ({ src: "", slim: false }),
    changes: { get: () => null, subscribe: () => () => {} },
    setTab: (next) => {
      current = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

/** The wardrobe's stage as the capes feature keeps it, for the skins' tests. */
export function wardrobePort(closeStudio: () => void = () => {}): Ports["wardrobe"] {
  return { closeStudio, shown: () => null, capeImage: async () => null };
}

/** What the home stage's figure reads of the capes and the update: no cape worn, no update. */
export function figurePorts(): Pick<Ports, "capes" | "wardrobe" | "update"> {
  const state = { capes: null } as never;
  const none = { get: () => state, subscribe: () => () => {} };
  return {
    capes: { reload: async () => {}, state: none },
    wardrobe: { closeStudio: () => {}, shown: () => null, capeImage: async () => null },
    update: { required: () => false, notice: () => null },
  };
}

/** The home's own backdrop as the scene feature keeps it, over the backdrop commands, for the shots' tests. */
export function backdropPort(service: Pick<Service, "backdropSet" | "backdropClear">): Ports["media"] {
  const state = createStore({ backdrop: null as string | null, scene: null, sceneEndedMark: 0 });
  return {
    state,
    homeScene: () => null,
    setBackdrop: async (path = null) => {
      const picture = await service.backdropSet(path, "Choose a background picture");
      if (picture !== null) state.set({ ...state.get(), backdrop: picture });
      return picture !== null;
    },
    clearBackdrop: async () => {
      await service.backdropClear();
      state.set({ ...state.get(), backdrop: null });
    },
  };
}
