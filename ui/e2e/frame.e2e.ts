import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { AccountEntry } from "../src/service/records/accounts";
import { LINKS } from "../src/state/nav";
import { sampleBoot, sampleConfig, sampleUpdate } from "../src/testing/samples";
import { TIP_DELAY_MS } from "../src/widgets/tip/logic";
import { bridgeRecord, fakeBridge, stoppedClock, usePageHarness, waitForShow, type FakeBridgeScript } from "./harness";

const harness = usePageHarness();

const installClock = (page: Page) => page.clock.install({ time: 0 });

/** Stops the page's clock once it is up, so only the test moves time on. */
const pauseClock = (page: Page) => page.clock.pauseAt(600_000);

async function open(script: FakeBridgeScript = {}, options: Parameters<typeof harness.openWithBridge>[1] = {}) {
  const page = await harness.openWithBridge({ ...script, replies: { boot: sampleBoot(), ...script.replies } }, options);
  await waitForShow(page);
  await page.getByRole("button", { name: "About" }).waitFor();
  return { page, bridge: fakeBridge(page) };
}

/** Motion off without "still", which would keep the update sheet from opening by itself. */
const REDUCED = { media: { reducedMotion: "reduce" as const } };

const shownView = (page: Page) => page.locator(".view:not([hidden])").getAttribute("data-v");
const openSheet = (page: Page) =>
  page.evaluate(() => [...document.querySelectorAll<HTMLElement>(".sheet")].filter((sheet) => !sheet.hidden).map((sheet) => sheet.dataset.m));

describe("navigation", () => {
  it("goes to a page by a click and by its shortcut, but not while typing", async () => {
    const { page } = await open({}, { query: "still" });
    expect(await page.getByRole("button", { name: "Home" }).getAttribute("data-tip")).toBe("Shortcut: Ctrl+1");
    await page.getByRole("button", { name: "About" }).click();
    expect(await shownView(page)).toBe("about");
    expect(await page.evaluate(() => document.documentElement.dataset.page)).toBe("about");

    for (const [keys, view] of [
      ["Control+2", "changelog"],
      ["Control+Shift+4", "changelog"],
      ["Alt+4", "changelog"],
      ["4", "changelog"],
      ["Control+4", "zorv"],
      ["Control+l", "logs"],
      ["Control+,", "game"],
      ["Control+Numpad9", "music"],
    ] as const) {
      await page.keyboard.press(keys);
      expect([keys, await shownView(page)]).toEqual([keys, view]);
    }

    await page.evaluate(() => {
      const field = document.createElement("input");
      field.id = "typing";
      document.querySelector('.view[data-v="music"]')?.append(field);
      field.focus();
    });
    await page.keyboard.press("Control+2");
    expect(await shownView(page)).toBe("music");
  });

  it("lets the shown page leave before the next one shows", async () => {
    const { page } = await open({}, { before: installClock });
    await pauseClock(page);
    await page.getByRole("button", { name: "Changelog" }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.page)).toBe("changelog");
    expect(await shownView(page)).toBe("home");
    await page.clock.runFor(100);
    expect(await shownView(page)).toBe("changelog");
  });

  it("keeps a folded group folded across starts, the current page's row on top of its stack", async () => {
    const { page } = await open({}, { query: "still" });
    await page.keyboard.press("Control+6");
    const title = page.getByRole("button", { name: "Zorv", exact: true });
    await title.click();
    expect(await title.getAttribute("aria-expanded")).toBe("false");
    const layers = () =>
      page.evaluate(() =>
        Object.fromEntries([...document.querySelectorAll<HTMLElement>(".foldable .item")].map((row) => [row.dataset.go, row.style.zIndex])),
      );
    expect(await layers()).toMatchObject({ servers: "50", zorv: "49", configs: "48", shots: "48" });
    // Folded rows are out of reach; the stack itself unfolds.
    expect(await page.getByRole("button", { name: "Servers" }).count()).toBe(0);

    await page.reload();
    await page.getByRole("button", { name: "About" }).waitFor();
    expect(await page.getByRole("button", { name: "Zorv", exact: true }).getAttribute("aria-expanded")).toBe("false");
    expect(await layers()).toMatchObject({ zorv: "50", configs: "49" });
    await page.getByRole("button", { name: "Unfold “Zorv”" }).click();
    expect(await layers()).toMatchObject({ zorv: "", servers: "" });
    expect(await page.evaluate(() => localStorage.getItem("zorv.nav.folded"))).toBe("[]");
  });

  it("scales the stage by the window's shorter side", async () => {
    const { page } = await open({}, { query: "still" });
    const stage = () =>
      page.evaluate(() => ["--fit", "--stage-w", "--stage-h"].map((name) => document.documentElement.style.getPropertyValue(name)));
    await page.setViewportSize({ width: 1000, height: 600 });
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--fit") !== "1");
    expect((await stage()).map((value, i) => (i === 0 ? Number(value).toFixed(4) : value))).toEqual(["0.6667", "1500px", "900px"]);
    await page.setViewportSize({ width: 2000, height: 900 });
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--stage-w") === "2000px");
    expect(await stage()).toEqual(["1", "2000px", "900px"]);
  });
});

/** A control with a tip of the page's own, and what pressing it opens. */
interface Tipped {
  page: string;
  control: string;
  /** Found once the press took effect. */
  opened: string;
  /** What the tip lies on none of, besides its control: a row's neighbours. */
  clear?: string;
}

const TIPPED: { session: string; failedSignIn: boolean; rows: Tipped[] }[] = [
  {
    session: "in the demo",
    failedSignIn: false,
    rows: [
      { page: "home", control: "#launchBtn", opened: "#launchBtn" },
      { page: "home", control: "#accToggle", opened: ':root[data-acc="1"]' },
      { page: "shots", control: '.shot[data-index="1"]', opened: ".viewer" },
      // A sidebar row's tip lies after its end, over neither the row nor the next one.
      { page: "home", control: '.item[data-go="servers"]', opened: '.view[data-v="servers"]:not([hidden])', clear: ".nav .item" },
      // So does a group's title, also while the group is unfolded under it; last, as it folds the group.
      { page: "home", control: '.group:has([data-go="servers"]) .fold-title', opened: '.group.folded:has([data-go="servers"])', clear: ".nav .item" },
    ],
  },
  {
    session: "beside a Microsoft sign-in that failed",
    failedSignIn: true,
    rows: [
      { page: "home", control: "#accRelogin", opened: '.sheet[data-m="ms"]:not([hidden])' },
      { page: "home", control: "#accFold", opened: ':root[data-acc="1"]' },
    ],
  },
];

describe("tips", () => {
  it.each(TIPPED)("show beside their control, never on it, and go for good when it is pressed: $session", async ({ failedSignIn, rows }) => {
    const options = { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" as const }, before: stoppedClock() };
    let page: Page;
    if (failedSignIn) {
      const failed: AccountEntry = { name: "Player_failed", type: "MICROSOFT", state: "failed", skin: null, head: null };
      const accounts = { current: failed.name, accounts: [failed], storageFailure: false };
      page = (await open({ replies: { boot: sampleBoot({ accounts }) }, rules: { login_microsoft: { hold: true } } }, options)).page;
    } else {
      page = await harness.openPlain(options);
      await page.locator(".view:not([hidden])").waitFor();
    }
    /** The shown tip's words and whether its box meets the control's (or a neighbour's), or null while none shows. */
    const shownTip = (control: string, clear = control) =>
      page.evaluate(
        ([selector, others]) => {
          const tip = document.querySelector<HTMLElement>(".tip");
          const element = document.querySelector(selector);
          if (!tip || tip.hidden || !element) return null;
          const a = tip.getBoundingClientRect();
          const meets = (b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          const onControl = [element, ...document.querySelectorAll(others)].some((each) => meets(each.getBoundingClientRect()));
          return { text: tip.textContent, onControl };
        },
        [control, clear] as const,
      );
    const away = async () => {
      await page.mouse.move(750, 12);
      await page.clock.runFor(TIP_DELAY_MS + 100);
    };

    for (const row of rows) {
      await page.locator(`.item[data-go="${row.page}"]`).click();
      await page.clock.runFor(3_000);
      const control = page.locator(row.control);
      const tip = await control.getAttribute("data-tip");
      expect({ control: row.control, tip: tip === null || tip === "" ? "none" : "some" }).toEqual({ control: row.control, tip: "some" });
      const box = await control.boundingBox();
      if (!box) throw new Error(`no ${row.control}`);
      // Rested on near its top, in its middle and near its foot: the tip lies beside the whole control.
      for (const share of [0.2, 0.5, 0.8]) {
        await away();
        expect({ control: row.control, share, tip: await shownTip(row.control) }).toEqual({ control: row.control, share, tip: null });
        await page.mouse.move(box.x + box.width / 2, box.y + box.height * share);
        await page.clock.runFor(TIP_DELAY_MS + 100);
        expect({ control: row.control, share, tip: await shownTip(row.control, row.clear) }).toEqual({
          control: row.control,
          share,
          tip: { text: tip, onControl: false },
        });
      }
      // A press takes the tip away, and it stays away over what the press opened while the pointer stays.
      await page.mouse.down();
      await page.mouse.up();
      await page.clock.runFor(500);
      await page.locator(row.opened).first().waitFor();
      await page.mouse.move(box.x + box.width / 2 + 3, box.y + box.height * 0.8 - 2);
      await page.clock.runFor(TIP_DELAY_MS + 100);
      expect({ control: row.control, afterPress: await shownTip(row.control) }).toEqual({ control: row.control, afterPress: null });
      await page.keyboard.press("Escape");
      await page.clock.runFor(1_000);
    }
  });
});

describe("sheets", () => {
  it("will not close while an update verifies or restarts, and closes again once it failed", async () => {
    const { page, bridge } = await open({ replies: { check_update: sampleUpdate() } }, REDUCED);
    await page.locator('[data-m="update"]').waitFor();
    const closes = async () => {
      await page.keyboard.press("Escape");
      await page.locator("#scrim").click({ position: { x: 5, y: 5 }, force: true });
      return openSheet(page);
    };

    await bridge.emit("update-event", { type: "verifying" });
    expect(await closes()).toEqual(["update"]);
    await bridge.emit("update-event", { type: "restarting" });
    expect(await closes()).toEqual(["update"]);
    await bridge.emit("update-event", { type: "failed", code: "update.checkFailed", detail: null });
    await page.keyboard.press("Escape");
    await page.locator('[data-m="update"]').waitFor({ state: "hidden" });
    await page.waitForFunction(() => !document.documentElement.classList.contains("sheet-open"));
  });

  it("closes while an update downloads", async () => {
    const { page, bridge } = await open({ replies: { check_update: sampleUpdate() } }, REDUCED);
    await page.locator('[data-m="update"]').waitFor();
    await bridge.emit("update-event", { type: "progress", percent: 10, done: 1, total: 10 });
    await page.locator("#scrim").click({ position: { x: 5, y: 5 }, force: true });
    await page.locator('[data-m="update"]').waitFor({ state: "hidden" });
  });

  it("will not close while the game folder moves", async () => {
    const { page, bridge } = await open({ replies: { check_update: sampleUpdate() } }, REDUCED);
    await page.locator('[data-m="update"]').waitFor();
    await bridge.emit("directory-event", { type: "progress", stage: "copying", done: 50, total: 200 });
    await page.keyboard.press("Escape");
    expect(await openSheet(page)).toEqual(["update"]);
    await bridge.emit("directory-event", { type: "failed", code: "directory.cancelled", detail: null });
    await page.keyboard.press("Escape");
    await page.locator('[data-m="update"]').waitFor({ state: "hidden" });
  });
});

describe("toasts", () => {
  it("shows at most three, each for 4,600 ms after it appeared", async () => {
    const { page, bridge } = await open({}, { before: installClock, query: "still" });
    await pauseClock(page);
    const count = () => page.locator(".toast").count();
    for (let i = 0; i < 4; i++) {
      await bridge.emit("close-blocked");
      await page.clock.runFor(1000);
    }
    // Shown at 0, 1000, 2000 and 3000 ms; the first went when the fourth came.
    expect(await count()).toBe(3);
    await page.clock.runFor(5600 - 4000 - 10);
    expect(await count()).toBe(3);
    await page.clock.runFor(20);
    expect(await count()).toBe(2);
    await page.clock.runFor(2000);
    expect(await count()).toBe(0);
  });

  it("lie over neither the launch dock nor under the play button's tip, at every size of the window", async () => {
    const { page, bridge } = await open({}, { query: "still", before: stoppedClock() });
    const found = [];
    for (const [width, height] of [
      [1000, 600],
      [1280, 800],
      [1500, 900],
      [2000, 900],
      [1500, 1300],
    ] as const) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction((size) => document.documentElement.style.getPropertyValue("--stage-w") !== "" && window.innerWidth === size, width);
      await page.mouse.move(750, 12);
      // Three toasts of two lines each, as many as show at once; each lasts a few seconds.
      for (let i = 0; i < 3; i++) await bridge.emit("close-blocked");
      await page.clock.runFor(TIP_DELAY_MS + 100);
      const play = await page.locator("#launchBtn").boundingBox();
      if (!play) throw new Error("no play button");
      await page.mouse.move(play.x + play.width / 2, play.y + play.height * 0.8);
      await page.clock.runFor(TIP_DELAY_MS + 100);
      found.push(
        await page.evaluate((size) => {
          const box = (element: Element | null) => element?.getBoundingClientRect() ?? null;
          const meet = (a: DOMRect | null, b: DOMRect | null) => a !== null && b !== null && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          const tip = document.querySelector<HTMLElement>(".tip");
          const tipBox = tip && !tip.hidden ? box(tip) : null;
          const toasts = [...document.querySelectorAll(".toast")];
          return {
            size,
            toasts: toasts.length,
            tip: tipBox !== null,
            overDock: toasts.filter((toast) => meet(box(toast), box(document.getElementById("dock")))).length,
            underTip: toasts.filter((toast) => meet(box(toast.querySelector("span:not(.ic)")), tipBox)).length,
          };
        }, `${width}×${height}`),
      );
    }
    expect(found).toEqual(found.map(({ size }) => ({ size, toasts: 3, tip: true, overDock: 0, underTip: 0 })));
  });

  it("marks errors and refusals with a warning and everything else with a check", async () => {
    const { page, bridge } = await open({ rejections: { open_url: { code: "url.refused", detail: null } } }, { query: "still" });
    await bridge.emit("directory-event", { type: "finished", gameRoot: "/home/player/games", result: {} });
    await bridge.emit("close-blocked");
    await page.getByRole("button", { name: "Website" }).click();
    await page.locator(".toast.error").nth(1).waitFor();
    const shown = await page.evaluate(() =>
      [...document.querySelectorAll(".toast")].map((toast) => [toast.className, toast.querySelector("[data-glyph]")?.getAttribute("data-glyph"), toast.querySelector("span:not(.ic)")?.textContent]),
    );
    expect(shown).toEqual([
      ["toast info", "check", "Game folder changed"],
      ["toast error", "warning", "The launcher can’t close while the game folder moves or an update installs. Try again once it’s done"],
      ["toast error", "warning", "Something went wrong: url.refused"],
    ]);
    expect(await bridge.argsOf("open_url")).toEqual([{ url: LINKS.website }]);
  });
});

describe("settings", () => {
  it("saves three quick changes as one record 300 ms after the last", async () => {
    const { page, bridge } = await open({}, { before: installClock, query: "still" });
    await pauseClock(page);
    await page.getByRole("button", { name: "Appearance" }).click();
    await page.getByRole("switch", { name: "Accent from your cape" }).click();
    await page.clock.runFor(200);
    await page.getByRole("switch", { name: "Follow the time of day" }).click();
    await page.clock.runFor(200);
    await page.getByRole("switch", { name: "Low-spec mode" }).click();
    await page.clock.runFor(299);
    expect(await bridge.argsOf("save_config")).toEqual([]);
    await page.clock.runFor(1);
    const saves = await bridge.argsOf("save_config");
    expect(saves).toHaveLength(1);
    expect(saves[0]?.config).toMatchObject({ capeAccent: true, sceneDaylight: false, lowSpec: true, memoryGb: 4 });
  });

  it.each([
    ["the game starts", (page: Page) => page.keyboard.press("Control+Enter"), "start_launch"],
    ["the window closes", (page: Page) => page.locator("#winClose").click(), "close"],
  ])("saves a waiting change before %s", async (_name, act, last) => {
    const { page, bridge } = await open({}, { before: installClock, query: "still" });
    await pauseClock(page);
    await page.getByRole("button", { name: "Appearance" }).click();
    await page.getByRole("switch", { name: "Low-spec mode" }).click();
    await page.keyboard.press("Control+1");
    await act(page);
    await bridge.waitForCalls(last);
    const { log } = await bridgeRecord(page);
    const steps = log.map((entry) => entry.command ?? entry.window).filter((step) => step === "save_config" || step === last);
    expect(steps).toEqual(["save_config", last]);
    await page.clock.runFor(1000);
    expect(await bridge.argsOf("save_config")).toHaveLength(1);
  });
});

describe("late replies", () => {
  it("drops an update offer made for the previous account", async () => {
    const boot = sampleBoot({ config: sampleConfig({ language: "en_us", launcherChannel: "beta" }) });
    const { page, bridge } = await open({ replies: { boot }, rules: { check_update: [{ hold: true }, { reply: null }] } }, REDUCED);
    await bridge.waitForCalls("check_update");
    await bridge.emit("accounts-changed", { ...boot.accounts, current: "Builder" });
    await bridge.waitForCalls("check_update", 2);
    await bridge.settle("check_update", { reply: { required: false, for: "Alex" } });
    // Anything the late offer did is done once a later event has been shown.
    await bridge.emit("close-blocked");
    await page.locator(".toast").waitFor();
    expect(await openSheet(page)).toEqual([]);
    expect(await page.locator(".toast").count()).toBe(1);
  });
});

describe("window controls", () => {
  it("minimise, maximise, close, drag and double click go to the shell", async () => {
    const { page, bridge } = await open({}, { query: "still" });
    await page.locator("#winMin").click();
    await page.locator("#winMax").click();
    await page.locator("#winClose").click();
    await page.locator("#titlebar").dispatchEvent("pointerdown", { button: 0 });
    await page.locator("#titlebar").dblclick();
    await bridge.waitForCalls("toggleMaximize", 2);
    const { log } = await bridgeRecord(page);
    expect(log.filter((entry) => entry.window && entry.window !== "show").map((entry) => entry.window)).toEqual([
      "minimize",
      "toggleMaximize",
      "close",
      "startDragging",
      // The double click's own presses start drags too; the shell ends them at once.
      "startDragging",
      "startDragging",
      "toggleMaximize",
    ]);
  });

  it("follows the window's maximised state", async () => {
    const { page, bridge } = await open({}, { query: "still" });
    expect(await page.locator("#winMax").getAttribute("aria-label")).toBe("Maximize");
    await bridge.windowState({ maximized: true });
    await page.waitForFunction(() => document.documentElement.hasAttribute("data-max"));
    expect(await page.locator("#winMax").getAttribute("aria-label")).toBe("Restore");
  });
});

describe("drops", () => {
  it("installs a dropped resource pack through the raw-body command", async () => {
    const { page } = await open({ replies: { install_pack: { kind: "resourcePack", name: "Faithful.zip" } } }, { query: "still" });
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["PK"], "Faithful.zip", { type: "application/zip" }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
    });
    await page.locator(".toast").waitFor();
    expect(await page.locator(".toast").innerText()).toContain("Resource pack “Faithful” added");
    const { calls } = await bridgeRecord(page);
    expect(calls.find((call) => call.command === "install_pack")).toMatchObject({ raw: true, headers: { "x-name": "Faithful.zip" } });
  });
});
