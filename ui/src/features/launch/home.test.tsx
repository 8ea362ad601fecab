import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { LaunchEvent, SessionSummary } from "../../service/records/launch";
import type { LanguageCode } from "../../service/types";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { sampleBoot, sampleConfig } from "../../testing/samples";
import { byId, openSheets, renderLaunch, toasts } from "./testPage.fixture";

useFakeTimersPerTest();

const dock = () => ({
  state: document.documentElement.dataset.dock,
  title: byId("dockTitle").textContent,
  pct: byId("dockPct")?.textContent ?? "",
  sub: byId("dockSub").textContent,
  button: byId("launchBtn").querySelector("strong")?.textContent,
  buttonSub: byId("launchBtn").querySelector("small")?.textContent,
  spinning: byId("launchBtn").querySelector(".spin") !== null,
});

const download = (bytes: number, file = "lwjgl.jar"): LaunchEvent => ({ type: "download", percent: 40, file, done: 3, total: 16, bytes, size: 4096 });

describe("the launch dock", () => {
  it.each<[string, LaunchEvent | null, Partial<ReturnType<typeof dock>>]>([
    ["no launch", null, { state: "idle", title: "Ready to play", pct: "", button: "Play", buttonSub: "Account · Alex", spinning: false }],
    ["the file list", { type: "check", done: 0, total: 0, file: "" }, { state: "check", title: "Checking game files", sub: "Getting the file list…", button: "Starting…", buttonSub: "Click to cancel", spinning: true }],
    ["a check", { type: "check", done: 12_345, total: 67_890, file: "client.jar" }, { state: "check", pct: "12,345 / 67,890", sub: "Verified client.jar" }],
    ["a download", download(0), { state: "download", title: "Downloading game files", pct: "3 / 16", sub: "lwjgl.jar", buttonSub: "Click to cancel" }],
    ["the package", { type: "package", stage: "download", percent: 37, bytes: 1, size: 2 }, { state: "download", title: "Downloading the game", pct: "37%" }],
    ["the extraction", { type: "package", stage: "extract", percent: 50, bytes: 1, size: 2 }, { state: "download", title: "Installing the game", pct: "50%" }],
    ["the start", { type: "starting", offline: false }, { state: "launch", title: "Starting the game", buttonSub: "Opening the game window", spinning: true }],
    ["the game", { type: "running" }, { state: "run", title: "The game is running", button: "Playing", buttonSub: "Have fun!", spinning: false }],
    ["the game's end", { type: "exited", code: 0 }, { state: "idle", title: "Ready to play", button: "Play" }],
    ["a failure", { type: "failed", code: "launch.missingJava", detail: "/opt/java" }, { state: "idle", title: "Couldn’t start the game", button: "Play" }],
  ])("follows %s", async (_name, event, shown) => {
    const page = await renderLaunch();
    if (event !== null) page.emit("launch-event", event);
    expect(dock()).toMatchObject(shown);
    expect(byId("dock").classList.contains("failed")).toBe(event?.type === "failed");
    // The line may be cut short: the page's own tip shows it whole.
    expect(byId("dockSub").dataset.tip).toBe(byId("dockSub").textContent);
  });

  it("writes the counts the same way in every language", async () => {
    for (const language of ["zh_cn", "zh_tw", "en_us", "ja_jp"] as LanguageCode[]) {
      const page = await renderLaunch({ boot: sampleBoot({ config: sampleConfig({ language }) }) });
      page.emit("launch-event", { type: "check", done: 12_345, total: 67_890, file: "a" });
      expect(byId("dockPct").textContent, language).toBe("12,345 / 67,890");
      document.body.innerHTML = "";
    }
  });

  it("puts the download rate and the time left in front of the file once a second is covered", async () => {
    const page = await renderLaunch();
    page.emit("launch-event", download(0));
    act(() => vi.advanceTimersByTime(500));
    page.emit("launch-event", download(512));
    expect(byId("dockSub").textContent).toBe("lwjgl.jar");
    act(() => vi.advanceTimersByTime(500));
    page.emit("launch-event", download(1024));
    expect(byId("dockSub").textContent).toBe("1.0 KB/s · 0:03 left · lwjgl.jar");
    // Samples older than 4 s go, as long as two stay: the speed follows the recent rate.
    act(() => vi.advanceTimersByTime(4_000));
    page.emit("launch-event", download(3072));
    act(() => vi.advanceTimersByTime(1_000));
    page.emit("launch-event", download(3584));
    expect(byId("dockSub").textContent).toBe("512 B/s · 0:01 left · lwjgl.jar");
    // The next file starts again from nothing.
    page.emit("launch-event", download(100, "natives.jar"));
    expect(byId("dockSub").textContent).toBe("natives.jar");
    page.emit("launch-event", { type: "starting", offline: true });
    expect(byId("dockSub").textContent).toBe("Can’t reach the update service, so starting the installed game");
  });

  it("starts at once in the check state and goes back to idle with the refusal", async () => {
    const refusal = { code: "launch.alreadyRunning", detail: null };
    const page = await renderLaunch({ answers: { start_launch: () => Promise.reject(refusal) } });
    fireEvent.click(byId("launchBtn"));
    expect(dock().state).toBe("check");
    await page.settle();
    expect(page.argsOf("start_launch")).toEqual([{ server: null, language: "en_us" }]);
    expect(dock()).toMatchObject({ state: "idle", title: "Ready to play" });
    expect(toasts()).toEqual(["The game is already starting or running"]);
  });

  it("cancels a download with the main button; the cancellation shows nothing", async () => {
    const page = await renderLaunch();
    page.emit("launch-event", download(0));
    fireEvent.click(byId("launchBtn"));
    await page.settle();
    expect(page.commands()).toContain("cancel_launch");
    expect(page.commands()).not.toContain("start_launch");
    page.emit("launch-event", { type: "failed", code: "launch.cancelled", detail: null });
    expect(dock()).toMatchObject({ state: "idle", title: "Ready to play" });
    expect(toasts()).toEqual([]);
  });

  it("opens the account sheet instead of starting without an account", async () => {
    const page = await renderLaunch({ boot: sampleBoot({ accounts: { current: null, accounts: [], storageFailure: false } }) });
    expect(dock().buttonSub).toBe("Add an account first");
    fireEvent.click(byId("launchBtn"));
    await page.settle();
    expect(openSheets()).toEqual(["add"]);
    expect(page.commands()).not.toContain("start_launch");
  });

  it("offers to continue on the last server while idle, and starts there", async () => {
    const history = { totalSeconds: 1, weekSeconds: 1, games: 1, servers: [], lastServer: "play.example.org:25566" };
    const page = await renderLaunch({ answers: { play_history: history } });
    await page.settle();
    const resume = byId("dockContinue");
    expect([resume.lastChild?.textContent, resume.dataset.tip]).toEqual(["Back to play.example.org:25566", "Starts the game and joins play.example.org:25566"]);
    fireEvent.click(resume);
    await page.settle();
    expect(page.argsOf("start_launch")).toEqual([{ server: "play.example.org:25566", language: "en_us" }]);
    expect(byId("dockContinue")).toBeNull();
  });

  it("shows the players online when the community tells them", async () => {
    const page = await renderLaunch({ onlineCount: 12_345 });
    expect([byId("onlineChip").textContent, byId("onlineChip").dataset.tip]).toEqual(["12,345 online", "Players on ZorvClient right now"]);
    act(() => page.community.set({ ...page.community.get(), onlineCount: null }));
    expect(byId("onlineChip")).toBeNull();
  });

  it("opens the update instead of starting when the update is required", async () => {
    const page = await renderLaunch({ updateRequired: true });
    fireEvent.click(byId("launchBtn"));
    await page.settle();
    expect(openSheets()).toEqual(["update"]);
    expect(toasts()).toEqual(["The launcher must be updated before the game can start"]);
    expect(page.commands()).not.toContain("start_launch");
  });

  it("opens the logs page", async () => {
    await renderLaunch();
    expect(byId("dockLogs").dataset.tip).toBe("Shortcut: Ctrl+L");
    fireEvent.click(byId("dockLogs"));
    act(() => vi.advanceTimersByTime(200));
    expect(document.querySelector('.view[data-v="logs"]')?.hasAttribute("hidden")).toBe(false);
  });
});

describe("the greeting", () => {
  it.each<[LanguageCode, string]>([
    ["en_us", "Welcome back, Alex"],
    ["zh_cn", "欢迎回来，Alex"],
    ["ja_jp", "おかえりなさい、Alex"],
  ])("greets the account in %s as %j", async (language, greeting) => {
    await renderLaunch({ boot: sampleBoot({ config: sampleConfig({ language }) }) });
    expect(byId("greeting").textContent).toBe(greeting);
  });

  it("welcomes a player without an account", async () => {
    await renderLaunch({ boot: sampleBoot({ accounts: { current: null, accounts: [], storageFailure: false } }) });
    expect(byId("greeting").textContent).toBe("Welcome to Zorv");
  });
});

describe("the last game", () => {
  const summary = (seconds: number, shots = 0, crash: SessionSummary["crash"] = null): SessionSummary => ({
    endedAt: 1_000,
    seconds,
    code: 0,
    server: "play.example.org",
    servers: [],
    shots: Array.from({ length: shots }, (_, i) => ({ path: `/shots/${i}.png`, name: `${i}.png`, takenAt: i, bytes: 10 })),
    crash,
  });

  it.each<[string, SessionSummary | null, string | null]>([
    ["none", null, null],
    ["59 seconds", summary(59), null],
    ["a crash", summary(600, 0, { cause: "graphics", detail: null, report: null }), null],
    ["61 minutes", summary(61 * 60), "Played 1 h 1 min"],
  ])("shows a card for %s: %j", async (_name, session, played) => {
    await renderLaunch({ boot: sampleBoot({ session }) });
    expect(byId("sessionPlayed")?.textContent ?? null).toBe(played);
  });

  it("shows four thumbnails and counts the rest, leaves out a missing one, and is forgotten when closed", async () => {
    const page = await renderLaunch({
      boot: sampleBoot({ session: summary(3_600, 6) }),
      answers: { shot_thumbnail: ({ path }: Record<string, unknown>) => (path === "/shots/2.png" ? Promise.reject({ code: "shot.gone", detail: null }) : Promise.resolve(`data:${String(path)}`)) },
    });
    await page.settle();
    expect(page.argsOf("shot_thumbnail")).toEqual(["/shots/0.png", "/shots/1.png", "/shots/2.png", "/shots/3.png"].map((path) => ({ path })));
    const card = byId("lastGame");
    expect([...card.querySelectorAll("img")].map((image) => image.getAttribute("src"))).toEqual(["data:/shots/0.png", "data:/shots/1.png", "data:/shots/3.png"]);
    expect(card.querySelector(".session-more")?.textContent).toBe("+2");
    expect(card.querySelector<HTMLElement>(".session-shot")?.dataset.tip).toBe("See the 6 screenshots from this game");
    expect(card.textContent).toContain("on play.example.org");
    fireEvent.click(byId("sessionClose"));
    await page.settle();
    expect(byId("lastGame")).toBeNull();
    expect(page.commands()).toContain("ack_session");
  });

  it("appears when a session ends while the page is open", async () => {
    const page = await renderLaunch();
    page.emit("session-ended", summary(125));
    expect(byId("sessionPlayed")?.textContent).toBe("Played 2 min");
  });
});
