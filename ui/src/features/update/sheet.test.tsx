import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { UpdateCheck } from "../../service/records/support";
import { recordingBridge } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { sampleUpdate } from "../../testing/samples";
import { settle } from "../../testing/settle";
import { updateFeature } from "./feature";
import { changeLine } from "./logic";

const offer = sampleUpdate;

const byId = (id: string) => document.getElementById(id);
const text = (id: string) => byId(id)?.textContent ?? null;
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('[data-m="update"] .btns button')].map((button) => button.id);

/** The sheet opened by the about page's check, over a bridge that answers the update commands. */
async function openSheet(update: UpdateCheck, startUpdate: () => Promise<unknown> = async () => null) {
  const bridge = recordingBridge();
  bridge.answer = async (call) => {
    if (call.command === "check_update") return update;
    if (call.command === "start_update") return startUpdate();
    return null;
  };
  renderFeatures([updateFeature], { bridge });
  await act(() => settle());
  await act(async () => {
    fireEvent.click(screen.getByText("Check for launcher updates").closest("button") as HTMLElement);
    await settle();
  });
  const event = (payload: unknown) =>
    act(async () => {
      bridge.emit("update-event", payload);
      await settle();
    });
  const click = (id: string) =>
    act(async () => {
      fireEvent.click(byId(id) as HTMLElement);
      await settle();
    });
  return { bridge, event, click };
}

describe("the update sheet", () => {
  it("offers the update with its versions, size and changes", async () => {
    await openSheet(offer({ channel: "beta" }));
    expect(document.querySelector('[data-m="update"] .up-head h3')?.textContent).toBe("New version 2.1.0 Beta");
    expect(document.querySelector('[data-m="update"] .up-head .hint')?.textContent).toBe("Current version 2.0.9 · 50.0 MB");
    expect(text("upNote")).toBe("You can update now or later.");
    expect([...document.querySelectorAll(".up-notes .row")].map((row) => row.textContent)).toEqual([
      "AddedFaster start",
      "FixedCrash on exit",
      "FixedPlain line",
    ]);
    expect(buttons()).toEqual(["upLater", "upGo"]);
    expect(text("upGoT")).toBe("Update now");
    expect(byId("upProg")).toBeNull();
  });

  it("follows the run's phases", async () => {
    const { bridge, event, click } = await openSheet(offer());
    await click("upGo");
    expect(bridge.calls.filter((call) => call.command === "start_update")).toHaveLength(1);
    expect(buttons()).toEqual(["upCancel", "upHide"]);
    expect(text("upPct")).toBe("0%");

    await event({ type: "progress", percent: 40, done: 20_971_520, total: 52_428_800 });
    expect(text("upPct")).toBe("40%");
    expect((byId("upBar") as HTMLElement).style.width).toBe("40%");
    expect(document.querySelector(".prog-rate")?.textContent).toMatch(/^20\.0 MB \/ 50\.0 MB/);
    expect(byId("upNote")).toBeNull();
    expect(document.querySelector('[data-m="update"] .prog-top')?.textContent).toContain("Downloading the update…");

    await click("upCancel");
    expect(bridge.calls.filter((call) => call.command === "cancel_update")).toHaveLength(1);

    await event({ type: "verifying" });
    expect(text("upPct")).toBe("100%");
    expect(document.querySelector(".prog-rate")).toBeNull();
    expect(buttons()).toEqual(["upCancel", "upGo"]);
    expect((byId("upCancel") as HTMLButtonElement).disabled).toBe(true);
    expect((byId("upGo") as HTMLButtonElement).disabled).toBe(true);
    expect(text("upGoT")).toBe("Updating…");
    await click("upCancel");
    expect(bridge.calls.filter((call) => call.command === "cancel_update")).toHaveLength(1);

    await event({ type: "restarting" });
    expect(document.querySelector('[data-m="update"] .prog-top')?.textContent).toContain("Restarting to finish the update…");

    await event({ type: "failed", code: "update.failed", detail: "HTTP 404" });
    expect(byId("upProg")).toBeNull();
    expect(text("upError")).toBe("Update failed: HTTP 404");
    expect(buttons()).toEqual(["upLater", "upInstaller", "upGo"]);
    expect(text("upGoT")).toBe("Retry");
    await click("upInstaller");
    expect(bridge.calls.filter((call) => call.command === "open_url").map((call) => call.kind === "invoke" && call.args)).toEqual([
      { url: "https://files.example.net/installer.AppImage" },
    ]);

    await click("upGo");
    await event({ type: "cancelled" });
    expect(text("upNote")).toBe("You can update now or later.");
    expect(byId("upError")).toBeNull();
    expect(buttons()).toEqual(["upLater", "upGo"]);
  });

  it("keeps a required update from being put off, and shows a refusal to start as a failure", async () => {
    const { click } = await openSheet(offer({ required: true, installer: null, changelog: [] }), () =>
      Promise.reject({ code: "update.notInstalled", detail: null }),
    );
    expect(text("upNote")).toBe("This update is required before the game can start.");
    expect([...document.querySelectorAll(".up-notes .row")].map((row) => row.textContent)).toEqual(["No notes for this update"]);
    expect(buttons()).toEqual(["upGo"]);
    await click("upGo");
    expect(text("upError")).toBe("Development builds cannot update themselves");
    expect(buttons()).toEqual(["upGo"]);
  });
});

describe("a change line", () => {
  it.each([
    ["[ADDED] Faster start", { type: "add", text: "Faster start" }],
    ["[added]  two spaces", { type: "add", text: "two spaces" }],
    ["[Fixed]\tA tab", { type: "fix", text: "A tab" }],
    ["[REMOVED] Old menu", { type: "remove", text: "Old menu" }],
    ["Plain line", { type: "fix", text: "Plain line" }],
    ["[CHANGED] Unknown tag", { type: "fix", text: "[CHANGED] Unknown tag" }],
    ["Ends with [ADDED]", { type: "fix", text: "Ends with [ADDED]" }],
  ] as const)("%j", (line, expected) => {
    expect(changeLine(line)).toEqual(expected);
  });
});
