import { describe, expect, it, vi } from "vitest";
import type { Announcement, CommunityStatus } from "../../service/records/community";
import { initialState, type AppState } from "../../state/logic";
import { createStore } from "../../state/store";
import { memoryStorage } from "../../testing/memoryStorage";
import { sampleBoot } from "../../testing/samples";
import { scriptedService } from "../../testing/scriptedService";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { settle } from "../../testing/settle";
import { makeTranslator } from "../../texts/translate";
import { createCommunityController, type CommunityOptions } from "./controller";
import { DISMISSED_KEY, OFFLINE_COMMUNITY, UNAVAILABLE_COMMUNITY } from "./logic";

function setup(options: { still?: boolean; storage?: Storage | null; quiet?: boolean } = {}) {
  const script = scriptedService<CommunityOptions["service"]>(["communityStatus", "onlineCount", "announcements", "announcement", "redeemPreview"]);
  // Reads the test does not look at answer at once.
  if (options.quiet !== false) Object.assign(script.answers, { onlineCount: 3, announcements: { items: [] } });
  const app = createStore<AppState>(initialState(sampleBoot(), { still: true }));
  const toasts: string[] = [];
  const reloadCapes = vi.fn();
  const extras = createCommunityController({
    service: script.service,
    still: options.still ?? false,
    storage: options.storage === undefined ? memoryStorage() : options.storage,
    host: {
      state: app,
      openSheet: (sheet) => app.set({ ...app.get(), sheet }),
      offerSheet: (sheet) => app.set({ ...app.get(), sheet }),
      closeSheet: () => app.set({ ...app.get(), sheet: null }),
      toast: (text) => toasts.push(text),
      t: makeTranslator("en_us"),
      language: () => (app.get().config.language || "en_us") as "en_us",
      reloadCapes,
    },
  });
  unmountAfter(extras.mount());
  const patchApp = (changes: Partial<AppState>) => app.set({ ...app.get(), ...changes });
  return { ...script, app, patchApp, extras, toasts, reloadCapes };
}

const unmountAfter = useFakeTimersPerTest();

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

  it("asks as soon as the window shows without a count, and a minute after that", async () => {
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const show = (state: DocumentVisibilityState) => {
      visibility.mockReturnValue(state);
      document.dispatchEvent(new Event("visibilitychange"));
    };
    const { count, fail, answer, extras } = setup({ quiet: false });
    expect(count("onlineCount")).toBe(0);
    vi.advanceTimersByTime(2_000);
    show("visible");
    expect(count("onlineCount")).toBe(1);
    // Shown again while the read is out: it is not asked twice.
    show("hidden");
    show("visible");
    expect(count("onlineCount")).toBe(1);
    // A failed read leaves no count: the next showing asks again.
    fail("onlineCount");
    await settle();
    show("hidden");
    show("visible");
    expect(count("onlineCount")).toBe(2);
    answer("onlineCount", 7);
    await settle();
    expect(extras.state.get().onlineCount).toBe(7);
    // With a count, showing again waits for the minute.
    show("hidden");
    show("visible");
    vi.advanceTimersByTime(59_999);
    expect(count("onlineCount")).toBe(2);
    vi.advanceTimersByTime(1);
    expect(count("onlineCount")).toBe(3);
  });

  it("asks nothing with the switch still", () => {
    const { count } = setup({ still: true });
    vi.advanceTimersByTime(180_000);
    expect(count("onlineCount")).toBe(0);
    expect(count("announcements")).toBe(0);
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

  it("never opens over the open wardrobe, and opens once the wardrobe is closed", async () => {
    const { app, patchApp, answer } = await withNotice();
    answer("announcement", { id: "a" });
    await settle();
    vi.advanceTimersByTime(500);
    patchApp({ studio: true });
    vi.advanceTimersByTime(5_000);
    expect(app.get().sheet).toBe(null);
    patchApp({ studio: false });
    vi.advanceTimersByTime(900);
    expect(app.get().sheet).toBe("notice");
  });

  it("gives way to a wardrobe that opens while it shows", async () => {
    const { app, patchApp, answer } = await withNotice();
    answer("announcement", { id: "a" });
    await settle();
    vi.advanceTimersByTime(900);
    expect(app.get().sheet).toBe("notice");
    patchApp({ studio: true });
    expect(app.get().sheet).toBe(null);
    patchApp({ studio: false });
    vi.advanceTimersByTime(5_000);
    expect(app.get().sheet).toBe(null);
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
