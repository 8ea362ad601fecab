import { createContext, useContext, useMemo, useState, type ReactNode } from "react";
import type { StudioTab } from "../widgets/drop/router";

/** The wardrobe's skins state as the frame reads it; the skins feature fills it in. */
export interface SkinsValue {
  tab: StudioTab;
  setTab(tab: StudioTab): void;
  addSkin(file: File): Promise<void>;
}

const SkinsContext = createContext<SkinsValue | null>(null);

export function useSkins(): SkinsValue {
  const value = useContext(SkinsContext);
  if (value === null) throw new Error("useSkins needs SkinsProvider");
  return value;
}

/** Holds the wardrobe's tab; adding skins arrives with the skins library. */
export function SkinsProvider({ children }: { children?: ReactNode }) {
  const [tab, setTab] = useState<StudioTab>("skin");
  const value = useMemo<SkinsValue>(() => ({ tab, setTab, addSkin: async () => {} }), [tab]);
  return <SkinsContext value={value}>{children}</SkinsContext>;
}
