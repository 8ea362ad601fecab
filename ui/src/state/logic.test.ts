import { describe, expect, it } from "vitest";
import { sampleBoot, sampleConfig } from "../testing/samples";
import { initialGuide, initialState, keyAction, settle, withToast, withoutToast, type AppState, type KeyPress } from "./logic";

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

describe("keyboard", () => {
  // Ctrl+2 goes to the second page, Ctrl+L to the logs.
  const pages = {
    shortcutPage: (event: KeyPress) =>
      event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey
        ? event.code === "Digit2" ? ("changelog" as const) : event.key === "l" ? ("logs" as const) : null
        : null,
  };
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
    expect(keyAction(event, current, pages)).toEqual(action);
  });
});
