import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Announcement, CommunityStatus, SceneInfo, SessionSummary } from "../../service/types";
import { sampleBoot } from "../../testing/samples";
import { makeTranslator } from "../../texts/translate";
import { initialState, type AppState } from "../logic";
import { createStore } from "../store";
import { createExtrasController, type ExtrasOptions } from "./controller";
import { DISMISSED_KEY, LONGEST_TIMER_MS, OFFLINE_COMMUNITY, UNAVAILABLE_COMMUNITY, visibleScene } from "./logic";
import { settle } from "../../testing/settle";

interface Pending<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** A service whose answers the test gives, one call at a time. */
function scriptedService() {
  const calls: { command: string; args: unknown[] }[] = [];
  const pending = new Map<string, Pending<unknown>[]>();
  const answers: Record<string, unknown> = {};
  const call =
    (command: string) =>
    (...args: unknown[]) => {
      calls.push({ command, args });
      if (command in answers) {
        const answer = answers[command];
        return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
      }
      return new Promise((resolve, reject) => {
        const list = pending.get(command) ?? [];
        list.push({ resolve, reject });
        pending.set(command, list);
      });
    };
  const names = [
    "communityStatus",
    "onlineCount",
    "machine",
    "backdropImage",
    "backdropSet",
    "backdropClear",
    "ackSession",
    "playHistory",
    "announcements",
    "announcement",
    "homeScene",
    "redeemPreview",
  ] as const;
  const service = Object.fromEntries(names.map((name) => [name, call(name)])) as unknown as ExtrasOptions["service"];
  return {
    service,
    calls,
    answers,
    count: (command: string) => calls.filter((entry) => entry.command === command).length,
    /** Settles an open call of a command, the oldest by default. */
    answer(command: string, value: unknown, index = 0) {
      pending.get(command)?.splice(index, 1)[0]?.resolve(value);
    },
    fail(command: string, error: unknown = { code: "x", detail: null }) {
      pending.get(command)?.shift()?.reject(error);
    },
  };
}

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const values = new Map(Object.entries(initial));
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (index) => [...values.keys()][index] ?? null,
    removeItem: (key) => values.delete(key),
    setItem: (key, value) => values.set(key, value),
  };
}

const crash = (endedAt: number): SessionSummary => ({
  endedAt,
  seconds: 30,
  code: 1,
  server: null,
  servers: [],
  shots: [],
  crash: { kind: "unknown" },
});

function setup(options: { still?: boolean; session?: SessionSummary | null; storage?: Storage | null; quiet?: boolean } = {}) {
  const script = scriptedService();
  if (options.quiet !== false) {
    // Reads the test does not look at answer at once.
    Object.assign(script.answers, {
      machine: { totalMemory: 1, recommendedGb: 2 },
      backdropImage: null,
      playHistory: null,
      onlineCount: 3,
      announcements: { items: [] },
      homeScene: null,
    });
  }
  const app = createStore<AppState>(initialState(sampleBoot(), { still: true }));
  const toasts: string[] = [];
  const reloadCapes = vi.fn();
  const extras = createExtrasController({
    service: script.service,
    session: options.session ?? null,
    still: options.still ?? false,
    storage: options.storage === undefined ? memoryStorage() : options.storage,
    host: {
      state: app,
      openSheet: (sheet) => app.set({ ...app.get(), sheet }),
      toast: (text) => toasts.push(text),
      t: makeTranslator("en_us"),
      language: () => (app.get().config.language || "en_us") as "en_us",
      reloadCapes,
    },
  });
  unmounts.push(extras.mount());
  const patchApp = (changes: Partial<AppState>) => app.set({ ...app.get(), ...changes });
  return { ...script, app, patchApp, extras, toasts, reloadCapes };
}

const unmounts: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  unmounts.splice(0).forEach((unmount) => unmount());
  vi.useRealTimers();
});

const linked = (name: string): CommunityStatus => ({ mode: "linked", capabilities: [name], account: null, supporter: null });
const accounts = (current: string | null) => ({
  current,
  accounts: [
    { name: "Alex", type: "MICROSOFT" as const, state: "online" as const, skin: null, head: null },
    { name: "Steve", type: "MICROSOFT" as const, state: "online" as const, skin: null, head: null },
    { name: "Builder", type: "OFFLINE" as const, state: "signedOut" as const, skin: null, head: null },
  ],
  storageFailure: false,
});

describe("community status", () => {
  it("keeps only the answer for the latest account", async () => {
    const { extras, patchApp, answer } = setup();
    patchApp({ accounts: accounts("Steve") });
    expect(extras.state.get()).toMatchObject({ community: null, communityLoading: true });
    answer("communityStatus", linked("alex"));
    await settle();
    expect(extras.state.get()).toMatchObject({ community: null, communityLoading: true });
    answer("communityStatus", linked("steve"));
    await settle();
    expect(extras.state.get()).toMatchObject({ community: linked("steve"), communityLoading: false });
    expect(extras.can("steve")).toBe(true);
    expect(extras.can("alex")).toBe(false);
  });

  it.each([
    ["no account", null, null],
    ["an offline account", "Builder", OFFLINE_COMMUNITY],
  ])("asks nothing for %s", async (_name, current, community) => {
    const { extras, patchApp, count } = setup();
    patchApp({ accounts: accounts(current) });
    expect(count("communityStatus")).toBe(1);
    expect(extras.state.get()).toMatchObject({ community, communityLoading: false });
  });

  it("shows an unreachable service as unavailable", async () => {
    const { extras, fail } = setup();
    fail("communityStatus");
    await settle();
    expect(extras.state.get().community).toEqual(UNAVAILABLE_COMMUNITY);
  });

  it("reloads the status and the capes after a link, with the site account in the toast", async () => {
    const { extras, toasts, reloadCapes, count } = setup();
    extras.linked({ accountHint: "a***@example.com" });
    extras.linked(null);
    expect(toasts).toEqual(["Linked to website account a***@example.com", "Linked to website account "]);
    expect(count("communityStatus")).toBe(3);
    expect(reloadCapes).toHaveBeenCalledTimes(2);
  });
});

describe("players online", () => {
  it("asks every minute, but not while the window is hidden", async () => {
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
    const { count } = setup();
    expect(count("onlineCount")).toBe(1);
    hidden.mockReturnValue("hidden");
    vi.advanceTimersByTime(120_000);
    expect(count("onlineCount")).toBe(1);
    hidden.mockReturnValue("visible");
    vi.advanceTimersByTime(60_000);
    expect(count("onlineCount")).toBe(2);
  });

  it("asks nothing with the switch still", () => {
    const { count } = setup({ still: true });
    vi.advanceTimersByTime(180_000);
    expect(count("onlineCount")).toBe(0);
    expect(count("announcements")).toBe(0);
  });
});

describe("crash sheet", () => {
  it("waits for an open sheet to close, and opens once per session", async () => {
    const { app, patchApp } = setup();
    patchApp({ sheet: "update" });
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: crash(100) }));
    expect(app.get().sheet).toBe("update");
    patchApp({ sheet: null });
    expect(app.get().sheet).toBe("crash");
    patchApp({ sheet: null });
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: { ...crash(100) } }));
    expect(app.get().sheet).toBe(null);
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: crash(200) }));
    expect(app.get().sheet).toBe("crash");
  });

  it("opens at start for a crashed boot session", () => {
    const { app } = setup({ session: crash(100) });
    expect(app.get().sheet).toBe("crash");
  });

  it("drops a play history that belongs to an earlier session", async () => {
    const { extras, answer } = setup({ quiet: false });
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: crash(100) }));
    answer("playHistory", "before");
    answer("playHistory", "after");
    await settle();
    expect(extras.state.get().history).toBe("after");
    extras.dismissSession();
    expect(extras.state.get().session).toBe(null);
  });
});

describe("notice", () => {
  const list = (items: Announcement[]) => ({ items });

  async function withNotice(dismissed: string[] = []) {
    const storage = memoryStorage({ [DISMISSED_KEY]: JSON.stringify(dismissed) });
    const setupResult = setup({ storage, quiet: false });
    setupResult.answer("announcements", list([{ id: "a", popupVersion: 2 }, { id: "b", popupVersion: 1 }]));
    await settle();
    return { ...setupResult, storage };
  }

  it("opens the first undismissed notice on the home page after 900 ms", async () => {
    const { app, answer, extras, calls } = await withNotice(["notice:a:2"]);
    expect(calls.find((entry) => entry.command === "announcement")?.args).toEqual(["b", "en_us"]);
    answer("announcement", { id: "b", popupVersion: 7, title: "Hello" });
    await settle();
    expect(extras.state.get().notice).toEqual({ id: "b", popupVersion: 1, title: "Hello" });
    vi.advanceTimersByTime(899);
    expect(app.get().sheet).toBe(null);
    vi.advanceTimersByTime(1);
    expect(app.get().sheet).toBe("notice");
  });

  it("restarts its wait when the page changes and waits for the home page", async () => {
    const { app, patchApp, answer } = await withNotice();
    answer("announcement", { id: "a" });
    await settle();
    vi.advanceTimersByTime(500);
    patchApp({ shownPage: "logs" });
    vi.advanceTimersByTime(2_000);
    expect(app.get().sheet).toBe(null);
    patchApp({ shownPage: "home" });
    vi.advanceTimersByTime(899);
    expect(app.get().sheet).toBe(null);
    vi.advanceTimersByTime(1);
    expect(app.get().sheet).toBe("notice");
  });

  it("stores a dismissal under the notice's popup version, and uses the list item when its answer fails", async () => {
    const { extras, fail, storage } = await withNotice();
    fail("announcement");
    await settle();
    expect(extras.state.get().notice).toEqual({ id: "a", popupVersion: 2 });
    extras.dismissNotice();
    expect(extras.state.get().notice).toBe(null);
    expect(JSON.parse(storage.getItem(DISMISSED_KEY) ?? "[]")).toEqual(["notice:a:2"]);
  });

  it("drops the answers of a language the user left", async () => {
    const { extras, patchApp, answer, app, count } = await withNotice();
    patchApp({ config: { ...app.get().config, language: "ja_jp" } });
    expect(count("announcements")).toBe(2);
    answer("announcement", { id: "a", title: "English" });
    await settle();
    expect(extras.state.get().notice).toBe(null);
  });
});

describe("banners", () => {
  it("hides a banner for the current account only, and survives a storage that refuses", () => {
    const refusing = memoryStorage();
    refusing.setItem = () => {
      throw new Error("quota");
    };
    const { extras, patchApp } = setup({ storage: refusing });
    extras.hide("supporter");
    expect(extras.hidden("supporter")).toBe(true);
    patchApp({ accounts: accounts("Steve") });
    expect(extras.hidden("supporter")).toBe(false);
    expect(extras.state.get().dismissed).toEqual(["MICROSOFT:Alex|supporter"]);
  });
});

describe("backdrop", () => {
  it("lets a change made meanwhile outrank the first read", async () => {
    const { extras, answer } = setup({ quiet: false });
    const setting = extras.setBackdrop("/pictures/own.png");
    answer("backdropSet", "data:own");
    expect(await setting).toBe(true);
    answer("backdropImage", "data:old");
    await settle();
    expect(extras.state.get().backdrop).toBe("data:own");
  });

  it("tells whether the file dialog gave a picture", async () => {
    const { extras, answer } = setup();
    const cancelled = extras.setBackdrop(null);
    answer("backdropSet", null);
    expect(await cancelled).toBe(false);
  });
});

describe("home scene", () => {
  const scene = (id: string, endsAt?: number): SceneInfo => ({ id, endsAt });

  it("asks for the cached scene, then a fresh one, then every 30 minutes, and keeps the newer answer", async () => {
    const { extras, answer, count } = setup({ quiet: false });
    expect(count("homeScene")).toBe(2);
    answer("homeScene", scene("cached"));
    answer("homeScene", scene("fresh"));
    await settle();
    expect(extras.state.get().scene?.id).toBe("fresh");
    vi.advanceTimersByTime(30 * 60_000);
    expect(count("homeScene")).toBe(3);
  });

  it("drops a cached answer that arrives after the fresh one", async () => {
    const { extras, answer, calls } = setup({ quiet: false });
    expect(calls.filter((entry) => entry.command === "homeScene").map((entry) => entry.args)).toEqual([[false], [true]]);
    answer("homeScene", scene("fresh"), 1);
    await settle();
    answer("homeScene", scene("cached"));
    await settle();
    expect(extras.state.get().scene?.id).toBe("fresh");
  });

  it.each([
    ["in a minute", 60_000],
    ["beyond the longest timer", LONGEST_TIMER_MS + 60_000],
  ])("hides a scene whose end comes %s, at that moment", async (_name, ahead) => {
    const { extras, answer } = setup({ quiet: false });
    const endsAt = Date.now() + ahead;
    answer("homeScene", scene("s", endsAt));
    await settle();
    const shown = () => visibleScene(extras.state.get().scene, true, Date.now(), extras.state.get().sceneEndedMark);
    vi.advanceTimersByTime(ahead - 1);
    expect(shown()?.id).toBe("s");
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(null);
    expect(extras.state.get().sceneEndedMark).toBe(endsAt);
  });
});
