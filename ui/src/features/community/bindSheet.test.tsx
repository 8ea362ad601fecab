import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { sampleCapesView } from "../../demo/capes";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { sampleBoot } from "../../testing/samples";
import { settle } from "../../testing/settle";
import { standInPorts } from "../../testing/standInPorts";
import { linkCodeComplete } from "./bind";
import { communityFeature } from "./feature";

type Answer = (call: RecordedCall) => Promise<unknown>;

/** A reply the test settles when it chooses. */
function later() {
  let resolve: (value: unknown) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<unknown>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const UNLINKED = { mode: "unlinked", capabilities: [], account: null, supporter: null };

async function openSheet(answers: Record<string, Answer>) {
  const bridge = recordingBridge();
  bridge.answer = (call) => {
    const own = answers[call.command];
    if (own) return own(call);
    if (call.command === "community_status") return Promise.resolve(UNLINKED);
    if (call.command === "capes") return Promise.resolve(sampleCapesView(null));
    return Promise.resolve(call.kind === "bytes" ? new ArrayBuffer(0) : null);
  };
  const boot = sampleBoot();
  boot.accounts.current = "Alex";
  const capeState = { capes: sampleCapesView(null), capesLoading: false, capePick: null, capeWearing: false, capeManaging: false, capeDraft: null };
  const capes = standInPorts(() => ({
    capes: { state: { get: () => capeState, subscribe: () => () => {} }, reload: () => bridge.invoke("capes", { refresh: false }).then(() => {}) },
  }));
  renderFeatures([capes, communityFeature], { bridge, boot });
  await act(() => settle());
  await act(async () => {
    fireEvent.click(document.getElementById("zorvBind")!);
    await settle();
  });
  return bridge;
}

const sheet = () => document.querySelector('[data-sheet="bind"]') ?? document.getElementById("bindGo")?.closest("section") ?? document.body;
const shown = () => sheet().textContent ?? "";
const count = (bridge: ReturnType<typeof recordingBridge>, command: string) =>
  bridge.calls.filter((call) => call.command === command).length;
const press = async (element: Element | null) => {
  await act(async () => {
    fireEvent.click(element!);
    await settle();
  });
};
const tab = (label: string) => [...document.querySelectorAll(".bind-tabs button")].find((button) => button.textContent === label) ?? null;
const typeCode = async (code: string) => {
  await act(async () => {
    fireEvent.change(document.getElementById("bindCode")!, { target: { value: code } });
    await settle();
  });
};
const closeIt = async () => {
  await act(async () => {
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await settle();
  });
};

describe("the bind sheet", () => {
  it.each([
    ["ABCD-EFGH-IJKL", true],
    [" abcd efgh ijkl ", true],
    ["ABCDEFGHIJK", false],
    ["ABCDEFGHIJKLM", false],
    ["ÄBCDEFGHIJKL", false],
  ])("counts %j as a whole code: %s", (typed, whole) => {
    expect(linkCodeComplete(typed)).toBe(whole);
  });

  it("links by code: preview, the site account shown, confirm, done, and no cancel after it", async () => {
    const bridge = await openSheet({
      bind_begin: () => Promise.resolve({ state: "unlinked" }),
      bind_code_preview: () => Promise.resolve({ type: "link_code_preview", accountHint: "a***@example.test" }),
      bind_code_confirm: () => Promise.resolve({ type: "link_result", accountHint: "a***@example.test", linked: true }),
    });
    expect(shown()).toContain("Link Alex to your Zorv website account.");
    await press(tab("Link code"));
    await typeCode("abcd-efgh-ijkl");
    expect((document.getElementById("bindCode") as HTMLInputElement).value).toBe("ABCD-EFGH-IJKL");
    await press(document.getElementById("bindGo"));
    expect(bridge.calls.find((call) => call.command === "bind_code_preview")).toMatchObject({ args: { code: "ABCD-EFGH-IJKL" } });
    expect(shown()).toContain("Will link to a***@example.test");
    expect(shown()).toContain("Check that the email above is yours");
    await press(document.getElementById("bindGo"));
    expect(shown()).toContain("All linked");
    expect(shown()).toContain("Alex is now linked to a***@example.test.");
    expect(document.body.textContent).toContain("Linked to website account a***@example.test");
    await closeIt();
    expect(count(bridge, "bind_cancel")).toBe(0);
  });

  it("an account the service counts as linked goes straight to done", async () => {
    await openSheet({ bind_begin: () => Promise.resolve({ state: "linked" }) });
    expect(shown()).toContain("All linked");
    expect(document.body.textContent).toContain("Linked to website account ");
  });

  it.each([
    ["unsupported", () => Promise.resolve({ state: "unsupported" }), "Zorv can’t link accounts from the launcher yet. Please link"],
    ["failed", () => Promise.reject({ code: "community.offline" }), "Offline accounts can’t use website features"],
  ])("a start that is %s shows so", async (_, begin, text) => {
    await openSheet({ bind_begin: begin });
    expect(shown()).toContain(text);
    expect(document.getElementById("bindGo")).toBeNull();
  });

  it("a short code is refused without a command", async () => {
    const bridge = await openSheet({ bind_begin: () => Promise.resolve({ state: "unlinked" }) });
    await press(tab("Link code"));
    await typeCode("ABCD-EFGH-IJK");
    await press(document.getElementById("bindGo"));
    expect(shown()).toContain("That link code is wrong or no longer valid");
    expect(document.querySelector(".form-note.bad")).not.toBeNull();
    expect(count(bridge, "bind_code_preview")).toBe(0);
  });

  it("a dropped link starts a new one and keeps the code; a second press while busy starts nothing", async () => {
    const previews = [later(), later()];
    let asked = 0;
    const bridge = await openSheet({
      bind_begin: () => Promise.resolve({ state: "unlinked" }),
      bind_code_preview: () => previews[asked++]!.promise,
    });
    await press(tab("Link code"));
    await typeCode("ABCDEFGHIJKL");
    await press(document.getElementById("bindGo"));
    await press(document.getElementById("bindGo"));
    expect(count(bridge, "bind_code_preview")).toBe(1);
    // Switching tabs while busy does nothing.
    await press(tab("Website sign-in"));
    expect(document.getElementById("bindCode")).not.toBeNull();
    await act(async () => {
      previews[0]!.reject({ code: "bind.closed" });
      await settle();
    });
    expect(shown()).toContain("The connection dropped. Please try again");
    expect(count(bridge, "bind_begin")).toBe(2);
    expect((document.getElementById("bindCode") as HTMLInputElement).value).toBe("ABCDEFGHIJKL");
    await press(document.getElementById("bindGo"));
    expect(count(bridge, "bind_code_preview")).toBe(2);
  });

  it("the site sign-in waits, a closed window says nothing, and closing the sheet cancels", async () => {
    const site = later();
    const bridge = await openSheet({
      bind_begin: () => Promise.resolve({ state: "unlinked" }),
      bind_site: () => site.promise,
      bind_site_cancel: () => {
        site.reject({ code: "bind.siteClosed" });
        return Promise.resolve(null);
      },
    });
    await press(document.getElementById("bindGo"));
    expect(bridge.calls.find((call) => call.command === "bind_site")).toMatchObject({ args: { register: false } });
    expect(shown()).toContain("Once you sign in in the website window, linking finishes here on its own.");
    const cancel = [...document.querySelectorAll(".btns button")].find((button) => button.textContent === "Cancel");
    await press(cancel ?? null);
    expect(count(bridge, "bind_site_cancel")).toBe(1);
    expect(shown()).toContain("Sign in in the website window that opens.");
    expect(document.querySelector(".form-note.bad")).toBeNull();

    const register = [...document.querySelectorAll(".btns button")].find((button) => button.textContent === "Sign up");
    await press(register ?? null);
    expect(bridge.calls.filter((call) => call.command === "bind_site").at(-1)).toMatchObject({ args: { register: true } });
    await closeIt();
    expect(count(bridge, "bind_cancel")).toBe(1);
  });

  it("a site error shows its text in the note", async () => {
    await openSheet({
      bind_begin: () => Promise.resolve({ state: "unlinked" }),
      bind_site: () => Promise.reject({ code: "bind.siteOtherAccount" }),
    });
    await press(document.getElementById("bindGo"));
    expect(shown()).toContain("linked to a different Minecraft account");
  });
});
