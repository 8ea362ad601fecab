import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scaled } from "../../../e2e/limits";
import { recordingBridge, type RecordingBridge } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { sampleBoot } from "../../testing/samples";
import { MotionContext } from "../../widgets/motion/motion";
import { repairFeature } from "./feature";
import { PARTIAL_REPAIR_STREAM } from "./recorded";
import { COPIED_MS, CountUp } from "./RepairSheets";

const REPORT_LINES = ["Zorv Launcher game file report", "launcher=2.0.9 platform=linux-x64", "Missing libraries/c/c.jar"];

async function renderPage(): Promise<RecordingBridge> {
  const bridge = recordingBridge();
  bridge.answer = (call) => Promise.resolve(call.command === "repair_diagnostics" ? REPORT_LINES : null);
  renderFeatures([repairFeature], { bridge, boot: sampleBoot({ gameRoot: "/home/player/.zorvclient-qel", platform: "linux-x64" }) });
  await waitFor(() => expect(bridge.listenerCount("repair-event")).toBe(1));
  return bridge;
}

const sheet = (name: string) => document.querySelector<HTMLElement>(`.sheet[data-m="${name}"]`)!;
const openSheets = () => [...document.querySelectorAll<HTMLElement>(".sheet:not([hidden])")].map((element) => element.dataset.m);
const commands = (bridge: RecordingBridge) => bridge.calls.map((call) => call.command);
const byId = (id: string) => document.getElementById(id)!;
// A button's words, without the icon font's character in front.
const label = (id: string) => byId(id).lastChild?.textContent;
const emit = (bridge: RecordingBridge, event: unknown) => act(() => bridge.emit("repair-event", event));

describe("the check-and-repair sheets", () => {
  let writeText: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("follow a recorded check and partial repair from the game page's entry to the end", async () => {
    const bridge = await renderPage();
    const [scanning, checked, ...repairEvents] = PARTIAL_REPAIR_STREAM;

    fireEvent.click(screen.getByRole("button", { name: "Check & repair game files", hidden: true }));
    expect(openSheets()).toEqual(["repair-start"]);
    const start = within(sheet("repair-start"));
    expect(start.getByText("/home/player/.zorvclient-qel").getAttribute("data-tip")).toBe("/home/player/.zorvclient-qel");
    expect(start.getByText("linux-x64")).toBeTruthy();

    fireEvent.click(byId("startCheck"));
    await waitFor(() => expect(commands(bridge)).toContain("start_check"));
    expect(byId("scanT").textContent).toBe("Getting the latest file list…");
    emit(bridge, scanning);
    expect(byId("scanT").textContent).toBe("Checking 12 / 12");
    expect(within(byId("scanProg")).getByText("100%")).toBeTruthy();

    emit(bridge, checked);
    expect(openSheets()).toEqual(["repair-result"]);
    const counts = [...sheet("repair-result").querySelectorAll(".count-c")].map((element) => [
      element.className,
      element.querySelector("b")?.dataset.count,
      element.querySelector("b")?.textContent,
    ]);
    expect(counts).toEqual([
      ["count-c ok", "10", "10"],
      ["count-c warn", "2", "2"],
      ["count-c zero", "0", "0"],
      ["count-c zero", "0", "0"],
    ]);
    expect(within(sheet("repair-result")).getByText("About 71.3 KB to download across 2 files (resuming may need less).")).toBeTruthy();

    fireEvent.click(byId("repFiles"));
    expect(openSheets()).toEqual(["repair-files"]);
    expect([...byId("fileList").querySelectorAll("li")].map((row) => row.textContent)).toEqual([
      "libraries/a/a.jarMissing",
      "libraries/c/c.jarMissing",
    ]);
    fireEvent.click(within(sheet("repair-files")).getByRole("button", { name: "Back" }));
    expect(openSheets()).toEqual(["repair-result"]);

    fireEvent.click(byId("repFix"));
    expect(openSheets()).toEqual(["repair-confirm"]);
    expect(within(sheet("repair-confirm")).getByText("2 files will be replaced")).toBeTruthy();
    expect(within(sheet("repair-confirm")).getByText("About 71.3 KB to download")).toBeTruthy();
    fireEvent.click(byId("repConfirm"));
    await waitFor(() => expect(commands(bridge)).toContain("start_repair"));
    expect(openSheets()).toEqual(["repair-run"]);
    expect(byId("repT").textContent).toBe("Preparing…");

    for (const event of repairEvents.slice(0, 3)) emit(bridge, event);
    expect(byId("repT").textContent).toBe("Repairing 2 / 2");
    expect(byId("repPct").textContent).toBe("4%");
    expect(byId("repBar").style.width).toBe("4%");
    expect(byId("repSize").textContent).toBe("2.9 KB / 71.3 KB ready (includes what was saved before)");
    // A running repair keeps its sheet.
    fireEvent.click(document.getElementById("scrim")!);
    expect(openSheets()).toEqual(["repair-run"]);

    fireEvent.click(byId("repCancel"));
    await waitFor(() => expect(commands(bridge)).toContain("cancel_repair"));
    expect(byId("repCancel").textContent).toBe("Cancelling…");
    expect(byId("repCancel").className).toBe("b off");

    for (const event of repairEvents.slice(3)) emit(bridge, event);
    expect(openSheets()).toEqual(["repair-done"]);
    expect(byId("repDoneTitle").textContent).toBe("Partly repaired");
    expect(byId("repSummary").textContent).toBe("Repaired 1 · Already fixed 0 · Not attempted 0 · Still bad 1");
    const startsBefore = commands(bridge).filter((name) => name === "start_repair").length;
    fireEvent.click(byId("repAgain"));
    await waitFor(() => expect(commands(bridge).filter((name) => name === "start_repair")).toHaveLength(startsBefore + 1));
  });

  it("asks for the report each time it opens and shows Copied for 1.4 s per copy", async () => {
    const bridge = await renderPage();
    emit(bridge, PARTIAL_REPAIR_STREAM[1]);
    act(() => fireEvent.click(byId("repDiag")));
    await waitFor(() => expect(byId("diagText").textContent).toBe(REPORT_LINES.join("\n")));
    fireEvent.click(within(sheet("repair-diag")).getByRole("button", { name: "Back" }));
    fireEvent.click(byId("repDiag"));
    await waitFor(() => expect(commands(bridge).filter((name) => name === "repair_diagnostics")).toHaveLength(2));

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(byId("diagCopy"));
    expect(writeText).toHaveBeenCalledWith(REPORT_LINES.join("\n"));
    expect(label("diagCopy")).toBe("Copied");
    act(() => vi.advanceTimersByTime(1_000));
    fireEvent.click(byId("diagCopy"));
    act(() => vi.advanceTimersByTime(COPIED_MS - 1_000 - 1));
    expect(label("diagCopy")).toBe("Copied");
    // The first copy's reset ends the label although the second was later.
    act(() => vi.advanceTimersByTime(1));
    expect(label("diagCopy")).toBe("Copy");
  });

  it("shows a refused repair's failure, with an unknown code as unknown", async () => {
    const bridge = await renderPage();
    emit(bridge, PARTIAL_REPAIR_STREAM[1]);
    bridge.answer = (call) =>
      call.command === "start_repair" ? Promise.reject({ code: "repair.failure.gameRunning", detail: null }) : Promise.resolve(null);
    fireEvent.click(byId("repConfirm"));
    await waitFor(() => expect(openSheets()).toEqual(["repair-done"]));
    expect(byId("repDoneTitle").textContent).toBe("Repair failed");
    expect(within(sheet("repair-done")).getByText("The game is running. Close it, then try again.")).toBeTruthy();

    // Nothing was rechecked, so trying again starts a check.
    fireEvent.click(byId("repAgain"));
    await waitFor(() => expect(commands(bridge)).toContain("start_check"));
    expect(openSheets()).toEqual(["repair-start"]);

    emit(bridge, { type: "checkFailed", failure: "somethingNewer", detail: "x" });
    expect(byId("checkError").textContent).toBe("Something went wrong. The report has the details.");
    expect(byId("checkError").className).toBe("note bad");
  });

  it("keeps every id unique while the result and a failed repair's sheets are both mounted", async () => {
    const bridge = await renderPage();
    emit(bridge, PARTIAL_REPAIR_STREAM[1]);
    emit(bridge, { type: "finished", result: { outcome: "failed", failure: "network", planChange: null, latest: null } });
    expect(openSheets()).toEqual(["repair-done"]);
    const ids = [...document.querySelectorAll("[id]")].map((element) => element.id);
    expect(ids.filter((id, index) => ids.indexOf(id) !== index)).toEqual([]);

    // The done sheet's own buttons lead to the same two sheets as the result sheet's.
    fireEvent.click(byId("repDoneFiles"));
    expect(openSheets()).toEqual(["repair-files"]);
    fireEvent.click(within(sheet("repair-files")).getByRole("button", { name: "Back" }));
    fireEvent.click(byId("repDoneDiag"));
    expect(openSheets()).toEqual(["repair-diag"]);
  });

  it("shows only the uncheckable note for a report of uncheckable files, and no repair button", async () => {
    const bridge = await renderPage();
    const report = { ...(PARTIAL_REPAIR_STREAM[1]!.result as object), ok: 11, missing: 0, uncheckable: 1, downloadFiles: 0, downloadBytes: 0 };
    emit(bridge, { type: "checked", result: { ...report, issues: [{ path: "java/bin/java", state: "redirected", size: 1 }] } });
    const notes = [...sheet("repair-result").querySelectorAll(".note")].map((note) => note.textContent);
    expect(notes).toEqual([
      "1 files could not be checked. Close the game and anything else using them, then check again. Repair skips these files.",
    ]);
    expect(document.getElementById("repFix")).toBeNull();
    expect(document.getElementById("repHealthy")).toBeNull();
  });
});

describe("CountUp", () => {
  it.each([
    ["motion off", false, true, 1280],
    ["not the open sheet", true, false, 1280],
    ["a zero", true, true, 0],
  ])("shows the target at once with %s", (_name, motion, active, target) => {
    render(
      <MotionContext value={motion}>
        <CountUp target={target} label="Intact" kind="ok" active={active} />
      </MotionContext>,
    );
    expect(document.querySelector("b")?.textContent).toBe(target.toLocaleString("en-US"));
  });

  it("counts up from zero while active with motion", async () => {
    render(
      <MotionContext value>
        <CountUp target={1280} label="Intact" kind="ok" active />
      </MotionContext>,
    );
    expect(document.querySelector("b")?.textContent).toBe("0");
    await waitFor(() => expect(document.querySelector("b")?.textContent).toBe("1,280"), { timeout: scaled(3_000) });
    expect(document.querySelector("b")?.dataset.count).toBe("1280");
  });
});
