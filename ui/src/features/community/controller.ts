// The community site's state beside the launcher's core flow: the linked status of the current
// account, the players online, the notice sheet of announcements, hidden banners and the redeem
// preview. Every background read fails silently and keeps the previous value; every late reply is
// dropped by comparing it with the latest request.
import type { Service } from "../../service/service";
import type { AccountEntry } from "../../service/records/accounts";
import type { Announcement, CommunityStatus, RedeemPreview } from "../../service/records/community";
import type { LanguageCode } from "../../service/types";
import { currentAccount, type AppState } from "../../state/logic";
import type { SheetId } from "../../state/nav";
import type { Watched } from "../../state/ports";
import { readStorage, writeStorage } from "../../state/storage";
import { createStore } from "../../state/store";
import { ownedTimers } from "../../state/timers";
import type { Translate } from "../../texts/translate";
import {
  DISMISSED_KEY,
  NOTICE_DELAY_MS,
  ONLINE_COUNT_MS,
  UNAVAILABLE_COMMUNITY,
  accountKey,
  bannerEntry,
  chooseNotice,
  communityWithoutRequest,
  hasCapability,
  mergeNotice,
  noticeEntry,
  readDismissed,
  withDismissed,
} from "./logic";

export interface CommunityState {
  community: CommunityStatus | null;
  communityLoading: boolean;
  onlineCount: number | null;
  notice: Announcement | null;
  redeem: { code: string; preview: RedeemPreview } | null;
  dismissed: string[];
}

type CommunityService = Pick<
  Service,
  | "communityStatus"
  | "communityActivity"
  | "onlineCount"
  | "announcements"
  | "announcement"
  | "announcementImage"
  | "redeemPreview"
  | "redeemCode"
  | "bindBegin"
  | "bindCancel"
  | "bindSite"
  | "bindSiteCancel"
  | "bindCodePreview"
  | "bindCodeConfirm"
  | "unlinkOnSite"
>;

/** What the community state needs of the rest of the page. */
export interface CommunityHost {
  state: Watched<Pick<AppState, "sheet" | "shownPage" | "studio" | "accounts">>;
  openSheet(sheet: SheetId): void;
  offerSheet(sheet: SheetId, wanted?: () => boolean): void;
  closeSheet(): void;
  toast(text: string): void;
  t: Translate;
  language(): LanguageCode;
  reloadCapes(): Promise<void> | void;
}

export interface CommunityOptions {
  service: CommunityService;
  host: CommunityHost;
  /** The preview switch "still": no players-online or announcement reads. */
  still: boolean;
  storage?: Storage | null;
  scope?: Window;
}

export function createCommunityController(options: CommunityOptions) {
  const { service, host, still } = options;
  const storage = options.storage === undefined ? null : options.storage;
  const state = createStore<CommunityState>({
    community: null,
    communityLoading: false,
    onlineCount: null,
    notice: null,
    redeem: null,
    dismissed: readDismissed(readStorage(storage, DISMISSED_KEY)),
  });
  const get = () => state.get();
  const patch = (changes: Partial<CommunityState>) => state.set({ ...get(), ...changes });
  const account = (): AccountEntry | null => currentAccount(host.state.get().accounts);

  // Community status: only the answer for the latest account counts.

  let communityFor: Pick<AccountEntry, "type" | "name"> | null = null;
  let latestCommunity: string | null = null;
  const reloadCommunity = async () => {
    const key = accountKey(communityFor);
    latestCommunity = key;
    const known = communityWithoutRequest(communityFor);
    if (known !== undefined) {
      patch({ community: known, communityLoading: false });
      return;
    }
    patch({ communityLoading: true });
    let status: CommunityStatus;
    try {
      status = await service.communityStatus();
    } catch {
      status = UNAVAILABLE_COMMUNITY;
    }
    if (latestCommunity === key) patch({ community: status, communityLoading: false });
  };
  /** A new current account clears the status of the previous one and asks again. */
  const setAccount = (next: Pick<AccountEntry, "type" | "name"> | null) => {
    if (accountKey(next) === accountKey(communityFor)) return;
    communityFor = next === null ? null : { type: next.type, name: next.name };
    patch({ community: null });
    void reloadCommunity();
  };

  // Dismissed notices and hidden banners.

  const storeDismissed = (dismissed: string[]) => {
    patch({ dismissed });
    writeStorage(storage, DISMISSED_KEY, JSON.stringify(dismissed));
  };
  const bannerKey = (banner: string) => bannerEntry(accountKey(account()), banner);

  // Announcements: the answers of an older language are dropped.

  let noticeRequest = 0;
  const loadNotice = async () => {
    const request = ++noticeRequest;
    const language = host.language();
    try {
      const { items } = await service.announcements(language);
      if (request !== noticeRequest) return;
      const item = chooseNotice(Array.isArray(items) ? items : [], get().dismissed);
      if (item === null) return;
      const answer = await service.announcement(item.id, language).catch(() => null);
      if (request === noticeRequest) patch({ notice: mergeNotice(item, answer) });
    } catch {
      // The notice is a background read.
    }
  };
  const dismissNotice = () => {
    const notice = get().notice;
    if (notice === null) return;
    storeDismissed(withDismissed(get().dismissed, noticeEntry(notice)));
    patch({ notice: null });
  };

  let unmount: (() => void) | null = null;

  /** Starts the background reads and timers; returns the function that stops them. */
  const mount = () => {
    if (unmount) return unmount;
    const scope = options.scope ?? window;
    const timers = ownedTimers();
    let live = true;

    const follow = () => setAccount(account());
    follow();

    let countPending = false;
    const readOnlineCount = () => {
      if (scope.document.visibilityState === "hidden") return;
      countPending = true;
      service
        .onlineCount()
        .then(
          (count) => {
            if (live) patch({ onlineCount: count });
          },
          () => {},
        )
        .finally(() => (countPending = false));
    };
    let onlineTimer: ReturnType<typeof setInterval> | null = null;
    const startCounting = () => {
      if (onlineTimer !== null) clearInterval(onlineTimer);
      readOnlineCount();
      onlineTimer = setInterval(readOnlineCount, ONLINE_COUNT_MS);
    };
    // The window is still hidden when the page mounts (it is shown after the first paint): the
    // first count is asked when it shows, and the minute counts from there.
    const onVisible = () => {
      if (scope.document.visibilityState !== "hidden" && !countPending && get().onlineCount === null) startCounting();
    };
    if (!still) {
      startCounting();
      scope.document.addEventListener("visibilitychange", onVisible);
    }

    let language = host.language();
    if (!still) void loadNotice();

    // The notice sheet waits 900 ms on the home page with no sheet and no wardrobe open; each
    // notice opens once.
    let noticeTimer: ReturnType<typeof setTimeout> | null = null;
    let noticeWatch = "";
    let noticeOpened: string | null = null;
    const watchNotice = () => {
      const notice = get().notice;
      const app = host.state.get();
      const entry = notice === null ? null : noticeEntry(notice);
      const key = `${entry ?? ""}|${app.sheet ?? ""}|${app.shownPage}|${app.studio}`;
      if (key === noticeWatch) return;
      noticeWatch = key;
      // The wardrobe can open under a notice (a dropped file): the notice gives way to it.
      if (app.studio && app.sheet === "notice") host.closeSheet();
      timers.cancel(noticeTimer);
      noticeTimer = null;
      const free = (now: Pick<AppState, "sheet" | "shownPage" | "studio">) => now.sheet === null && now.shownPage === "home" && !now.studio;
      if (entry === null || entry === noticeOpened || !free(app)) return;
      noticeTimer = timers.later(() => {
        noticeTimer = null;
        // A late timer (a busy page) finds the state as it is now, not as it was.
        if (!free(host.state.get())) return;
        noticeOpened = entry;
        // A sheet the player asks for meanwhile comes first; the notice waits for it to close.
        host.offerSheet("notice", () => {
          const now = get().notice;
          const app = host.state.get();
          return now !== null && noticeEntry(now) === entry && app.shownPage === "home" && !app.studio;
        });
      }, NOTICE_DELAY_MS);
    };
    watchNotice();

    const onApp = () => {
      follow();
      watchNotice();
      const next = host.language();
      if (next !== language) {
        language = next;
        // A notice chosen for the old language is dropped with its pending answers.
        noticeRequest++;
        if (!still) void loadNotice();
      }
    };
    const stopApp = host.state.subscribe(onApp);
    const stopOwn = state.subscribe(watchNotice);

    unmount = () => {
      live = false;
      noticeRequest++;
      stopApp();
      stopOwn();
      if (onlineTimer !== null) clearInterval(onlineTimer);
      scope.document.removeEventListener("visibilitychange", onVisible);
      timers.clear();
    };
    return unmount;
  };

  return {
    state,
    mount,
    reloadCommunity,
    setAccount,
    dismissNotice,
    can: (capability: string) => hasCapability(get().community, capability),
    /** After a successful link: say so, then read the status and the capes again. */
    linked: (result: { accountHint?: string | null } | null) => {
      host.toast(host.t("bind.done", result?.accountHint ?? ""));
      void reloadCommunity();
      void host.reloadCapes();
    },
    hidden: (banner: string) => get().dismissed.includes(bannerKey(banner)),
    hide: (banner: string) => storeDismissed(withDismissed(get().dismissed, bannerKey(banner))),
    previewRedeem: async (code: string) => {
      const preview = await service.redeemPreview(code);
      patch({ redeem: { code, preview } });
    },
    clearRedeem: () => patch({ redeem: null }),
    redeemCode: (code: string, slot: number | null) => service.redeemCode(code, slot),
    /** The account's recent activity on the site. */
    activity: () => service.communityActivity(),
    announcementImage: (id: string, image: string) => service.announcementImage(id, image),
    unlink: () => service.unlinkOnSite(),
    /** The steps of linking the account on the site: by the browser, or by a code from the site. */
    bind: {
      begin: () => service.bindBegin(),
      cancel: () => service.bindCancel(),
      site: (register: boolean) => service.bindSite(register),
      cancelSite: () => service.bindSiteCancel(),
      previewCode: (code: string) => service.bindCodePreview(code),
      confirmCode: () => service.bindCodeConfirm(),
    },
  };
}

export type CommunityController = ReturnType<typeof createCommunityController>;
