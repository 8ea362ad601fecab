import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { sampleCapesView } from "../../demo/capes";
import type { CommunityStatus } from "../../service/records/community";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { sampleBoot } from "../../testing/samples";
import { settle } from "../../testing/settle";
import { standInPorts } from "../../testing/standInPorts";
import { communityFeature } from "./feature";

type Answers = Record<string, (call: RecordedCall) => Promise<unknown>>;

const LINKED: CommunityStatus = {
  mode: "linked",
  capabilities: ["activity_v1", "supporter_cosmetics_v1", "account_manage_v1", "redemption_v1"],
  account: { emailHint: "a***@example.test", linkedAt: "2026-01-02T03:04:05Z" },
  supporter: { active: true, permanent: true },
};

async function renderPage(status: CommunityStatus | (() => Promise<unknown>), answers: Answers = {}, currentAccount = "Alex") {
  const bridge = recordingBridge();
  bridge.answer = (call) => {
    const own = answers[call.command];
    if (own) return own(call);
    if (call.command === "community_status") return typeof status === "function" ? status() : Promise.resolve(status);
    if (call.command === "capes") return Promise.resolve(sampleCapesView(null));
    return Promise.resolve(call.kind === "bytes" ? new ArrayBuffer(0) : null);
  };
  const boot = sampleBoot();
  boot.accounts.current = currentAccount;
  // The capes as the capes feature would hold them; a reload asks for them again.
  const capeState = { capes: sampleCapesView(null), capesLoading: false, capePick: null, capeWearing: false, capeManaging: false, capeDraft: null };
  const capes = standInPorts(() => ({
    capes: { state: { get: () => capeState, subscribe: () => () => {} }, reload: () => bridge.invoke("capes", { refresh: false }).then(() => {}) },
  }));
  renderFeatures([capes, communityFeature], { bridge, boot });
  await act(() => settle());
  return bridge;
}

const argsOf = (bridge: ReturnType<typeof recordingBridge>, command: string) => {
  const call = bridge.calls.find((entry) => entry.command === command);
  return call && "args" in call ? call.args : undefined;
};
const page = () => document.querySelector('.view[data-v="zorv"]') as HTMLElement;
const text = () => page().textContent ?? "";

describe("the community account page", () => {
  it.each([
    ["unlinked", { mode: "unlinked", capabilities: [], account: null, supporter: null }, "Not linked to a website account"],
    ["busy", { mode: "busy", capabilities: [], account: null, supporter: null }, "The game is running. Check back once it’s closed"],
    ["unavailable", { mode: "unavailable", capabilities: [], account: null, supporter: null }, "Can’t reach Zorv"],
    ["linked", LINKED, "Linked to a***@example.test"],
  ] as const)("shows the %s state", async (_, status, shown) => {
    await renderPage(status as CommunityStatus);
    expect(text()).toContain(shown);
  });

  it("an offline account gets the lock row and no status request", async () => {
    const bridge = await renderPage(LINKED, {}, "Builder");
    expect(text()).toContain("Offline accounts can’t be linked");
    expect(text()).not.toContain("Supporter");
    expect(bridge.calls.some((call) => call.command === "community_status")).toBe(false);
  });

  it("a click on the unavailable row asks again", async () => {
    let asked = 0;
    const bridge = await renderPage(() => {
      asked++;
      return Promise.resolve(asked === 1 ? { mode: "unavailable", capabilities: [], account: null, supporter: null } : LINKED);
    });
    const row = [...page().querySelectorAll("button.row")].find((button) => button.textContent?.includes("Can’t reach Zorv"));
    fireEvent.click(row as HTMLElement);
    await act(() => settle());
    expect(text()).toContain("Linked to a***@example.test");
    expect(bridge.calls.filter((call) => call.command === "community_status")).toHaveLength(2);
  });

  it("linked without capabilities: supporter unknown, no redeem box", async () => {
    await renderPage({ mode: "linked", capabilities: [], account: null, supporter: null });
    expect(text()).toContain("Linked to a website account");
    expect(text()).toContain("Supporter status can’t be read right now");
    expect(document.getElementById("redeemCode")).toBeNull();
  });

  it("redeems a code: preview, sheet, slot, toast and reloads", async () => {
    const bridge = await renderPage(LINKED, {
      redeem_preview: () => Promise.resolve({ product: "CAPE_ADDON", permanent: false, durationMonths: 3, durationDays: null }),
      redeem_code: () => Promise.resolve({ redemption: { product: "CAPE_ADDON", benefitExpiresAt: "2026-08-10T00:00:00Z" } }),
    });
    const field = document.getElementById("redeemCode") as HTMLInputElement;
    fireEvent.change(field, { target: { value: " " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(() => settle());
    expect(bridge.calls.some((call) => call.command === "redeem_preview")).toBe(false);

    fireEvent.change(field, { target: { value: " zv-abcd efgh " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(() => settle());
    expect(argsOf(bridge, "redeem_preview")).toEqual({ code: " zv-abcd efgh " });
    const sheet = document.querySelector('[data-sheet="redeem"], .sheet-redeem') ?? document.body;
    expect(sheet.textContent).toContain("Extra animated cape slot");
    expect(sheet.textContent).toContain("3 months");
    expect(field.value).toBe("");

    const slot2 = [...document.querySelectorAll(".seg-o")].find((option) => option.textContent === "Slot 2");
    fireEvent.click(slot2 as HTMLElement);
    const statusReads = bridge.calls.filter((call) => call.command === "community_status").length;
    fireEvent.click(document.getElementById("redeemGo") as HTMLElement);
    await act(() => settle());
    expect(argsOf(bridge, "redeem_code")).toEqual({ code: " zv-abcd efgh ", slot: 2 });
    expect(document.querySelector(".toasts")?.textContent).toMatch(/Redeemed: Extra animated cape slot, until Aug 10, 2026/);
    expect(bridge.calls.filter((call) => call.command === "community_status").length).toBe(statusReads + 1);
  });

  it("a failed redemption stays in the sheet's note line", async () => {
    await renderPage(LINKED, {
      redeem_preview: () => Promise.resolve({ product: "SUPPORTER", permanent: false, durationMonths: null, durationDays: 31 }),
      redeem_code: () => Promise.reject({ code: "redeem.used", detail: null }),
    });
    const field = document.getElementById("redeemCode") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "ZV-1" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(() => settle());
    expect(document.body.textContent).toContain("31 days");
    expect(document.querySelectorAll(".seg-o")).toHaveLength(0);
    fireEvent.click(document.getElementById("redeemGo") as HTMLElement);
    await act(() => settle());
    const note = document.querySelector(".form-note");
    expect(note?.textContent).toBe("This code has already been used");
    expect(note?.classList.contains("bad")).toBe(true);
  });
});
