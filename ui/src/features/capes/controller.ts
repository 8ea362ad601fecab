// The cape part of the central state: the current account's cape view, its pictures, wearing,
// and drafts with their uploads. Every reply is checked against the account it was asked for.
import type { Service } from "../../service/service";
import type { CapeItem, CapesView } from "../../service/records/capes";
import { capeLabel } from "../../texts/format";
import type { Translate } from "../../texts/translate";
import { celebrateCape } from "../../widgets/figure";
import { createStore } from "../../state/store";
import { accentFromCape, applyAccent, type AccentSet } from "./accent";
import {
  CAPES_STALE_MS,
  DRAFT_KEY,
  attemptAfterFailure,
  canDraft,
  capeError,
  capeShown,
  draftName,
  draftRefusal,
  findCape,
  gifSlot,
  isGifFile,
  isStaleView,
  pictureKey,
  uploadAttempt,
  uploadBlock,
  uploadedToast,
  type CapeDraft,
  type UploadAttempt,
} from "./logic";
import { convertGifFile } from "./gifConvert";
import { decodePicture, prepareCapeFile, type PrepareOptions } from "./prepare";

export interface CapeState {
  capes: CapesView | null;
  capesLoading: boolean;
  capePick: string | null;
  capeWearing: boolean;
  capeManaging: boolean;
  capeDraft: CapeDraft | null;
}

export const INITIAL_CAPES: CapeState = {
  capes: null,
  capesLoading: false,
  capePick: null,
  capeWearing: false,
  capeManaging: false,
  capeDraft: null,
};

type CapeService = Pick<
  Service,
  "capes" | "capeImage" | "wearCape" | "uploadCape" | "renameCape" | "deleteCape" | "uploadAnimatedCape" | "downloadCape"
>;

/** What the cape state needs of the rest of the page. */
export interface CapesHost {
  service: CapeService;
  /** The current account's name. */
  account(): string | null;
  launchIdle(): boolean;
  t: Translate;
  toast(text: string, kind?: "info" | "error"): void;
  showError(error: unknown): void;
  studio(): boolean;
  setStudio(open: boolean): void;
  closeAccounts(): void;
  capeAccent(): boolean;
  now?(): number;
  randomUUID?(): string;
  prepare?: Partial<PrepareOptions>;
  celebrate?(): void;
  readAccent?(picture: string, item: CapeItem): Promise<AccentSet | null>;
  applyAccent?(accent: AccentSet | null): void;
}

export function createCapesController(host: CapesHost) {
  const state = createStore<CapeState>(INITIAL_CAPES);
  const now = host.now ?? (() => Date.now());
  const randomUUID = host.randomUUID ?? (() => crypto.randomUUID());
  const prepare: PrepareOptions = { convertGif: convertGifFile, decode: decodePicture, ...host.prepare };
  const celebrate = host.celebrate ?? celebrateCape;
  const readAccent = host.readAccent ?? ((picture, item) => accentFromCape(picture, item.animation));
  const writeAccent = host.applyAccent ?? ((accent) => applyAccent(accent));

  const get = () => state.get();
  const patch = (changes: Partial<CapeState>) => state.set({ ...get(), ...changes });

  // A new account starts a new epoch; a reply from an earlier one changes nothing.
  let epoch = 0;
  let pictures = new Map<string, Promise<string | null>>();
  let attempt: UploadAttempt | null = null;
  let lastRefresh = 0;

  const ticket = () => {
    const account = host.account();
    const at = epoch;
    return { account, current: () => at === epoch && host.account() === account };
  };

  const reloadCapes = async () => {
    const request = ticket();
    if (request.account === null) return;
    patch({ capesLoading: true });
    lastRefresh = now();
    try {
      const view = await host.service.capes(true);
      if (request.current()) patch({ capes: view });
    } catch (error) {
      if (request.current()) host.showError(error);
    } finally {
      if (request.current()) patch({ capesLoading: false });
    }
  };

  /** Forgets everything of the previous account and loads the new one's view. */
  const accountChanged = () => {
    epoch++;
    pictures = new Map();
    attempt = null;
    lastRefresh = 0;
    state.set(INITIAL_CAPES);
    const request = ticket();
    if (request.account === null) {
      if (host.studio()) host.setStudio(false);
      return;
    }
    // The back end's last view shows at once; the fresh one follows.
    host.service.capes(false).then(
      (view) => {
        if (request.current() && get().capes === null) patch({ capes: view });
      },
      () => {},
    );
    void reloadCapes();
  };

  const capeImage = (item: CapeItem | null): Promise<string | null> => {
    if (item === null || !item.hasImage) return Promise.resolve(null);
    const draft = get().capeDraft;
    if (item.key === DRAFT_KEY) return Promise.resolve(draft?.src ?? null);
    const key = pictureKey(item);
    const cached = pictures.get(key);
    if (cached) return cached;
    const cache = pictures;
    const picture = host.service.capeImage(item.key).catch(() => {
      // A failed picture may be asked for again later.
      if (cache.get(key) === picture) cache.delete(key);
      return null;
    });
    cache.set(key, picture);
    return picture;
  };

  const reloadIfStale = () => {
    if (now() - lastRefresh > CAPES_STALE_MS) void reloadCapes();
  };

  const openStudio = () => {
    if (!host.launchIdle() || host.account() === null) return;
    host.closeAccounts();
    patch({ capePick: null });
    host.setStudio(true);
    reloadIfStale();
  };

  const closeStudio = () => {
    host.setStudio(false);
    patch({ capePick: null, capeDraft: null });
  };

  const label = (item: CapeItem) => capeLabel(host.t, item);

  const wearPick = async () => {
    const s = get();
    const key = s.capePick ?? s.capes?.worn ?? null;
    const item = findCape(s.capes, key);
    if (item === null || s.capeWearing) return;
    const request = ticket();
    patch({ capeWearing: true });
    try {
      const view = await host.service.wearCape(item.key);
      if (!request.current()) return;
      patch({ capes: view, capePick: null });
      celebrate();
      host.toast(host.t("cape.worn", label(item)));
    } catch (error) {
      if (!request.current()) return;
      host.showError(error);
      void reloadCapes();
    } finally {
      if (request.current()) patch({ capeWearing: false });
    }
  };

  /** Upload, rename and delete: one at a time, for the account that asked. */
  const change = async (send: (account: string) => Promise<CapesView>, succeeded: (view: CapesView) => void, failed?: (error: unknown) => void) => {
    const request = ticket();
    if (request.account === null || get().capeManaging) return false;
    const account = request.account;
    patch({ capeManaging: true });
    try {
      const view = await send(account);
      if (!request.current()) return false;
      patch({ capes: view });
      lastRefresh = now();
      succeeded(view);
      return true;
    } catch (error) {
      if (!request.current()) return false;
      failed?.(error);
      host.showError(error);
      if (isStaleView(error)) void reloadCapes();
      return false;
    } finally {
      if (request.current()) patch({ capeManaging: false });
    }
  };

  /** The revision a change of a cape expects; a cape missing from the view, or without one, is a conflict. */
  const revisionOf = (key: string): number => {
    const revision = findCape(get().capes, key)?.revision ?? null;
    if (revision === null) throw capeError("cape.conflict");
    return revision;
  };

  const renameCape = (key: string, name: string) =>
    change(
      (account) => host.service.renameCape(account, key, name, revisionOf(key)),
      () => {},
    );

  const deleteCape = (key: string) => {
    const item = findCape(get().capes, key);
    return change(
      (account) => host.service.deleteCape(account, key, revisionOf(key)),
      () => {
        patch({ capePick: null });
        host.toast(host.t("cape.deleted", item === null ? key : label(item)));
      },
    );
  };

  const downloadCape = async (key: string) => {
    const account = host.account();
    if (account === null) return;
    try {
      if (await host.service.downloadCape(account, key, host.t("dialog.cape"))) host.toast(host.t("cape.saved"));
    } catch (error) {
      host.showError(error);
    }
  };

  const draftCape = async (file: File, slot: string | null = null) => {
    const request = ticket();
    const s = get();
    if (request.account === null || !canDraft(s.capes)) return;
    const target = isGifFile(file) ? gifSlot(s.capes, s.capePick, slot) : slot;
    const refusal = draftRefusal(s.capes, file, target);
    if (refusal !== null) {
      host.showError(refusal);
      return;
    }
    try {
      const picture = await prepareCapeFile(file, prepare);
      if (!request.current()) return;
      attempt = null;
      const draft: CapeDraft = {
        ...picture,
        bytes: file.size,
        id: randomUUID(),
        slot: target,
        name: isGifFile(file) ? "" : draftName(file.name),
      };
      patch({ capeDraft: draft, capePick: DRAFT_KEY });
    } catch (error) {
      if (request.current()) host.showError(error);
    }
  };

  const nameDraft = (name: string) => {
    const draft = get().capeDraft;
    if (draft !== null) patch({ capeDraft: { ...draft, name } });
  };

  const discardDraft = () => patch({ capeDraft: null, capePick: get().capePick === DRAFT_KEY ? null : get().capePick });

  const sendDraft = async () => {
    const s = get();
    const draft = s.capeDraft;
    if (draft === null) return false;
    const name = draft.name.trim();
    if ((draft.slot === null && name === "") || uploadBlock(s.capes, draft) !== null) return false;
    let revision = 0;
    if (draft.slot !== null) {
      const slotItem = findCape(s.capes, draft.slot);
      if (slotItem?.revision == null) {
        host.showError(capeError("cape.conflict"));
        void reloadCapes();
        return false;
      }
      revision = slotItem.revision;
    }
    const tried = uploadAttempt(attempt, draft, name, revision, randomUUID);
    attempt = tried;
    return change(
      (account) =>
        draft.slot !== null && draft.animation !== null
          ? host.service.uploadAnimatedCape(
              account,
              draft.slot,
              draft.pngBase64,
              draft.animation.frames,
              draft.animation.delays,
              tried.revision,
              tried.requestId,
            )
          : host.service.uploadCape(account, name, draft.pngBase64, tried.requestId),
      (view) => {
        attempt = null;
        patch({ capeDraft: null, capePick: view.uploaded?.key ?? null });
        celebrate();
        const toast = uploadedToast(view, draft, name);
        host.toast(host.t(toast.key, toast.item === null ? toast.name : label(toast.item)));
      },
      (error) => {
        if (attempt === tried) attempt = attemptAfterFailure(tried, error);
      },
    );
  };

  // The accent follows the worn cape while the setting is on; an older answer is dropped.
  let accentFor: string | null = null;
  let accentToken = 0;
  const refreshAccent = () => {
    const s = get();
    const worn = findCape(s.capes, s.capes?.worn ?? null);
    const key = host.capeAccent() && worn !== null && worn.hasImage ? pictureKey(worn) : null;
    if (key === accentFor) return;
    accentFor = key;
    const token = ++accentToken;
    if (key === null || worn === null) {
      writeAccent(null);
      return;
    }
    void capeImage(worn)
      .then((picture) => (picture === null ? null : readAccent(picture, worn)))
      .catch(() => null)
      .then((accent) => {
        if (token === accentToken) writeAccent(accent);
      });
  };
  state.subscribe(refreshAccent);

  return {
    state,
    accountChanged,
    refreshAccent,
    /** While the wardrobe is open, coming back to the window reloads a stale view. */
    windowFocused: () => {
      if (host.studio()) reloadIfStale();
    },
    /** Escape: a shown draft goes first, then the wardrobe. */
    escape: () => {
      const s = get();
      if (s.capePick === DRAFT_KEY && s.capeDraft !== null) discardDraft();
      else if (host.studio()) closeStudio();
    },
    shown: () => capeShown(get().capes, get().capePick, get().capeDraft),
    operations: {
      openStudio,
      closeStudio,
      reloadCapes,
      pickCape: (key: string | null) => patch({ capePick: key }),
      wearPick,
      capeImage,
      draftCape,
      nameDraft,
      discardDraft,
      sendDraft,
      renameCape,
      deleteCape,
      downloadCape,
    },
  };
}

export type CapesController = ReturnType<typeof createCapesController>;
