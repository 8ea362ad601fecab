// The skins part of the wardrobe: the current account's library as the back end last answered,
// the picked skin, and the changing commands, one at a time, beside at most one wear.
import type { SkinState } from "../../service/records/capes";
import type { Service } from "../../service/service";
import { createStore } from "../../state/store";
import type { Translate } from "../../texts/translate";
import type { StudioTab } from "../../widgets/drop/router";
import { pictureSize } from "../../widgets/pictureSize";
import { OWN, base64Of, isSkinSize, pickAfterAdd, skinFileAllowed, skinInvalid, skinNameFromFile } from "./logic";

export interface SkinsState {
  skins: SkinState | null;
  loading: boolean;
  pick: string;
  busy: boolean;
  wearing: boolean;
}

export const INITIAL_SKINS: SkinsState = { skins: null, loading: false, pick: OWN, busy: false, wearing: false };

type SkinService = Pick<Service, "skinLibrary" | "skinAdd" | "skinKeepOwn" | "skinUpdate" | "skinRemove" | "skinWear">;

/** Decodes a picture for its size; rejects when it is no picture. */
export type SizeReader = (bytes: Uint8Array) => Promise<{ width: number; height: number }>;

export interface SkinsHost {
  service: SkinService;
  account(): string | null;
  /** The wardrobe is open. */
  studio(): boolean;
  setStudio(open: boolean): void;
  tab(): StudioTab;
  setTab(tab: StudioTab): void;
  t: Translate;
  toast(text: string, kind?: "info" | "error"): void;
  showError(error: unknown): void;
  readSize?: SizeReader;
}

/** The name and Base64 of a file that passes the page's check; rejects with "skin.invalid". */
export async function readSkinFile(file: File, readSize: SizeReader): Promise<{ name: string; pngBase64: string }> {
  if (!skinFileAllowed(file)) throw skinInvalid();
  const bytes = new Uint8Array(await file.arrayBuffer());
  const size = await readSize(bytes).catch(() => null);
  if (size === null || !isSkinSize(size.width, size.height)) throw skinInvalid();
  return { name: skinNameFromFile(file.name), pngBase64: base64Of(bytes) };
}

export function createSkinsController(host: SkinsHost) {
  const state = createStore<SkinsState>(INITIAL_SKINS);
  const readSize = host.readSize ?? pictureSize;
  const get = () => state.get();
  const set = (change: Partial<SkinsState>) => state.set({ ...get(), ...change });
  let request = 0;
  let active = false;

  /** A new library answer; a skin that has just become worn takes the pick from the own one. */
  const receive = (skins: SkinState, pick = get().pick) => {
    const newlyWorn = skins.worn !== null && skins.worn !== (get().skins?.worn ?? null);
    set({ skins, pick: pick === OWN && newlyWorn ? skins.worn! : pick });
  };

  async function reload() {
    const mine = ++request;
    set({ loading: true });
    try {
      const skins = await host.service.skinLibrary();
      if (mine === request) receive(skins);
    } catch (error) {
      if (mine === request) host.showError(error);
    } finally {
      if (mine === request) set({ loading: false });
    }
  }

  /** One changing command: its answer replaces the library unless the account changed meanwhile. */
  async function change(send: () => Promise<SkinState>, followUp?: (next: SkinState, previous: SkinState | null) => string | null) {
    const account = host.account();
    set({ busy: true });
    try {
      const next = await send();
      if (host.account() !== account) return;
      const previous = get().skins;
      const pick = followUp?.(next, previous);
      receive(next, pick ?? get().pick);
    } catch (error) {
      if (host.account() === account) host.showError(error);
    } finally {
      set({ busy: false });
    }
  }

  const isActive = () => host.studio() && host.tab() === "skin";

  /** Follows the wardrobe: entering the skins tab reloads; leaving it picks the worn skin again. */
  function activity() {
    const now = isActive();
    if (now === active) return;
    active = now;
    if (now) void reload();
    else set({ pick: get().skins?.worn ?? OWN });
  }

  function accountChanged() {
    request++;
    set({ skins: null, pick: OWN, loading: false });
    if (isActive()) void reload();
  }

  const operations = {
    reload,
    pickSkin: (id: string) => set({ pick: id }),
    addSkin: async (file: File) => {
      set({ busy: true });
      let read: { name: string; pngBase64: string };
      try {
        read = await readSkinFile(file, readSize);
      } catch (error) {
        host.showError(error);
        set({ busy: false });
        return;
      }
      await change(() => host.service.skinAdd(read.name, read.pngBase64, null), pickAfterAdd);
    },
    keepOwn: () => change(() => host.service.skinKeepOwn(), (next) => next.worn),
    renameSkin: (id: string, name: string) => change(() => host.service.skinUpdate(id, { name })),
    setSlim: (id: string, slim: boolean) => change(() => host.service.skinUpdate(id, { slim })),
    removeSkin: (id: string) => {
      const picked = get().pick === id;
      return change(() => host.service.skinRemove(id), () => (picked ? OWN : null));
    },
    wearSkin: async () => {
      const { skins, pick, wearing } = get();
      if (skins === null || pick === OWN || pick === skins.worn || wearing) return;
      const account = host.account();
      set({ wearing: true });
      try {
        const next = await host.service.skinWear(pick);
        if (host.account() !== account) return;
        receive(next);
        host.toast(host.t(next.account === "OFFLINE" ? "skin.wornOffline" : "skin.worn"));
      } catch (error) {
        if (host.account() === account) host.showError(error);
      } finally {
        set({ wearing: false });
      }
    },
    openWardrobe: (file?: File) => {
      host.setTab("skin");
      host.setStudio(true);
      if (file) void operations.addSkin(file);
    },
  };

  return { state, operations, activity, accountChanged };
}
