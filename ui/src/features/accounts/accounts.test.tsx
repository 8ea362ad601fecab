import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AccountEntry, AccountsView } from "../../service/records/accounts";
import type { BootSnapshot } from "../../service/types";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { sampleBoot } from "../../testing/samples";
import { settle } from "../../testing/settle";
import { standInPorts } from "../../testing/standInPorts";
import type { Ports } from "../../state/ports";
import { createStore } from "../../state/store";
import { REMOVE_HOLD_MS } from "./AccountPanel";
import { accountsFeature } from "./feature";
import { offlineName } from "./logic";

useFakeTimersPerTest();

type Answer = unknown | ((args: Record<string, unknown>) => Promise<unknown>);

const entry = (name: string, type: AccountEntry["type"] = "OFFLINE", state: AccountEntry["state"] = "signedOut"): AccountEntry => ({
  name,
  type,
  state,
  skin: null,
  head: null,
});
const view = (current: string | null, accounts: AccountEntry[], storageFailure = false): AccountsView => ({ current, accounts, storageFailure });
const THREE = view("Alex", [entry("Alex", "MICROSOFT", "online"), entry("Builder"), entry("Steve")]);

type CommunityState = ReturnType<Ports["community"]["state"]["get"]>;
const LINKED_SUPPORTER: CommunityState["community"] = { mode: "linked", capabilities: [], account: null, supporter: { active: true } };

async function panel(options: { accounts?: AccountsView; answers?: Record<string, Answer>; boot?: Partial<BootSnapshot>; community?: CommunityState["community"] } = {}) {
  const community = createStore<CommunityState>({
    community: options.community ?? null,
    communityLoading: false,
    onlineCount: null,
    notice: null,
    redeem: null,
    dismissed: [],
  });
  const others = standInPorts(() => ({ community: { state: community, hidden: () => false, hide: () => {} } }));
  const bridge = recordingBridge();
  const answers = options.answers ?? {};
  bridge.answer = (call: RecordedCall) => {
    const answer = answers[call.command];
    if (typeof answer === "function") return (answer as (args: Record<string, unknown>) => Promise<unknown>)(call.kind === "invoke" ? (call.args ?? {}) : {});
    return Promise.resolve(answer ?? null);
  };
  renderFeatures([others, accountsFeature], { bridge, boot: sampleBoot({ accounts: options.accounts ?? THREE, ...options.boot }) });
  const flush = () => act(() => settle());
  await flush();
  return {
    bridge,
    flush,
    emit: (event: string, payload: unknown) => act(() => bridge.emit(event, payload)),
    argsOf: (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "invoke" ? call.args : undefined)),
    commands: () => bridge.calls.map((call) => call.command),
  };
}

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const toasts = () => [...document.querySelectorAll(".toast")].map((toast) => toast.textContent);
const openSheets = () => [...document.querySelectorAll<HTMLElement>(".sheet:not([hidden])")].map((element) => element.dataset.m);
const rowNames = () => [...document.querySelectorAll("#accList .acc-item strong")].map((name) => name.textContent);
const listOpen = () => !byId("accList").hasAttribute("inert");

describe("offline names", () => {
  it.each([
    ["Steve", "Steve"],
    ["  Steve_2  ", "Steve_2"],
    ["Al", null],
    ["abcdefghijklmnop", "abcdefghijklmnop"],
    ["abcdefghijklmnopq", null],
    ["Ste ve", null],
    ["Ste-ve", null],
    ["Stévé", null],
    ["", null],
  ])("%j is added as %j", (typed, name) => {
    expect(offlineName(typed)).toBe(name);
  });
});

describe("the account panel", () => {
  it("shows the current account and folds the list of the others", async () => {
    await panel();
    const current = byId("accToggle");
    expect(current.textContent).toContain("Alex");
    expect(current.textContent).toContain("Microsoft account");
    expect([current.dataset.tip, current.getAttribute("aria-expanded"), listOpen()]).toEqual(["Switch account", "false", false]);
    fireEvent.click(current);
    expect([document.documentElement.dataset.acc, listOpen()]).toEqual(["1", true]);
    expect(rowNames()).toEqual(["Builder", "Steve"]);
    fireEvent.click(current);
    expect(document.documentElement.dataset.acc).toBe("0");
  });

  it("switches to another account, folds the list and says so", async () => {
    const page = await panel({ answers: { switch_account: () => Promise.resolve(view("Builder", THREE.accounts)) } });
    fireEvent.click(byId("accToggle"));
    fireEvent.click(screen.getByText("Builder", { selector: "#accList strong" }));
    await page.flush();
    expect(page.argsOf("switch_account")).toEqual([{ name: "Builder" }]);
    expect(byId("accToggle").textContent).toContain("Builder");
    expect(rowNames()).toEqual(["Alex", "Steve"]);
    expect(listOpen()).toBe(false);
    expect(toasts()).toEqual(["Switched to Builder"]);
  });

  it("removes the current account held for a second, and follows the reply", async () => {
    const after = view("Builder", [entry("Builder"), entry("Steve")]);
    const page = await panel({ answers: { remove_account: () => Promise.resolve(after) } });
    fireEvent.click(byId("accToggle"));
    const remove = byId("accRemove");
    expect(remove.getAttribute("aria-label")).toBe("Hold to remove Alex");
    fireEvent.pointerDown(remove, { button: 0, isPrimary: true, pointerId: 1 });
    act(() => vi.advanceTimersByTime(REMOVE_HOLD_MS - 100));
    expect(page.commands()).not.toContain("remove_account");
    act(() => vi.advanceTimersByTime(200));
    await page.flush();
    expect(page.argsOf("remove_account")).toEqual([{ name: "Alex" }]);
    expect(byId("accToggle").textContent).toContain("Builder");
    expect(toasts()).toEqual(["Removed Alex"]);
    // The button is the new current account's, ready again.
    expect([byId("accRemove").getAttribute("aria-label"), byId("accRemove").dataset.phase]).toEqual(["Hold to remove Builder", "idle"]);
  });

  it("returns a row's remove button to idle when the removal fails", async () => {
    const page = await panel({ answers: { remove_account: () => Promise.reject({ code: "repair.failure.busy", detail: null }) } });
    fireEvent.click(byId("accToggle"));
    const remove = screen.getByRole("button", { name: "Hold to remove Steve", hidden: true });
    fireEvent.pointerDown(remove, { button: 0, isPrimary: true, pointerId: 1 });
    act(() => vi.advanceTimersByTime(REMOVE_HOLD_MS + 100));
    await page.flush();
    expect(remove.dataset.phase).toBe("idle");
    expect(rowNames()).toEqual(["Builder", "Steve"]);
    expect(toasts()).toHaveLength(1);
  });

  it("updates the rows of an open list when the accounts change", async () => {
    const page = await panel();
    fireEvent.click(byId("accToggle"));
    page.emit("accounts-changed", view("Alex", [...THREE.accounts, entry("Zed")]));
    expect(rowNames()).toEqual(["Builder", "Steve", "Zed"]);
    expect(listOpen()).toBe(true);
  });

  it("signs a failed Microsoft account in again with one click; the caret still folds the list", async () => {
    let finish: (reply: unknown) => void = () => {};
    const failed = view("Alex", [entry("Alex", "MICROSOFT", "failed"), entry("Builder")]);
    const page = await panel({ accounts: failed, answers: { login_microsoft: () => new Promise((resolve) => (finish = resolve)) } });
    const relogin = byId("accRelogin");
    expect(relogin.dataset.tip).toBe("Sign Alex in again");
    expect(relogin.querySelector(".hint.bad")?.textContent).toBe("Sign-in expired");
    fireEvent.click(byId("accFold"));
    expect(listOpen()).toBe(true);
    fireEvent.click(relogin);
    await page.flush();
    expect(page.argsOf("login_microsoft")).toEqual([{ expected: "Alex" }]);
    expect(openSheets()).toEqual(["ms"]);
    expect(byId("msHeading").textContent).toBe("Sign Alex in again");
    await act(async () => finish(view("Alex", [entry("Alex", "MICROSOFT", "online"), entry("Builder")])));
    await page.flush();
    expect(openSheets()).toEqual([]);
    expect(toasts()).toEqual(["Alex signed in"]);
    expect(listOpen()).toBe(false);
  });

  it("shows the store's failure as an error", async () => {
    const page = await panel();
    page.emit("accounts-changed", { ...THREE, storageFailure: true });
    expect(toasts()).toEqual([expect.stringMatching(/./)]);
    expect(document.querySelector(".toast")?.className).toBe("toast error");
  });

  it("marks a supporter of the community site after the name", async () => {
    await panel({ community: LINKED_SUPPORTER });
    expect(byId("accToggle").querySelector(".acc-name .sup")?.getAttribute("alt")).toBe("Supporter");
  });

  it("says there is no account", async () => {
    await panel({ accounts: view(null, []) });
    expect(byId("accToggle").textContent).toContain("No account");
    expect(byId("accToggle").textContent).toContain("Add an account to play");
    fireEvent.click(byId("accToggle"));
    expect(byId("accRemove")).toBeNull();
    fireEvent.click(byId("accAdd"));
    expect(openSheets()).toEqual(["add"]);
  });
});

describe("the add sheet", () => {
  async function addSheet(answers: Record<string, Answer> = {}) {
    const page = await panel({ answers });
    fireEvent.click(byId("accToggle"));
    fireEvent.click(byId("accAdd"));
    return page;
  }
  const nameField = () => screen.getByRole("textbox", { name: "Player name for the offline account", hidden: true }) as HTMLInputElement;

  it("adds an offline account under the trimmed name with the picked skin, and closes", async () => {
    const added = view("Steve_2", [...THREE.accounts, entry("Steve_2")]);
    const page = await addSheet({ pick_skin: { path: "/home/p/skin.png", name: "skin.png" }, add_offline_account: () => Promise.resolve(added) });
    expect(nameField().maxLength).toBe(16);
    expect(byId("addSkinName").textContent).toBe("Default skin");
    fireEvent.click(byId("addSkin"));
    await page.flush();
    expect(byId("addSkinName").textContent).toBe("skin.png");
    fireEvent.change(nameField(), { target: { value: "  Steve_2 " } });
    fireEvent.keyDown(nameField(), { key: "Enter" });
    await page.flush();
    expect(page.argsOf("add_offline_account")).toEqual([{ name: "Steve_2", skinPath: "/home/p/skin.png" }]);
    expect(openSheets()).toEqual([]);
    expect(byId("accToggle").textContent).toContain("Steve_2");
    expect(listOpen()).toBe(false);
    // Closed, the sheet forgets what was typed and picked.
    expect([nameField().value, byId("addSkinName").textContent]).toEqual(["", "Default skin"]);
  });

  it.each(["Al", "Ste ve", "  "])("refuses the name %j on the page and sends nothing", async (typed) => {
    const page = await addSheet();
    fireEvent.change(nameField(), { target: { value: typed } });
    fireEvent.click(byId("addLogin"));
    await page.flush();
    expect(page.commands()).not.toContain("add_offline_account");
    expect(toasts()).toEqual(["Names need 3 to 16 letters, numbers or underscores"]);
    expect(openSheets()).toEqual(["add"]);
  });

  it("keeps the sheet open when the back end refuses, and keeps the last skin when picking is cancelled", async () => {
    let picked: unknown = { path: "/a.png", name: "a.png" };
    const page = await addSheet({ pick_skin: () => Promise.resolve(picked), add_offline_account: () => Promise.reject({ code: "account.storageFailure", detail: null }) });
    fireEvent.click(byId("addSkin"));
    await page.flush();
    picked = null;
    fireEvent.click(byId("addSkin"));
    await page.flush();
    expect(byId("addSkinName").textContent).toBe("a.png");
    fireEvent.change(nameField(), { target: { value: "Steve" } });
    fireEvent.click(byId("addLogin"));
    await page.flush();
    expect(openSheets()).toEqual(["add"]);
    expect(toasts()).toHaveLength(1);
  });

  it("signs in with Microsoft from its first row; cancelling the wait shows nothing", async () => {
    const page = await addSheet({
      login_microsoft: () => new Promise((_resolve, reject) => (cancel = () => reject({ code: "login.cancelled", detail: null }))),
      cancel_login: () => {
        cancel();
        return Promise.resolve(null);
      },
    });
    let cancel: () => void = () => {};
    fireEvent.click(byId("addMicrosoft"));
    await page.flush();
    expect(page.argsOf("login_microsoft")).toEqual([{ expected: null }]);
    expect(openSheets()).toEqual(["ms"]);
    const sheet = within(document.querySelector<HTMLElement>('.sheet[data-m="ms"]') as HTMLElement);
    expect(sheet.getByText("Signing in with Microsoft")).toBeTruthy();
    expect(document.querySelector('.sheet[data-m="ms"] .sheet-x')).toBeNull();
    fireEvent.click(byId("msCancel"));
    await page.flush();
    expect(page.commands()).toContain("cancel_login");
    expect(openSheets()).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it("shows a denied sign-in", async () => {
    const page = await addSheet({ login_microsoft: () => Promise.reject({ code: "login.cancelledOrDenied", detail: null }) });
    fireEvent.click(byId("addMicrosoft"));
    await page.flush();
    expect(openSheets()).toEqual([]);
    expect(toasts()).toEqual(["Microsoft sign-in was cancelled or denied. Please sign in again"]);
  });
});
