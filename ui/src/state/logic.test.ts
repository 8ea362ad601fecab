import { describe, expect, it } from "vitest";
import type { Tagged } from "../service/types";
import { sampleBoot, sampleConfig } from "../testing/samples";
import { makeTranslator } from "../texts/translate";
import {
  INITIAL_REPAIR,
  appendLogLines,
  canCloseSheet,
  directoryEvent,
  initialGuide,
  initialState,
  keyAction,
  kindKey,
  repairEvent,
  repairRefused,
  settle,
  signInFailed,
  signedIn,
  updateEvent,
  withToast,
  withoutToast,
  type AppState,
  type KeyPress,
} from "./logic";

const t = makeTranslator("en_us");
const NO_ACCOUNTS = { current: null, accounts: [], storageFailure: false };

function state(changes: Partial<AppState> = {}): AppState {
  return { ...initialState(sampleBoot(), { still: false }), ...changes };
}

describe("first-run guide", () => {
  it.each([
    [false, 0, false, "language"],
    [false, 1, false, null],
    [true, 0, false, null],
    [false, 0, true, null],
  ])("welcomed %s, %d accounts, still %s: %s", (welcomed, accounts, still, step) => {
    const view = accounts === 0 ? NO_ACCOUNTS : sampleBoot().accounts;
    expect(initialGuide(sampleConfig({ welcomed }), view, still)).toBe(step);
  });

  it("opens its sheet whenever a step is set and nothing else is open", () => {
    const boot = sampleBoot({ config: sampleConfig({ welcomed: false }), accounts: NO_ACCOUNTS });
    expect(initialState(boot, { still: false }).sheet).toBe("guide");
    expect(settle(state({ guide: "account", sheet: "ms" })).sheet).toBe("ms");
    expect(settle(state({ guide: "account", sheet: null })).sheet).toBe("guide");
    expect(settle(state({ guide: null, sheet: null })).sheet).toBeNull();
  });

  it.each([
    ["account", "link"],
    ["language", "language"],
    ["link", "link"],
    [null, null],
  ] as const)("a sign-in at step %s moves it to %s and closes only the sign-in sheet", (step, next) => {
    const view = sampleBoot().accounts;
    const after = signedIn(view)(state({ guide: step, sheet: "ms", accountsOpen: true, loginTarget: "Alex" }));
    expect(after).toMatchObject({ guide: next, sheet: null, accountsOpen: false, loginTarget: null, accounts: view });
    // A late reply leaves a sheet opened since in place.
    expect(signedIn(view)(state({ sheet: "update" })).sheet).toBe("update");
    expect(signInFailed(state({ sheet: "add", loginTarget: "Alex" }))).toMatchObject({ sheet: "add", loginTarget: null });
  });
});

describe("sheets", () => {
  const repairing = { ...INITIAL_REPAIR, phase: "repairing" as const };
  it.each([
    ["nothing running", {}, true],
    ["a check", { repair: { ...INITIAL_REPAIR, phase: "checking" as const } }, true],
    ["a repair", { repair: repairing }, false],
    ["files moving", { directory: { phase: "moving" as const, label: "", percent: null, cancelling: false } }, false],
    ["a failed folder change", { directory: { phase: "failed" as const, message: "x" } }, true],
    ["an update downloading", { updateRun: { phase: "downloading" as const, percent: 10 } }, true],
    ["an update verifying", { updateRun: { phase: "verifying" as const } }, false],
    ["an update restarting", { updateRun: { phase: "restarting" as const } }, false],
  ])("with %s a sheet may close: %s", (_name, changes, allowed) => {
    expect(canCloseSheet(state(changes))).toBe(allowed);
  });
});

describe("accounts", () => {
  it.each([
    ["OFFLINE", "online", "account.offline"],
    ["MICROSOFT", "online", "account.online"],
    ["MICROSOFT", "verifying", "account.verifying"],
    ["MICROSOFT", "failed", "account.failed"],
    ["MICROSOFT", "signedOut", "account.signedOut"],
    ["MICROSOFT", "somethingNew", "account.signedOut"],
  ] as const)("%s %s is %s", (type, accountState, key) => {
    expect(kindKey({ type, state: accountState as never })).toBe(key);
  });
});

describe("toasts", () => {
  it("keeps the three newest and drops one by its id", () => {
    let s = state();
    for (const id of [1, 2, 3, 4]) s = withToast({ id, kind: "info", text: `t${id}` })(s);
    expect(s.toasts.map((toast) => toast.id)).toEqual([2, 3, 4]);
    s = withoutToast(3)(s);
    expect(s.toasts.map((toast) => toast.id)).toEqual([2, 4]);
    expect(withoutToast(9)(s)).toBe(s);
  });
});

describe("repair events", () => {
  const checkedReport = { issues: [] };
  const latest = { issues: [1] };
  it.each<[string, Tagged, Partial<AppState>, Partial<AppState["repair"]>, string | null]>([
    ["scanning counts", { type: "scanning", done: 160, total: 1280, path: "a" }, { sheet: "repair-start" }, { scanDone: 160, scanTotal: 1280 }, "repair-start"],
    ["checked swaps the start sheet for the result", { type: "checked", result: checkedReport }, { sheet: "repair-start" }, { phase: "checked", check: checkedReport }, "repair-result"],
    ["checked leaves an unrelated sheet", { type: "checked", result: checkedReport }, { sheet: "crash" }, { phase: "checked" }, "crash"],
    ["checkFailed", { type: "checkFailed", failure: "network", detail: "x" }, { sheet: "repair-start" }, { phase: "checkFailed", failure: "network" }, "repair-start"],
    ["checkCancelled", { type: "checkCancelled" }, { sheet: "repair-start" }, { phase: "ready", notice: "cancelled", cancelling: false }, "repair-start"],
    ["progress", { type: "progress", progress: { stage: "repairing" } }, { sheet: "repair-run" }, { progress: { stage: "repairing" } }, "repair-run"],
    [
      "files changed during the repair",
      { type: "finished", result: { outcome: "planChanged", planChange: "files", latest } },
      { sheet: "repair-run" },
      { phase: "checked", check: latest, notice: "filesChanged" },
      "repair-result",
    ],
    [
      "another plan change",
      { type: "finished", result: { outcome: "planChanged", planChange: "channel", latest: null } },
      { sheet: "repair-run" },
      { ...INITIAL_REPAIR, notice: "expired" },
      "repair-start",
    ],
    [
      "a finished repair",
      { type: "finished", result: { outcome: "success", planChange: null, latest } },
      { sheet: "repair-run" },
      { phase: "finished", check: latest, cancelling: false },
      "repair-done",
    ],
  ])("%s", (_name, event, before, repair, sheet) => {
    const after = repairEvent(event)(state({ ...before, repair: { ...INITIAL_REPAIR, phase: "repairing", cancelling: true } }));
    expect(after.repair).toMatchObject(repair);
    expect(after.sheet).toBe(sheet);
  });

  it.each([
    [{ code: "repair.failure.gameRunning", detail: null }, "gameRunning"],
    [{ code: "repair.noPlan", detail: null }, "unknown"],
    ["invalid args", "unknown"],
  ])("a refused repair (%j) ends with the failure %s", (error, failure) => {
    const after = repairRefused(error)(state({ sheet: "repair-run" }));
    expect(after.sheet).toBe("repair-done");
    expect(after.repair.result).toMatchObject({ outcome: "failed", failure, repaired: 0, latest: null });
  });
});

describe("folder change events", () => {
  it.each([
    [{ type: "progress", stage: "copying", done: 50, total: 200 }, 25, "dir.stage.copying"],
    [{ type: "progress", stage: "copying", done: 0, total: 0 }, null, "dir.stage.copying"],
    [{ type: "progress", stage: "moving", done: 50, total: 200 }, null, "dir.stage.moving"],
  ])("%j shows %s percent", (event, percent, label) => {
    const moving = state({ directory: { phase: "moving", label: "x", percent: null, cancelling: true } });
    const after = directoryEvent(event, t).change(moving);
    expect(after.directory).toEqual({ phase: "moving", label, percent, cancelling: true });
  });

  it.each([
    [{ oldRootKept: "/old", cleanupFailed: true }, "dir.oldKept", ["/old"]],
    [{ oldRootKept: "/old", cleanupFailed: false }, "dir.done", []],
    [{ oldRootKept: null, cleanupFailed: true }, "dir.done", []],
  ])("finished with %j toasts %s", (result, key, args) => {
    const outcome = directoryEvent({ type: "finished", result, gameRoot: "/new" }, t);
    const after = outcome.change(state({ sheet: "dir", repair: { ...INITIAL_REPAIR, phase: "checked" } }));
    expect(after).toMatchObject({ gameRoot: "/new", sheet: null, directory: { phase: "idle" }, repair: INITIAL_REPAIR });
    expect(outcome.toast).toEqual({ key, args });
  });

  it("tells a failure in words", () => {
    const after = directoryEvent({ type: "failed", code: "directory.cancelled", detail: null }, t).change(state());
    expect(after.directory).toEqual({ phase: "failed", message: t("error.directory.cancelled", "") });
  });
});

describe("update events", () => {
  it.each([
    [{ phase: "idle" }, { type: "progress", percent: 40, done: 4, total: 10 }, { phase: "downloading", percent: 40 }],
    [{ phase: "downloading", percent: 10 }, { type: "progress", percent: 40, done: 4, total: 10 }, { phase: "downloading", percent: 10 }],
    [{ phase: "downloading", percent: 10 }, { type: "verifying" }, { phase: "verifying" }],
    [{ phase: "verifying" }, { type: "restarting" }, { phase: "restarting" }],
    [{ phase: "downloading", percent: 10 }, { type: "cancelled" }, { phase: "idle" }],
    [{ phase: "downloading", percent: 10 }, { type: "failed", code: "nope.nothing", detail: null }, { phase: "failed", message: "Something went wrong: nope.nothing" }],
  ] as const)("%j then %j", (run, event, next) => {
    expect(updateEvent(event, t)(state({ updateRun: run })).updateRun).toEqual(next);
  });
});

describe("launch log", () => {
  it("numbers lines on and keeps the last 2000", () => {
    const first = appendLogLines([], [{ cls: "l-info", text: "a" }], 1);
    const burst = Array.from({ length: 5000 }, (_, i) => ({ cls: "l-info", text: `line ${i}` }));
    const lines = appendLogLines(first, burst, 2);
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toEqual({ id: 3002, cls: "l-info", text: "line 3000" });
    expect(lines.at(-1)).toEqual({ id: 5001, cls: "l-info", text: "line 4999" });
  });
});

describe("keyboard", () => {
  const press = (changes: Partial<KeyPress>): KeyPress => ({
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    shiftKey: false,
    key: "",
    code: "",
    repeat: false,
    isComposing: false,
    typing: false,
    ...changes,
  });
  const home = { sheet: null, page: "home", guide: null, studio: false } as const;
  it.each([
    ["Escape", press({ key: "Escape" }), home, { kind: "escape" }],
    ["Escape with a sheet open", press({ key: "Escape" }), { ...home, sheet: "update" }, { kind: "escape" }],
    ["Escape while composing", press({ key: "Escape", isComposing: true }), home, null],
    ["Ctrl+Enter on home", press({ key: "Enter", ctrlKey: true }), home, { kind: "launch" }],
    ["Ctrl+Enter elsewhere", press({ key: "Enter", ctrlKey: true }), { ...home, page: "logs" }, null],
    ["Ctrl+Enter in the wardrobe", press({ key: "Enter", ctrlKey: true }), { ...home, studio: true }, null],
    ["Ctrl+Enter during the guide", press({ key: "Enter", ctrlKey: true }), { ...home, guide: "link" }, null],
    ["Ctrl+Shift+Enter", press({ key: "Enter", ctrlKey: true, shiftKey: true }), home, null],
    ["a repeated Ctrl+Enter", press({ key: "Enter", ctrlKey: true, repeat: true }), home, null],
    ["Ctrl+2", press({ key: "2", code: "Digit2", ctrlKey: true }), home, { kind: "go", page: "changelog" }],
    ["Ctrl+2 while typing", press({ key: "2", code: "Digit2", ctrlKey: true, typing: true }), home, null],
    ["Ctrl+2 with a sheet open", press({ key: "2", code: "Digit2", ctrlKey: true }), { ...home, sheet: "add" }, null],
    ["Ctrl+L", press({ key: "l", code: "KeyL", ctrlKey: true }), { ...home, page: "about" }, { kind: "go", page: "logs" }],
    ["a plain letter", press({ key: "l", code: "KeyL" }), home, null],
  ] as const)("%s", (_name, event, current, action) => {
    expect(keyAction(event, current)).toEqual(action);
  });
});
