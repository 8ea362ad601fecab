// What the launch's pages read in the background: the last game session with its crash sheet, the
// play history, and the machine's memory for the game settings. Every background read fails
// silently and keeps the previous value; a late play history is dropped.
import type { Service } from "../../service/service";
import type { PlayHistory, SessionSummary } from "../../service/records/launch";
import type { MachineInfo } from "../../service/types";
import type { AppState } from "../../state/logic";
import type { SheetId } from "../../state/nav";
import type { Watched } from "../../state/ports";
import { createStore } from "../../state/store";
import { crashDue } from "./logic";

export interface SessionState {
  session: SessionSummary | null;
  history: PlayHistory | null;
  machine: MachineInfo | null;
}

type SessionService = Pick<Service, "machine" | "ackSession" | "playHistory">;

export interface SessionHost {
  state: Watched<Pick<AppState, "sheet">>;
  offerSheet(sheet: SheetId, wanted?: () => boolean): void;
}

export interface SessionOptions {
  service: SessionService;
  host: SessionHost;
  /** The last session as the boot snapshot tells it. */
  session: SessionSummary | null;
  scope?: Window;
}

export function createSessionController(options: SessionOptions) {
  const { service, host } = options;
  const state = createStore<SessionState>({ session: options.session, history: null, machine: null });
  const get = () => state.get();
  const patch = (changes: Partial<SessionState>) => state.set({ ...get(), ...changes });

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
    const endedAt = session.endedAt;
    crashShownFor = endedAt;
    host.offerSheet("crash", () => get().session?.endedAt === endedAt);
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

  let unmount: (() => void) | null = null;

  /** Starts the background reads; returns the function that stops them. */
  const mount = () => {
    if (unmount) return unmount;
    const scope = options.scope ?? window;
    let live = true;
    service.machine().then(
      (machine) => {
        if (live) patch({ machine });
      },
      () => {},
    );
    loadHistory();
    openCrashWhenDue();
    const stopApp = host.state.subscribe(openCrashWhenDue);
    // The frame passes "session-ended" on as this document event.
    const onSession = (event: Event) => setSession((event as CustomEvent<SessionSummary | null>).detail ?? null);
    scope.addEventListener("zorv-session", onSession);
    unmount = () => {
      live = false;
      historyRequest++;
      stopApp();
      scope.removeEventListener("zorv-session", onSession);
    };
    return unmount;
  };

  return { state, mount, setSession, dismissSession };
}

export type SessionController = ReturnType<typeof createSessionController>;
