// What several pages show beside the launcher's core flow. Every background read fails silently
// and keeps the previous value; every late reply is dropped by comparing it with the latest request.
import type { Service } from "../../service/service";
import type {
  AccountEntry,
  Announcement,
  CommunityStatus,
  LanguageCode,
  MachineInfo,
  PlayHistory,
  SceneInfo,
  SessionSummary,
} from "../../service/types";
import type { Translate } from "../../texts/translate";
import { currentAccount, type AppState } from "../logic";
import type { SheetId } from "../nav";
import { readStorage, writeStorage } from "../storage";
import { createStore, type Store } from "../store";
import {
  DISMISSED_KEY,
  NOTICE_DELAY_MS,
  ONLINE_COUNT_MS,
  SCENE_REFRESH_MS,
  UNAVAILABLE_COMMUNITY,
  accountKey,
  bannerEntry,
  chooseNotice,
  communityWithoutRequest,
  crashDue,
  hasCapability,
  mergeNotice,
  noticeEntry,
  readDismissed,
  sceneTimerDelay,
  withDismissed,
} from "./logic";

export interface ExtrasState {
  community: CommunityStatus | null;
  communityLoading: boolean;
  onlineCount: number | null;
  machine: MachineInfo | null;
  backdrop: string | null;
  session: SessionSummary | null;
  history: PlayHistory | null;
  notice: Announcement | null;
  scene: SceneInfo | null;
  /** When the scene's end timer last found it ended; the scene shows only while it ends later. */
  sceneEndedMark: number;
  redeem: { code: string; preview: unknown } | null;
  dismissed: string[];
}

type ExtrasService = Pick<
  Service,
  | "communityStatus"
  | "onlineCount"
  | "machine"
  | "backdropImage"
  | "backdropSet"
  | "backdropClear"
  | "ackSession"
  | "playHistory"
  | "announcements"
  | "announcement"
  | "homeScene"
  | "redeemPreview"
>;

/** What the extras need of the central state. */
export interface ExtrasHost {
  state: Store<Pick<AppState, "sheet" | "shownPage" | "accounts" | "config">>;
  openSheet(sheet: SheetId): void;
  toast(text: string): void;
  t: Translate;
  language(): LanguageCode;
  reloadCapes(): Promise<void> | void;
}

export interface ExtrasOptions {
  service: ExtrasService;
  host: ExtrasHost;
  session: SessionSummary | null;
  /** The preview switch "still": no players-online or announcement reads. */
  still: boolean;
  storage?: Storage | null;
  scope?: Window;
  now?(): number;
}

export function createExtrasController(options: ExtrasOptions) {
  const { service, host, still } = options;
  const storage = options.storage === undefined ? null : options.storage;
  const now = options.now ?? (() => Date.now());
  const state = createStore<ExtrasState>({
    community: null,
    communityLoading: false,
    onlineCount: null,
    machine: null,
    backdrop: null,
    session: options.session,
    history: null,
    notice: null,
    scene: null,
    sceneEndedMark: 0,
    redeem: null,
    dismissed: readDismissed(readStorage(storage, DISMISSED_KEY)),
  });
  const get = () => state.get();
  const patch = (changes: Partial<ExtrasState>) => state.set({ ...get(), ...changes });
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

  // Backdrop: a change made meanwhile outranks the first read.

  let backdropChanges = 0;
  const setBackdrop = async (path: string | null = null) => {
    backdropChanges++;
    const picture = await service.backdropSet(path);
    if (picture === null) return false;
    backdropChanges++;
    patch({ backdrop: picture });
    return true;
  };
  const clearBackdrop = async () => {
    backdropChanges++;
    await service.backdropClear();
    backdropChanges++;
    patch({ backdrop: null });
  };

  // Session, play history and the crash sheet.

  let historyRequest = 0;
  const loadHistory = () => {
    const request = ++historyRequest;
    service.playHistory().then(
      (history) => {
        if (request === historyRequest) patch({ history });
      },
      () => {},
    );
  };
  let crashShownFor: number | null = null;
  const openCrashWhenDue = () => {
    const session = get().session;
    if (!crashDue(session, crashShownFor, host.state.get().sheet !== null) || session === null) return;
    crashShownFor = session.endedAt;
    host.openSheet("crash");
  };
  const setSession = (session: SessionSummary | null) => {
    if (session === get().session) return;
    patch({ session });
    loadHistory();
    openCrashWhenDue();
  };
  const dismissSession = () => {
    patch({ session: null });
    service.ackSession().catch(() => {});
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

  // The home scene: a reply older than one already shown is dropped.

  let sceneRequest = 0;
  let sceneShown = 0;
  const loadScene = (refresh: boolean) => {
    const request = ++sceneRequest;
    service.homeScene(refresh).then(
      (scene) => {
        if (request < sceneShown) return;
        sceneShown = request;
        patch({ scene });
      },
      () => {},
    );
  };

  let unmount: (() => void) | null = null;

  /** Starts the background reads and timers; returns the function that stops them. */
  const mount = () => {
    if (unmount) return unmount;
    const scope = options.scope ?? window;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (run: () => void, delay: number) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        run();
      }, delay);
      timers.add(timer);
      return timer;
    };
    const cancel = (timer: ReturnType<typeof setTimeout> | null) => {
      if (timer === null) return;
      clearTimeout(timer);
      timers.delete(timer);
    };
    let live = true;

    const follow = () => {
      const current = account();
      setAccount(current);
    };
    follow();

    const readOnlineCount = () => {
      if (scope.document.visibilityState === "hidden") return;
      service.onlineCount().then(
        (count) => {
          if (live) patch({ onlineCount: count });
        },
        () => {},
      );
    };
    let onlineTimer: ReturnType<typeof setInterval> | null = null;
    if (!still) {
      readOnlineCount();
      onlineTimer = setInterval(readOnlineCount, ONLINE_COUNT_MS);
    }

    service.machine().then(
      (machine) => {
        if (live) patch({ machine });
      },
      () => {},
    );
    const backdropAt = backdropChanges;
    service.backdropImage().then(
      (backdrop) => {
        if (live && backdropAt === backdropChanges) patch({ backdrop });
      },
      () => {},
    );

    loadHistory();
    openCrashWhenDue();

    let language = host.language();
    if (!still) void loadNotice();

    loadScene(false);
    loadScene(true);
    const sceneTimer = setInterval(() => loadScene(true), SCENE_REFRESH_MS);

    // The scene's end: a timer for the time left (a very far end is looked at again later).
    let endTimer: ReturnType<typeof setTimeout> | null = null;
    let endFor: SceneInfo | null = null;
    const watchSceneEnd = () => {
      const scene = get().scene;
      if (scene === endFor) return;
      endFor = scene;
      cancel(endTimer);
      endTimer = null;
      const arm = () => {
        const endsAt = scene?.endsAt ?? undefined;
        const delay = sceneTimerDelay(endsAt, now());
        if (delay === null || endsAt === undefined) return;
        endTimer = later(() => {
          endTimer = null;
          if (endsAt <= now()) patch({ sceneEndedMark: now() });
          else arm();
        }, delay);
      };
      arm();
    };
    watchSceneEnd();

    // The notice sheet waits 900 ms on the home page with no sheet open; each notice opens once.
    let noticeTimer: ReturnType<typeof setTimeout> | null = null;
    let noticeWatch = "";
    let noticeOpened: string | null = null;
    const watchNotice = () => {
      const notice = get().notice;
      const app = host.state.get();
      const entry = notice === null ? null : noticeEntry(notice);
      const key = `${entry ?? ""}|${app.sheet ?? ""}|${app.shownPage}`;
      if (key === noticeWatch) return;
      noticeWatch = key;
      cancel(noticeTimer);
      noticeTimer = null;
      if (entry === null || entry === noticeOpened || app.sheet !== null || app.shownPage !== "home") return;
      noticeTimer = later(() => {
        noticeTimer = null;
        noticeOpened = entry;
        host.openSheet("notice");
      }, NOTICE_DELAY_MS);
    };
    watchNotice();

    const onApp = () => {
      follow();
      openCrashWhenDue();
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
    const stopOwn = state.subscribe(() => {
      watchSceneEnd();
      watchNotice();
    });
    const onSession = (event: Event) => setSession((event as CustomEvent<SessionSummary | null>).detail ?? null);
    scope.addEventListener("zorv-session", onSession);

    unmount = () => {
      live = false;
      noticeRequest++;
      historyRequest++;
      sceneRequest++;
      sceneShown = Number.MAX_SAFE_INTEGER;
      stopApp();
      stopOwn();
      scope.removeEventListener("zorv-session", onSession);
      if (onlineTimer !== null) clearInterval(onlineTimer);
      clearInterval(sceneTimer);
      timers.forEach((timer) => clearTimeout(timer));
      timers.clear();
    };
    return unmount;
  };

  return {
    state,
    mount,
    reloadCommunity,
    setAccount,
    setSession,
    dismissSession,
    dismissNotice,
    setBackdrop,
    clearBackdrop,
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
  };
}

export type ExtrasController = ReturnType<typeof createExtrasController>;
