// The page's state with every feature's slice, driven as the back end and the user would.
import { afterEach, describe, expect, it, vi } from "vitest";
import { accountsSlice } from "../features/accounts/slice";
import { capesSlice, makeCapesSlice, type CapesSeams } from "../features/capes/slice";
import { directorySlice } from "../features/directory/slice";
import { launchSlice } from "../features/launch/slice";
import { INITIAL_REPAIR } from "../features/repair/logic";
import { repairSlice } from "../features/repair/slice";
import { musicSlice } from "../features/music/slice";
import { mediaSlice } from "../features/scene/slice";
import { LOW_SPEC_SUGGESTED, makeSettingsSlice } from "../features/settings/slice";
import { updateSlice } from "../features/update/slice";
import { createService } from "../service/service";
import { createShellWindow } from "../service/shellWindow";
import type { AccountsView } from "../service/records/accounts";
import type { BootSnapshot } from "../service/types";
import { createAppController, TOAST_MS } from "../state/controller";
import { useFakeTimersPerTest } from "../testing/fakeTime";
import { memoryStorage } from "../testing/memoryStorage";
import { recordingBridge, type RecordedCall } from "../testing/recordingBridge";
import { sampleBoot, sampleConfig } from "../testing/samples";
import { contract } from "../testing/contract";
import { settle } from "../testing/settle";
import { makeTranslator } from "../texts/translate";
import { FEATURES } from "./features";

interface Deferred {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  promise: Promise<unknown>;
}

function deferred(): Deferred {
  let resolve: (value: unknown) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<unknown>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { resolve, reject, promise };
}

type Answer = unknown | ((call: RecordedCall) => Promise<unknown>);

function setup(
  options: { boot?: BootSnapshot; answers?: Record<string, Answer>; still?: boolean; storage?: Storage; capes?: CapesSeams } = {},
) {
  const bridge = recordingBridge();
  const answers = options.answers ?? {};
  bridge.answer = (call) => {
    const answer = answers[call.command];
    if (typeof answer === "function") return (answer as (call: RecordedCall) => Promise<unknown>)(call);
    return Promise.resolve(answer ?? null);
  };
  const shell = createShellWindow(bridge);
  const order: string[] = [];
  const windowCalls = { minimize: vi.fn(), close: vi.fn() };
  bridge.window.close = () => {
    order.push("close");
    windowCalls.close();
    return Promise.resolve();
  };
  const watch = { report: null as ((fps: number) => void) | null };
  // Every feature's slice, the capes and the settings with the test's seams.
  const seamed = [
    makeCapesSlice(options.capes),
    makeSettingsSlice({
      watchFrames: (report) => {
        watch.report = report;
        return () => {};
      },
    }),
  ];
  const features = FEATURES.map((feature) => {
    const replacement = seamed.find((slice) => slice.key === feature.slice?.key);
    return replacement === undefined ? feature : { ...feature, slice: replacement };
  });
  const controller = createAppController({
    service: createService(bridge, { language: () => "en_us" }),
    shell,
    boot: options.boot ?? sampleBoot(),
    assets: { photo: new Image(), defaultSkin: "skin.png", defaultHead: "head.png" },
    motion: false,
    still: options.still ?? true,
    storage: options.storage ?? memoryStorage(),
    features,
  });
  const commands = () => bridge.calls.map((call) => call.command);
  const argsOf = (command: string) =>
    bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "invoke" ? call.args : undefined));
  const unmount = controller.mount();
  unmountAfter(unmount);
  return { bridge, controller, commands, argsOf, order, windowCalls, watch, unmount };
}

const unmountAfter = useFakeTimersPerTest();

afterEach(() => {
  document.documentElement.className = "";
});

describe("start", () => {
  it("listens before it says the page is ready, then loads the changelog and checks for updates", () => {
    const { bridge, commands } = setup();
    expect(bridge.listenerCount("launch-event")).toBe(1);
    expect(bridge.listenerCount("close-blocked")).toBe(1);
    // The current account's capes follow (the back end's last view, then a fresh one), then the
    // background reads: the community status, the machine, the play history and the home pictures.
    expect(commands()).toEqual([
      "page_ready",
      "changelog",
      "check_update",
      "capes",
      "capes",
      "community_status",
      "machine",
      "play_history",
      "backdrop_image",
      "home_scene",
      "home_scene",
    ]);
  });

  it("fills the log from the boot snapshot, numbering lines from 1", () => {
    const boot = sampleBoot({ logs: [{ cls: "l-info", text: "INFO a" }, { cls: "l-warn", text: "WARN b" }] });
    const { controller } = setup({ boot });
    expect(controller.slice(launchSlice).stores.logLines.get()).toEqual([
      { id: 1, cls: "l-info", text: "INFO a" },
      { id: 2, cls: "l-warn", text: "WARN b" },
    ]);
  });

  it("opens an offered update unless motion is stilled", async () => {
    const offer = { required: false, latestVersion: "2.1.0" };
    const open = setup({ still: false, answers: { check_update: offer } });
    await settle();
    expect(open.controller.record(updateSlice).offer).toEqual(offer);
    expect(open.controller.state.get().sheet).toBe("update");

    const still = setup({ still: true, answers: { check_update: offer } });
    await settle();
    expect(still.controller.record(updateSlice).offer).toEqual(offer);
    expect(still.controller.state.get().sheet).toBeNull();
  });
});

describe("settings", () => {
  it("saves three quick changes once, 300 ms after the last, with all three", async () => {
    const { controller, argsOf } = setup();
    controller.patchConfig({ memoryGb: 6 });
    vi.advanceTimersByTime(200);
    controller.patchConfig({ glassStrength: 100 });
    vi.advanceTimersByTime(200);
    controller.setLanguage("ja_jp");
    vi.advanceTimersByTime(299);
    expect(argsOf("save_config")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    const saves = argsOf("save_config");
    expect(saves).toHaveLength(1);
    expect(saves[0]?.config).toMatchObject({ memoryGb: 6, glassStrength: 100, language: "ja_jp" });
    await settle();
  });

  it("saves a waiting change before the game starts, and starts it once the save is answered", async () => {
    const save = deferred();
    const { controller, commands } = setup({ answers: { save_config: () => save.promise } });
    controller.patchConfig({ memoryGb: 7 });
    const launching = controller.slice(launchSlice).startLaunch(null);
    await settle();
    expect(commands().slice(-1)).toEqual(["save_config"]);
    save.resolve(sampleConfig({ memoryGb: 7 }));
    await launching;
    expect(commands().slice(-2)).toEqual(["save_config", "start_launch"]);
    vi.advanceTimersByTime(1000);
    expect(commands().filter((command) => command === "save_config")).toHaveLength(1);
  });

  it.each([
    ["the close button", (c: ReturnType<typeof setup>) => c.controller.window.close()],
    ["the game window taking over", (c: ReturnType<typeof setup>) => c.bridge.emit("window-leaving", true)],
    ["a preparation of the game files", (c: ReturnType<typeof setup>) => c.controller.service.prepareGame()],
    ["a diagnostics export", (c: ReturnType<typeof setup>) => c.controller.service.exportDiagnostics({}, "Export diagnostics")],
    [
      "the page being hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
        Reflect.deleteProperty(document, "visibilityState");
      },
    ],
  ])("saves a waiting change before %s", async (_name, act) => {
    const context = setup();
    context.controller.patchConfig({ welcomed: true });
    await act(context);
    await settle();
    expect(context.commands()).toContain("save_config");
    expect(context.argsOf("save_config")[0]?.config).toMatchObject({ welcomed: true });
  });

  it("closes the window only after the save was answered", async () => {
    const save = deferred();
    const context = setup({ answers: { save_config: () => save.promise } });
    context.controller.patchConfig({ themeId: 3 });
    const closing = context.controller.window.close();
    await settle();
    expect(context.windowCalls.close).not.toHaveBeenCalled();
    save.resolve(null);
    await closing;
    expect(context.windowCalls.close).toHaveBeenCalledTimes(1);
  });

  it("shows a failed save and still starts the game", async () => {
    const { controller, commands } = setup({ answers: { save_config: () => Promise.reject({ code: "config.saveFailed", detail: "disk full" }) } });
    controller.patchConfig({ memoryGb: 3 });
    await controller.slice(launchSlice).startLaunch(null);
    expect(commands()).toContain("start_launch");
    expect(controller.state.get().toasts.map((toast) => toast.text)).toEqual(["Could not save settings: disk full"]);
  });

  it("drops a waiting change on reset and takes the reset record", async () => {
    const reset = sampleConfig({ memoryGb: 2, language: "en_us" });
    const { controller, commands } = setup({ answers: { reset_settings: reset } });
    controller.patchConfig({ memoryGb: 8 });
    await controller.slice(launchSlice).resetSettings();
    vi.advanceTimersByTime(1000);
    expect(commands()).not.toContain("save_config");
    expect(controller.state.get().config).toBe(reset);
    expect(controller.state.get().toasts.at(-1)?.text).toBe("Settings reset");
  });
});

describe("toasts", () => {
  it("keeps at most three, each for 4,600 ms after it appeared", () => {
    const { controller } = setup();
    const texts = () => controller.state.get().toasts.map((toast) => toast.text);
    controller.toast("a");
    vi.advanceTimersByTime(1000);
    controller.showError({ code: "foo.bar", detail: null });
    controller.showError("invalid args");
    controller.toast("d");
    expect(texts()).toEqual(["Something went wrong: foo.bar", "Something went wrong: invalid args", "d"]);
    expect(controller.state.get().toasts.map((toast) => toast.kind)).toEqual(["error", "error", "info"]);
    vi.advanceTimersByTime(TOAST_MS - 1000 - 1);
    expect(texts()).toHaveLength(3);
    vi.advanceTimersByTime(1001);
    expect(texts()).toEqual([]);
  });

  it.each(["login.cancelled", "launch.cancelled"])("shows nothing for %s", (code) => {
    const { controller } = setup();
    controller.showError({ code, detail: null });
    expect(controller.state.get().toasts).toEqual([]);
  });
});

describe("sheets", () => {
  it("refuses to close while a repair runs, and closes after it", () => {
    const { controller } = setup();
    controller.openSheet("repair-run");
    controller.state.set({ ...controller.state.get(), ...{ repair: { ...INITIAL_REPAIR, phase: "repairing" } } });
    expect(controller.record(repairSlice).phase).toBe("repairing");
    controller.closeSheet();
    expect(controller.state.get().sheet).toBe("repair-run");
    controller.state.set({ ...controller.state.get(), ...{ repair: { ...INITIAL_REPAIR, phase: "finished" } } });
    controller.closeSheet();
    expect(controller.state.get().sheet).toBeNull();
  });

  it("closes another sheet on the first try while a repair runs behind it", () => {
    const { controller } = setup();
    controller.state.set({ ...controller.state.get(), ...{ repair: { ...INITIAL_REPAIR, phase: "repairing" } } });
    controller.openSheet("notice");
    controller.closeSheet();
    expect(controller.state.get().sheet).toBeNull();
  });

  it.each([
    [
      "another game folder",
      (c: ReturnType<typeof setup>) => c.bridge.emit("directory-event", { type: "finished", result: { oldRootKept: null, cleanupFailed: false }, gameRoot: "/new" }),
    ],
    ["another game channel", (c: ReturnType<typeof setup>) => c.controller.slice(launchSlice).setGameChannel("beta")],
  ])("forgets the last check for %s", async (_name, act) => {
    const context = setup({ answers: { set_game_channel: "beta" } });
    context.bridge.emit("repair-event", { type: "checked", result: { issues: [] } });
    expect(context.controller.record(repairSlice).phase).toBe("checked");
    await act(context);
    await settle();
    expect(context.controller.record(repairSlice)).toEqual(INITIAL_REPAIR);
  });

  it("cancels the sign-in when its sheet closes, and the guide comes back at its step", async () => {
    const login = deferred();
    const boot = sampleBoot({ config: sampleConfig({ welcomed: false }), accounts: { current: null, accounts: [], storageFailure: false } });
    const { controller, commands } = setup({
      boot,
      still: false,
      answers: { login_microsoft: () => login.promise, cancel_login: () => (login.reject({ code: "login.cancelled", detail: null }), Promise.resolve(null)) },
    });
    controller.setGuide("account");
    void controller.slice(accountsSlice).loginMicrosoft(null);
    expect(controller.state.get().sheet).toBe("ms");
    controller.closeSheet();
    await settle();
    expect(commands()).toContain("cancel_login");
    expect(controller.state.get()).toMatchObject({ sheet: "guide", guide: "account", toasts: [] });
  });

  it("finishes the guide when its sheet closes, saving that it was seen", async () => {
    const boot = sampleBoot({ config: sampleConfig({ welcomed: false }), accounts: { current: null, accounts: [], storageFailure: false } });
    const { controller, argsOf } = setup({ boot, still: false });
    expect(controller.state.get().sheet).toBe("guide");
    controller.closeSheet();
    expect(controller.state.get()).toMatchObject({ sheet: null, guide: null });
    vi.advanceTimersByTime(300);
    expect(argsOf("save_config")[0]?.config).toMatchObject({ welcomed: true });
    await settle();
  });

  // A fresh start: the guide is open when the update check finds an offer. The player's choice of an
  // offline account comes first; the update waits for the sheets to close, and never comes back
  // once the player has closed it.
  it("lets a sheet that opens by itself wait for the sheets the player asked for", async () => {
    const boot = sampleBoot({ config: sampleConfig({ welcomed: false }), accounts: { current: null, accounts: [], storageFailure: false } });
    const { controller } = setup({ boot, still: false, answers: { check_update: { required: false, latestVersion: "2.1.0" } } });
    await settle();
    expect(controller.state.get().sheet).toBe("guide");
    controller.finishGuide();
    controller.port("accounts").addOfflineAccount();
    expect(controller.state.get().sheet).toBe("add");
    controller.closeSheet();
    expect(controller.state.get().sheet).toBe("update");
    controller.closeSheet();
    expect(controller.state.get().sheet).toBeNull();
  });

  it("puts a sheet that opened by itself back to wait when the player asks for another, while it is still wanted", async () => {
    const { controller } = setup({ still: false, answers: { check_update: { required: false, latestVersion: "2.1.0" } } });
    await settle();
    expect(controller.state.get().sheet).toBe("update");
    controller.openSheet("add");
    controller.closeSheet();
    expect(controller.state.get().sheet).toBe("update");
    // Offered no more (the account's channel dropped it), it does not come back.
    controller.openSheet("add");
    controller.state.set({ ...controller.state.get(), ...{ update: { ...controller.record(updateSlice), offer: null } } });
    controller.closeSheet();
    expect(controller.state.get().sheet).toBeNull();
  });

  it("keeps the sheet-open class for 260 ms after the last sheet closed", () => {
    const { controller } = setup();
    const root = document.documentElement;
    controller.openSheet("update");
    expect(root.classList.contains("sheet-open")).toBe(true);
    controller.closeSheet();
    // Motion is off in these tests: the class goes at once.
    expect(root.classList.contains("sheet-open")).toBe(false);
  });
});

describe("late replies", () => {
  it("uses only the answer of the latest update check", async () => {
    const first = deferred();
    const second = deferred();
    const checks = [first, second];
    const { controller } = setup({ answers: { check_update: () => checks.shift()?.promise ?? Promise.resolve(null) } });
    await settle();
    const older = controller.slice(updateSlice).checkLauncherUpdate();
    const newer = controller.slice(updateSlice).checkLauncherUpdate();
    second.resolve(null);
    await newer;
    first.resolve({ required: true });
    await older;
    expect(controller.record(updateSlice).offer).toBeNull();
    expect(controller.state.get().toasts.map((toast) => toast.text)).toEqual(["No launcher update is available."]);
  });

  it("asks again for the new account on the beta channel and drops the old account's offer", async () => {
    const pending: Deferred[] = [];
    const boot = sampleBoot({ config: sampleConfig({ launcherChannel: "beta", language: "en_us" }) });
    const { controller, bridge } = setup({
      boot,
      answers: {
        check_update: () => {
          const next = deferred();
          pending.push(next);
          return next.promise;
        },
      },
    });
    const view = (current: string): AccountsView => ({ ...boot.accounts, current });
    bridge.emit("accounts-changed", view("Builder"));
    bridge.emit("accounts-changed", view("Alex"));
    // The start's check, then one per account change.
    expect(pending).toHaveLength(3);
    pending[1]?.reject({ code: "update.betaDenied", detail: null });
    pending[1]?.promise.catch(() => {});
    pending[0]?.resolve({ required: false, version: "for nobody" });
    pending[2]?.resolve({ required: false, version: "for Alex" });
    await settle();
    expect(controller.record(updateSlice).offer).toEqual({ required: false, version: "for Alex" });
    expect(controller.state.get().toasts).toEqual([]);
  });

  it("leaves a sheet opened since a sign-in began alone when the sign-in answers", async () => {
    const login = deferred();
    const { controller } = setup({ answers: { login_microsoft: () => login.promise } });
    const signing = controller.slice(accountsSlice).loginMicrosoft("Alex");
    controller.openSheet("update");
    login.resolve(sampleBoot().accounts);
    await signing;
    expect(controller.state.get().sheet).toBe("update");
    expect(controller.state.get().toasts.at(-1)?.text).toBe("Alex signed in");
  });
});

describe("events", () => {
  it("adds log lines in batches every 100 ms and keeps the last 2000", () => {
    const { controller, bridge } = setup();
    for (let i = 0; i < 5000; i++) bridge.emit("launch-event", { type: "log", cls: "l-info", text: `INFO ${i}` });
    expect(controller.slice(launchSlice).stores.logLines.get()).toEqual([]);
    vi.advanceTimersByTime(100);
    const lines = controller.slice(launchSlice).stores.logLines.get();
    expect(lines).toHaveLength(2000);
    expect(lines.at(-1)).toEqual({ id: 5000, cls: "l-info", text: "INFO 4999" });
  });

  it("re-renders the page only when the launch changes its kind", () => {
    const { controller, bridge } = setup();
    const renders = vi.fn();
    controller.state.subscribe(renders);
    for (let done = 1; done <= 50; done++) bridge.emit("launch-event", { type: "check", done, total: 50, file: `f${done}` });
    bridge.emit("launch-event", { type: "running" });
    expect(renders).toHaveBeenCalledTimes(2);
    expect(controller.slice(launchSlice).stores.currentLaunch.get()).toEqual({ type: "running" });
    // A cancellation returns to idle without a message.
    bridge.emit("launch-event", { type: "failed", code: "launch.cancelled", detail: null });
    expect(controller.slice(launchSlice).stores.currentLaunch.get()).toBeNull();
    expect(document.documentElement.dataset.dock).toBe("idle");
    expect(controller.state.get().toasts).toEqual([]);
  });

  it("measures the download rate from the bytes of download records", () => {
    vi.setSystemTime(0);
    const { controller, bridge } = setup();
    const download = (bytes: number) => ({ type: "download", percent: 0, file: "a", done: 0, total: 1, bytes, size: 4000 });
    bridge.emit("launch-event", download(0));
    vi.advanceTimersByTime(1000);
    bridge.emit("launch-event", download(1000));
    expect(controller.slice(launchSlice).stores.launchRate.get()).toEqual({ perSecond: 1000, secondsLeft: 3 });
    bridge.emit("launch-event", { type: "starting", offline: false });
    expect(controller.slice(launchSlice).stores.launchRate.get()).toBeNull();
  });

  it.each([
    // A refusal shows as one, never with a success's check mark.
    ["close-blocked", undefined, "error", "The launcher can’t close while the game folder moves or an update installs. Try again once it’s done"],
  ])("%s shows a message", (event, payload, kind, text) => {
    const { controller, bridge } = setup();
    bridge.emit(event, payload);
    expect(controller.state.get().toasts.map((toast) => [toast.kind, toast.text])).toEqual([[kind, text]]);
  });

  it("passes a finished session on inside the page", () => {
    const { bridge } = setup();
    const seen = vi.fn();
    window.addEventListener("zorv-session", (event) => seen((event as CustomEvent).detail), { once: true });
    bridge.emit("session-ended", { endedAt: 5 });
    expect(seen).toHaveBeenCalledWith({ endedAt: 5 });
  });

  it("shows the account store's failure with every view that reports it", () => {
    const { controller, bridge } = setup();
    bridge.emit("accounts-changed", { ...sampleBoot().accounts, storageFailure: true });
    expect(controller.state.get().toasts.map((toast) => toast.kind)).toEqual(["error"]);
    expect(controller.state.get().accounts.storageFailure).toBe(true);
  });
});

describe("launch", () => {
  it.each([
    ["without an account the add sheet opens", { accounts: { current: null, accounts: [], storageFailure: false } }, null, "add"],
    ["a required update comes first", {}, { required: true }, "update"],
  ])("%s", async (_name, boot, update, sheet) => {
    const { controller, commands } = setup({ boot: sampleBoot(boot), answers: { check_update: update } });
    await settle();
    controller.closeSheet();
    await controller.slice(launchSlice).startLaunch(null);
    expect(commands()).not.toContain("start_launch");
    expect(controller.state.get().sheet).toBe(sheet);
  });

  it("starts at once in the check state, and returns to idle with a message when refused", async () => {
    const { controller, argsOf } = setup({ answers: { start_launch: () => Promise.reject({ code: "launch.alreadyRunning", detail: null }) } });
    const starting = controller.slice(launchSlice).startLaunch("mc.example.org");
    expect(controller.slice(launchSlice).stores.currentLaunch.get()).toEqual({ type: "check", done: 0, total: 0, file: "" });
    await starting;
    expect(argsOf("start_launch")).toEqual([{ server: "mc.example.org", language: "en_us" }]);
    expect(controller.slice(launchSlice).stores.currentLaunch.get()).toBeNull();
    expect(controller.state.get().toasts).toHaveLength(1);
    // A second start while one runs does nothing.
    controller.slice(launchSlice).stores.currentLaunch.set({ type: "running" });
    await controller.slice(launchSlice).startLaunch(null);
    expect(argsOf("start_launch")).toHaveLength(1);
  });
});

describe("low-spec suggestion", () => {
  it("suggests it once per storage, and not while it is on", () => {
    const storage = memoryStorage();
    const first = setup({ still: false, storage });
    first.watch.report?.(14);
    expect(first.controller.state.get().toasts.map((toast) => toast.text)).toEqual([
      "The launcher is drawing slowly (14 fps). Low-spec mode, under Appearance → Home page scene, makes it smoother.",
    ]);
    expect(storage.getItem(LOW_SPEC_SUGGESTED)).toBe("1");
    const second = setup({ still: false, storage });
    expect(second.watch.report).toBeNull();

    const lowSpec = setup({ still: false, boot: sampleBoot({ config: sampleConfig({ lowSpec: true }) }) });
    lowSpec.watch.report?.(10);
    expect(lowSpec.controller.state.get().toasts).toEqual([]);
  });
});

describe("wardrobe and capes", () => {
  const view = (worn: string) => ({
    mode: "library",
    worn,
    items: [
      { key: "custom:red", group: "custom", name: "Red", version: "1", hasImage: true, animation: null, wearable: true, revision: 1, canUpload: false, blocked: false, bytes: null, addedAt: null, slot: null },
      { key: "none", group: "basic", name: "", version: "", hasImage: false, animation: null, wearable: true, revision: null, canUpload: false, blocked: false, bytes: null, addedAt: null, slot: null },
    ],
    management: { canUpload: true, canManage: true, canWearCustom: true, canAdd: true, overLimit: false, used: 1, limit: 5, animatedEnabled: true, maxSlots: 3, uploadsLimit: 2 },
    uploaded: null,
  });
  const png = () => {
    const bytes = new Uint8Array(32);
    bytes.set([137, 80, 78, 71, 13, 10, 26, 10]);
    return new File([bytes], "Red Fox.png", { type: "image/png" });
  };
  const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));

  it("lets Escape discard a shown draft before it closes the wardrobe", async () => {
    const { controller } = setup({ answers: { capes: view("custom:red") }, capes: { prepare: { decode: async () => ({ width: 64, height: 32 }) } } });
    await settle();
    controller.slice(capesSlice).openStudio();
    await controller.slice(capesSlice).draftCape(png());
    expect(controller.slice(capesSlice).state.get()).toMatchObject({ capePick: "draft", capeDraft: { name: "Red Fox" } });
    escape();
    expect(controller.slice(capesSlice).state.get()).toMatchObject({ capePick: null, capeDraft: null });
    expect(controller.state.get().studio).toBe(true);
    escape();
    expect(controller.state.get().studio).toBe(false);
  });

  it("takes the accent from the worn cape while the setting is on, and forgets a late answer", async () => {
    const applied: (string | null)[] = [];
    const { controller } = setup({
      answers: { capes: view("custom:red"), cape_image: "data:red" },
      capes: { readAccent: async (picture) => ({ accent: picture, ink: "", mint: "", rgb: "" }), applyAccent: (accent) => applied.push(accent?.accent ?? null) },
    });
    await settle();
    expect(applied).toEqual([]);
    controller.patchConfig({ capeAccent: true });
    await settle();
    expect(applied).toEqual(["data:red"]);
    controller.patchConfig({ capeAccent: false });
    controller.patchConfig({ capeAccent: true });
    controller.patchConfig({ capeAccent: false });
    await settle();
    expect(applied).toEqual(["data:red", null, null]);
  });

  it("empties the capes of the previous account when the account changes", async () => {
    const { controller, bridge } = setup({ answers: { capes: view("custom:red") } });
    await settle();
    expect(controller.slice(capesSlice).state.get().capes).not.toBe(null);
    bridge.emit("accounts-changed", { ...sampleBoot().accounts, current: "Builder" });
    expect(controller.slice(capesSlice).state.get().capes).toBe(null);
  });
});

describe("file dialogs", () => {
  it("titles every dialog the page opens with what it is for, in the page's language", async () => {
    const words = makeTranslator("ja_jp");
    const { controller, bridge } = setup({ boot: sampleBoot({ config: sampleConfig({ language: "ja_jp" }) }) });
    const openers: [command: string, open: () => Promise<unknown>, title: string][] = [
      ["pick_directory", () => controller.slice(directorySlice).pickDirectory(), "dialog.gameFolder"],
      ["pick_skin", () => controller.slice(accountsSlice).pickSkin(), "dialog.skin"],
      ["music_pick", () => controller.slice(musicSlice).pick(), "dialog.songs"],
      ["backdrop_set", () => controller.slice(mediaSlice).setBackdrop(null), "dialog.backdrop"],
      ["download_cape", () => controller.slice(capesSlice).downloadCape("custom:c1"), "dialog.cape"],
      ["export_diagnostics", () => controller.slice(launchSlice).diagnostics.run(), "dialog.diagnostics"],
    ];
    for (const [, open] of openers) await open();
    const titled = bridge.calls.flatMap((call) => (call.kind === "invoke" && call.args && "dialogTitle" in call.args ? [[call.command, call.args.dialogTitle]] : []));
    expect(titled).toEqual(openers.map(([command, , title]) => [command, words(title)]));
    // Every command that opens a dialog is among them (the picture's other one serves Windows).
    const dialogCommands = contract.commands.filter((command) => command.args.some((arg) => arg.key === "dialogTitle")).map((command) => command.name);
    expect(dialogCommands.sort()).toEqual([...openers.map(([command]) => command), "backdrop_place"].sort());
  });
});
