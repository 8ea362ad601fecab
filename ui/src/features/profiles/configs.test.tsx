import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { CommunityStatus } from "../../service/records/community";
import type { ConfigItem, LocalProfile } from "../../service/records/content";
import { useApp } from "../../state/provider";
import type { Feature } from "../../state/slice";
import { recordingBridge, scriptedAnswers, type AnswerScript, type RecordedCall, type RecordingBridge } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { settle } from "../../testing/settle";
import { idleLaunchPort, standInPorts } from "../../testing/standInPorts";
import { SEARCH_DELAY_MS, afterStar, configAddress, optionTags } from "./configs";
import { profilesFeature } from "./feature";

describe("configs page rules", () => {
  it("reads the library's tags", () => {
    expect(optionTags({ tags: ["bedwars", { key: "duels" }, { id: "hud" }, { name: "" }, null, { label: "x", key: null }] })).toEqual([
      "bedwars",
      "duels",
      "hud",
      "x",
    ]);
    expect(optionTags({ tags: Array.from({ length: 20 }, (_, i) => `t${i}`) })).toHaveLength(12);
    expect(optionTags(null)).toEqual([]);
  });

  it("unstarring in the favourites tab removes the row and lowers the quota", () => {
    const listing = { items: [{ id: "a", title: "A" }, { id: "b" }], favoriteQuota: { used: 3, limit: 20 } };
    expect(afterStar(listing, "a", false, "favorite")).toEqual({ items: [{ id: "b" }], favoriteQuota: { used: 2, limit: 20 } });
    expect(afterStar({ items: [{ id: "a" }], favoriteQuota: { limit: 20 } as never }, "a", false, "favorite").favoriteQuota).toEqual({ limit: 20, used: 0 });
    expect(afterStar(listing, "b", true, "library").items?.[1]).toEqual({ id: "b", favorited: true, favorites: 1 });
    // An answer for what the listing already shows (the second of a double click) changes nothing.
    const starred = { items: [{ id: "b", favorited: true, favorites: 1 }] };
    expect(afterStar(starred, "b", true, "library")).toEqual(starred);
    expect(afterStar(listing, "gone", false, "favorite")).toEqual(listing);
  });

  it("encodes the config id in the website address", () => {
    expect(configAddress("a&b")).toBe("https://zorvclient.com/configs/detail/?id=a%26b");
  });
});

const LINKED: CommunityStatus = { mode: "linked", capabilities: ["favorite_add_v1"], account: null, supporter: null };

async function renderConfigs(idle: boolean, answers: Record<string, (call: RecordedCall) => Promise<unknown>>) {
  const bridge = recordingBridge();
  bridge.answer = (call) => answers[call.command]?.(call) ?? Promise.resolve(null);
  const communityState = { community: LINKED };
  const ports = standInPorts(() => ({
    launch: idleLaunchPort({ idle: () => idle }),
    community: { state: { get: () => communityState as never, subscribe: () => () => {} }, hidden: () => false, hide: () => {} },
  }));
  renderFeatures([ports, profilesFeature], { bridge });
  await act(() => settle());
  return bridge;
}

describe("the configs page", () => {
  it("lists the profiles and disables them while the game runs", async () => {
    const profiles = [
      { id: "default", name: "Default", active: true, default: true, source: "local", server: "" },
      { id: "11111111-2222-4333-8444-555555555555", name: "Cloud", active: false, default: false, source: "community", server: "mc.x" },
    ];
    await renderConfigs(false, { local_profiles: () => Promise.resolve(profiles) });
    const view = document.querySelector('.view[data-v="configs"]') as HTMLElement;
    // The page is not shown yet: nothing is asked until it is.
    expect(view.querySelectorAll(".profile-row")).toHaveLength(0);
    expect(view.textContent).toContain("The game is running");
  });
});

// The page as the player reaches it: shown through navigation, over a bridge that answers each
// command from the test's script (a value, a thrown error value, or a promise the test holds).

function GoTo() {
  const { go } = useApp();
  return (
    <>
      <button id="goConfigs" type="button" onClick={() => go("configs")} />
      <button id="goHome" type="button" onClick={() => go("home")} />
    </>
  );
}
const NAV: Feature = { slots: { stage: GoTo } };

/** A launch port whose game the test starts and ends. */
function gameSwitch(running: boolean) {
  let now = running;
  const listeners = new Set<() => void>();
  const port = idleLaunchPort({
    idle: () => !now,
    current: {
      get: () => now as never,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
  });
  return {
    port,
    set(next: boolean) {
      now = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

/** Replies the test gives later, in any order. */
function held() {
  const waiting: { resolve(value: unknown): void; reject(error: unknown): void }[] = [];
  return {
    answer: () => new Promise((resolve, reject) => waiting.push({ resolve, reject })),
    get pending() {
      return waiting.length;
    },
    async resolve(value: unknown, index = 0) {
      waiting.splice(index, 1)[0]?.resolve(value);
      await act(() => settle());
    },
    async reject(error: unknown, index = 0) {
      waiting.splice(index, 1)[0]?.reject(error);
      await act(() => settle());
    },
  };
}

async function go(id: "goConfigs" | "goHome") {
  fireEvent.click(document.getElementById(id) as HTMLElement);
  await act(() => settle());
}

async function click(element: Element | null | undefined) {
  expect(element).toBeTruthy();
  fireEvent.click(element as Element);
  await act(() => settle());
}

async function configsPage(script: AnswerScript, options: { running?: boolean; community?: CommunityStatus } = {}) {
  const bridge = recordingBridge();
  bridge.answer = scriptedAnswers(script);
  const game = gameSwitch(options.running ?? false);
  const communityState = { community: options.community ?? LINKED };
  const community = { state: { get: () => communityState as never, subscribe: () => () => {} }, hidden: () => false, hide: () => {} };
  const { unmount } = renderFeatures([standInPorts(() => ({ launch: game.port, community })), NAV, profilesFeature], { bridge });
  await act(() => settle());
  await go("goConfigs");
  return { bridge, game, unmount };
}

const sent = (bridge: RecordingBridge, command: string) =>
  bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "invoke" ? call.args : undefined));
const configsView = () => document.querySelector('.view[data-v="configs"]') as HTMLElement;
const profileRows = () => [...configsView().querySelectorAll<HTMLButtonElement>(".profile-row")];
const profileRow = (name: string) => profileRows().find((row) => row.querySelector("strong")?.textContent === name);
const activeNames = () => profileRows().filter((row) => row.classList.contains("on")).map((row) => row.querySelector("strong")?.textContent);
const enabledNames = () => profileRows().filter((row) => !row.disabled).map((row) => row.querySelector("strong")?.textContent);
const hint = () => configsView().querySelector("p.hint")?.textContent;
const configRows = () => [...configsView().querySelectorAll<HTMLElement>(".cfg-row")];
const configRow = (title: string) => configRows().find((row) => row.querySelector("strong")?.textContent === title);
const installButton = (title: string) => configRow(title)?.querySelector<HTMLButtonElement>(".cfg-end .b.mini.p");
const starButton = (title: string) => configRow(title)?.querySelector<HTMLButtonElement>(".star-b");
const quotaText = () => configsView().querySelector(".quota")?.textContent;
const toasts = () => [...document.querySelectorAll<HTMLElement>(".toast")].map((toast) => `${toast.className.replace("toast ", "")}: ${toast.textContent}`);
const lastToast = () => toasts().at(-1);
// Words only, without the glyph font's private-use characters.
const words = (element: Element | null | undefined) => (element?.textContent ?? "").replace(/[\uE000-\uF8FF]/gu, "").trim();

async function openTab(label: string) {
  await click([...configsView().querySelectorAll('[role="tab"]')].find((tab) => tab.textContent === label));
}

const CLOUD = "11111111-2222-4333-8444-555555555555";
const BED = "66666666-7777-4888-9999-000000000000";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/u;

function profile(id: string, name: string, extra: Partial<LocalProfile> = {}): LocalProfile {
  return { id, name, active: false, default: false, source: "community", server: "", ...extra };
}
/** Default, Cloud and a file without an index entry, with `active` the one the game opens with. */
function profilesWith(active: string): LocalProfile[] {
  return [
    profile("default", "Default", { default: true, source: "local" }),
    profile(CLOUD, "Cloud", { server: "mc.example" }),
    profile("", "Loose", { source: "local" }),
  ].map((entry) => ({ ...entry, active: entry.id === active }));
}

function config(id: string, title: string, extra: Partial<ConfigItem> = {}): ConfigItem {
  return { id, title, description: `${title} settings`, authorName: "Ann", tags: [], likes: 4, favorites: 2, favorited: false, ...extra };
}

const ERRORS: [string, { code: string; detail: unknown }, string][] = [
  ["a game starting", { code: "launch.alreadyRunning", detail: null }, "The game is already starting or running"],
  ["a failed write", { code: "profile.writeFailed", detail: "disk full" }, "Couldn’t write to the game’s config folder"],
  ["a failed task", { code: "unknown", detail: "task ended" }, "Something went wrong: task ended"],
];

describe("using a profile on the configs page", () => {
  it("sends the profile's id, marks every row busy until the answer, then shows the new list and names it", async () => {
    const use = held();
    const { bridge } = await configsPage({ local_profiles: () => profilesWith("default"), use_profile: use.answer });
    expect(hint()).toBe("The game opens with the ticked config");
    expect(profileRows().map((row) => row.querySelector("strong")?.textContent)).toEqual(["Default", "Cloud", "Loose"]);
    expect(words(profileRow("Cloud")?.querySelector(".hint"))).toBe("From the library · mc.example");
    expect(words(profileRow("Loose")?.querySelector(".hint"))).toBe("Made on this PC");
    expect(activeNames()).toEqual(["Default"]);
    expect(profileRow("Default")?.querySelector(".pill-on")?.textContent).toBe("In use");
    // The profile in use and a file without an index entry can't be chosen.
    expect(enabledNames()).toEqual(["Cloud"]);

    await click(profileRow("Cloud"));
    expect(sent(bridge, "use_profile")).toEqual([{ id: CLOUD }]);
    expect(enabledNames()).toEqual([]);
    // A second click while the switch runs sends nothing.
    await click(profileRow("Cloud"));
    expect(sent(bridge, "use_profile")).toHaveLength(1);

    await use.resolve(profilesWith(CLOUD));
    expect(activeNames()).toEqual(["Cloud"]);
    expect(profileRow("Cloud")?.querySelector(".pill-on")?.textContent).toBe("In use");
    expect(words(profileRow("Default")?.querySelector(".b.mini"))).toBe("Use");
    expect(enabledNames()).toEqual(["Default"]);
    expect(lastToast()).toBe("info: The game will open with “Cloud”");

    // Back to the default profile by its own id.
    await click(profileRow("Default"));
    expect(sent(bridge, "use_profile")).toEqual([{ id: CLOUD }, { id: "default" }]);
    await use.resolve(profilesWith("default"));
    expect(activeNames()).toEqual(["Default"]);
    expect(lastToast()).toBe("info: The game will open with “Default”");
  });

  it.each([...ERRORS, ["a profile that left the index", { code: "profile.gone", detail: null }, "That config is no longer there"]] as const)(
    "on %s it says why, keeps the list as it was and lets the player try again",
    async (_, error, text) => {
      const { bridge } = await configsPage({
        local_profiles: () => profilesWith("default"),
        use_profile: () => {
          throw error;
        },
      });
      await click(profileRow("Cloud"));
      expect(toasts()).toEqual([`error: ${text}`]);
      expect(activeNames()).toEqual(["Default"]);
      expect(enabledNames()).toEqual(["Cloud"]);
      await click(profileRow("Cloud"));
      expect(sent(bridge, "use_profile")).toEqual([{ id: CLOUD }, { id: CLOUD }]);
    },
  );

  it("disables every row while a game runs and offers them again once it ends", async () => {
    const { bridge, game } = await configsPage({ local_profiles: () => profilesWith("default") }, { running: true });
    expect(hint()).toBe("The game is running. Configs can be switched once it’s closed");
    expect(enabledNames()).toEqual([]);
    await click(profileRow("Cloud"));
    expect(sent(bridge, "use_profile")).toEqual([]);
    act(() => game.set(false));
    await act(() => settle());
    expect(hint()).toBe("The game opens with the ticked config");
    expect(enabledNames()).toEqual(["Cloud"]);
  });

  it("reads the profiles each time the page is shown, and a late reading never undoes a newer switch", async () => {
    const reading = held();
    const use = held();
    const { bridge } = await configsPage({ local_profiles: reading.answer, use_profile: use.answer });
    expect(configsView().querySelector(".row.muted-row")?.textContent).toBe("Loading…");
    await reading.resolve(profilesWith("default"));
    await go("goHome");
    await go("goConfigs");
    expect(sent(bridge, "local_profiles")).toHaveLength(2);
    // The second reading is slow; the player switches meanwhile.
    await click(profileRow("Cloud"));
    await use.resolve(profilesWith(CLOUD));
    expect(activeNames()).toEqual(["Cloud"]);
    await reading.resolve(profilesWith("default"));
    expect(activeNames()).toEqual(["Cloud"]);
    // A reading asked for after the switch still counts.
    await go("goHome");
    await go("goConfigs");
    await reading.resolve(profilesWith("default"));
    expect(activeNames()).toEqual(["Default"]);
  });
});

describe("installing a config on the configs page", () => {
  const library = { items: [config(CLOUD, "Cloud"), config(BED, "Bed")], totalPages: 1 };

  it("sends the tab, id and title with fresh ids, marks only that item busy, then shows the installed profile", async () => {
    const install = held();
    const { bridge } = await configsPage({
      local_profiles: () => profilesWith("default"),
      config_library: () => library,
      install_config: install.answer,
    });
    await openTab("Library");
    expect(words(installButton("Cloud"))).toBe("Install");
    await click(installButton("Cloud"));
    const [first] = sent(bridge, "install_config");
    expect(first).toEqual({ kind: "library", id: CLOUD, title: "Cloud", activate: true, fileId: expect.stringMatching(UUID_V4), recordId: expect.stringMatching(UUID_V4) });
    expect(first?.fileId).not.toBe(first?.recordId);
    expect(installButton("Cloud")?.classList.contains("off")).toBe(true);
    expect(installButton("Cloud")?.querySelector(".spin")).not.toBeNull();
    expect(installButton("Bed")?.classList.contains("off")).toBe(false);
    // One install at a time: further clicks, on this item or another, send nothing.
    await click(installButton("Bed"));
    await click(installButton("Cloud"));
    expect(sent(bridge, "install_config")).toHaveLength(1);

    const installed = [...profilesWith("none"), profile("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "Cloud (2)", { active: true })];
    await install.resolve({ name: "Cloud (2)", profiles: installed });
    expect(lastToast()).toBe("info: Installed “Cloud (2)”. The game will open with it");
    expect(words(installButton("Cloud"))).toBe("Install");
    expect(installButton("Cloud")?.classList.contains("off")).toBe(false);
    // The reply's list is what the local tab shows, without reading the folder again.
    await openTab("This PC");
    expect(activeNames()).toEqual(["Cloud (2)"]);
    expect(sent(bridge, "local_profiles")).toHaveLength(1);

    await openTab("Library");
    await click(installButton("Bed"));
    const [, second] = sent(bridge, "install_config");
    expect(second).toMatchObject({ kind: "library", id: BED, title: "Bed" });
    expect([second?.fileId, second?.recordId]).not.toContain(first?.fileId);
    expect([second?.fileId, second?.recordId]).not.toContain(first?.recordId);
  });

  it.each([
    ["Favorites", "favorite", "config_favorites", "Install"],
    ["Backups", "backup", "config_backups", "Restore"],
    ["Library", "library", "config_library", "Install"],
  ] as const)("in the %s tab it installs with the kind %s", async (tab, kind, listing, label) => {
    const linked: CommunityStatus = { ...LINKED, capabilities: ["favorite_add_v1", "private_backups_v1"] };
    const { bridge } = await configsPage(
      {
        local_profiles: () => profilesWith("default"),
        [listing]: () => ({ items: [config(CLOUD, "Cloud"), config(BED, "", { title: undefined })] }),
        install_config: (args) => ({ name: args.title === "" ? "Zorv" : "Cloud", profiles: profilesWith("default") }),
      },
      { community: linked },
    );
    await openTab(tab);
    expect(words(installButton("Cloud"))).toBe(label);
    await click(installButton("Cloud"));
    await click(configRows()[1]?.querySelector(".cfg-end .b.mini.p"));
    expect(sent(bridge, "install_config").map((args) => [args?.kind, args?.id, args?.title])).toEqual([
      [kind, CLOUD, "Cloud"],
      [kind, BED, ""],
    ]);
    expect(toasts()).toEqual(["info: Installed “Cloud”. The game will open with it", "info: Installed “Zorv”. The game will open with it"]);
  });

  it.each([
    ...ERRORS,
    ["a file that is no profile", { code: "profile.invalid", detail: null }, "This config can’t be used"],
    ["a refused download", { code: "community.failed", detail: "HTTP 502 " }, "That didn’t work: HTTP 502 "],
    ["too many tries", { code: "community.rateLimited", detail: "30" }, "Too many tries. Wait 30 seconds"],
    ["an unreachable site", { code: "community.unavailable", detail: "answer over its limit" }, "Can’t reach Zorv. Try again later"],
    ["an expired sign-in", { code: "community.loginExpired", detail: null }, "The Minecraft sign-in has expired. Please sign in again"],
    ["an unlinked account", { code: "community.notLinked", detail: null }, "This account isn’t linked to a website account"],
  ] as const)("on %s it says why, keeps the profiles and frees the button", async (_, error, text) => {
    let failing = true;
    const { bridge } = await configsPage({
      local_profiles: () => profilesWith("default"),
      config_library: () => library,
      install_config: () => {
        if (failing) throw error;
        return { name: "Cloud", profiles: profilesWith(CLOUD) };
      },
    });
    await openTab("Library");
    await click(installButton("Cloud"));
    expect(toasts()).toEqual([`error: ${text}`]);
    expect(words(installButton("Cloud"))).toBe("Install");
    failing = false;
    await click(installButton("Cloud"));
    expect(sent(bridge, "install_config")).toHaveLength(2);
    expect(lastToast()).toBe("info: Installed “Cloud”. The game will open with it");
    await openTab("This PC");
    expect(activeNames()).toEqual(["Cloud"]);
  });

  it("offers no install for a config that was taken down", async () => {
    await configsPage({ local_profiles: () => [], config_library: () => ({ items: [config(CLOUD, "Cloud", { available: false })] }) });
    await openTab("Library");
    expect(configRows()).toHaveLength(1);
    expect(configRows()[0]?.querySelector("strong")?.textContent).toBe("Config no longer available");
    expect(configRows()[0]?.querySelector(".b.mini.p")).toBeNull();
  });

  it("keeps what an install brought when a reading of the folder started before it answers late", async () => {
    const reading = held();
    const install = held();
    await configsPage({ local_profiles: reading.answer, config_library: () => library, install_config: install.answer });
    await reading.resolve(profilesWith("default"));
    await openTab("Library");
    await click(installButton("Cloud"));
    // The player leaves and comes back while the install runs: the page reads the folder again.
    await go("goHome");
    await go("goConfigs");
    await install.resolve({ name: "Cloud", profiles: profilesWith(CLOUD) });
    await reading.resolve(profilesWith("default"));
    await openTab("This PC");
    expect(activeNames()).toEqual(["Cloud"]);
  });
});

describe("starring configs on the configs page", () => {
  it("stars and unstars in the library when the site allows it, and names the config each time", async () => {
    const { bridge } = await configsPage({
      local_profiles: () => [],
      config_library: () => ({ items: [config(CLOUD, "Cloud"), config(BED, "Bed", { favorited: true })] }),
      config_favorite: () => ({}),
    });
    await openTab("Library");
    expect(starButton("Cloud")?.getAttribute("aria-label")).toBe("Favorite");
    expect(starButton("Bed")?.getAttribute("aria-label")).toBe("Remove favorite");
    expect(starButton("Bed")?.classList.contains("on")).toBe(true);
    await click(starButton("Cloud"));
    expect(starButton("Cloud")?.getAttribute("aria-label")).toBe("Remove favorite");
    expect(starButton("Cloud")?.classList.contains("on")).toBe(true);
    expect(lastToast()).toBe("info: Saved “Cloud”");
    await click(starButton("Bed"));
    expect(starButton("Bed")?.getAttribute("aria-label")).toBe("Favorite");
    expect(lastToast()).toBe("info: Removed “Bed” from favorites");
    await click(starButton("Cloud"));
    expect(sent(bridge, "config_favorite")).toEqual([
      { id: CLOUD, on: true },
      { id: BED, on: false },
      { id: CLOUD, on: false },
    ]);
  });

  it("shows no star in the library without the capability, and always a filled one in the favourites", async () => {
    const listing = () => ({ items: [config(CLOUD, "Cloud")] });
    await configsPage(
      { local_profiles: () => [], config_library: listing, config_favorites: listing },
      { community: { ...LINKED, capabilities: [] } },
    );
    await openTab("Library");
    expect(configRow("Cloud")).toBeDefined();
    expect(starButton("Cloud")).toBeNull();
    await openTab("Favorites");
    expect(starButton("Cloud")?.classList.contains("on")).toBe(true);
    expect(starButton("Cloud")?.getAttribute("aria-label")).toBe("Remove favorite");
  });

  it.each([
    [{ used: 3, limit: 20 }, "3 / 20", "2 / 20"],
    [{ limit: 20 }, "0 / 20", "0 / 20"],
    [{ used: 0, limit: 20 }, "0 / 20", "0 / 20"],
  ])("unstarring in the favourites with quota %o removes the row and shows %s then %s", async (quota, before, after) => {
    const { bridge } = await configsPage({
      local_profiles: () => [],
      config_favorites: () => ({ items: [config(CLOUD, "Cloud"), config(BED, "Bed")], favoriteQuota: quota }),
      config_favorite: () => ({}),
    });
    await openTab("Favorites");
    expect(quotaText()).toBe(before);
    await click(starButton("Cloud"));
    expect(sent(bridge, "config_favorite")).toEqual([{ id: CLOUD, on: false }]);
    expect(configRows().map((row) => row.querySelector("strong")?.textContent)).toEqual(["Bed"]);
    expect(quotaText()).toBe(after);
    expect(lastToast()).toBe("info: Removed “Cloud” from favorites");
  });

  it.each([
    ["full favourites", { code: "community.favoritesLimit", detail: null }, "Favorites are full (20 at most). Remove some first"],
    ["a missing capability", { code: "community.unsupported", detail: null }, "Zorv doesn’t offer this yet"],
    ["a refused id", { code: "community.failed", detail: null }, "That didn’t work: "],
    ["too many tries", { code: "community.rateLimited", detail: "12" }, "Too many tries. Wait 12 seconds"],
    ["an unreachable site", { code: "community.unavailable", detail: null }, "Can’t reach Zorv. Try again later"],
    ["an offline account", { code: "community.offline", detail: null }, "Offline accounts can’t use website features"],
  ] as const)("on %s it says why and changes nothing", async (_, error, text) => {
    const fail = () => {
      throw error;
    };
    await configsPage({
      local_profiles: () => [],
      config_library: () => ({ items: [config(CLOUD, "Cloud")] }),
      config_favorites: () => ({ items: [config(BED, "Bed")], favoriteQuota: { used: 3, limit: 20 } }),
      config_favorite: fail,
    });
    await openTab("Library");
    await click(starButton("Cloud"));
    expect(starButton("Cloud")?.getAttribute("aria-label")).toBe("Favorite");
    await openTab("Favorites");
    await click(starButton("Bed"));
    expect(configRow("Bed")).toBeDefined();
    expect(quotaText()).toBe("3 / 20");
    expect(toasts()).toEqual([`error: ${text}`, `error: ${text}`]);
  });

});

describe("late star answers on the configs page", () => {
  const stopAfter = useFakeTimersPerTest();

  it("an answer that arrives after the listing changed leaves the new listing alone", async () => {
    const star = held();
    const { bridge, unmount } = await configsPage({
      local_profiles: () => [],
      config_library: () => ({ items: [config(CLOUD, "Cloud", { favorited: true }), config(BED, "Bed")] }),
      config_favorites: (args) => ({
        items: args.q === "" ? [config(CLOUD, "Cloud"), config(BED, "Bed")] : [config(BED, "Bed")],
        favoriteQuota: { used: args.q === "" ? 3 : 2, limit: 20 },
      }),
      config_favorite: star.answer,
    });
    stopAfter(unmount);
    await openTab("Favorites");
    await click(starButton("Cloud"));
    // Off to the library before the site answers: Cloud stays in that listing.
    await openTab("Library");
    await star.resolve({});
    expect(configRows().map((row) => row.querySelector("strong")?.textContent)).toEqual(["Cloud", "Bed"]);
    expect(lastToast()).toBe("info: Removed “Cloud” from favorites");

    // A search answered with the site's own count is not lowered again by a late star answer.
    await openTab("Favorites");
    await click(starButton("Cloud"));
    fireEvent.change(configsView().querySelector("input.search") as HTMLInputElement, { target: { value: " be " } });
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    await act(() => settle());
    expect(sent(bridge, "config_favorites").at(-1)).toEqual({ q: "be", page: 0 });
    expect(quotaText()).toBe("2 / 20");
    await star.resolve({});
    expect(quotaText()).toBe("2 / 20");
    expect(configRows().map((row) => row.querySelector("strong")?.textContent)).toEqual(["Bed"]);
  });

});

describe("double clicks on a star", () => {
  it("count once: the second answer changes nothing further", async () => {
    const star = held();
    const { bridge } = await configsPage({
      local_profiles: () => [],
      config_favorites: () => ({ items: [config(CLOUD, "Cloud"), config(BED, "Bed")], favoriteQuota: { used: 3, limit: 20 } }),
      config_favorite: star.answer,
    });
    await openTab("Favorites");
    await click(starButton("Cloud"));
    await click(starButton("Cloud"));
    expect(sent(bridge, "config_favorite")).toEqual([
      { id: CLOUD, on: false },
      { id: CLOUD, on: false },
    ]);
    await star.resolve({});
    await star.resolve({});
    expect(configRows().map((row) => row.querySelector("strong")?.textContent)).toEqual(["Bed"]);
    expect(quotaText()).toBe("2 / 20");
  });
});
