import { act, fireEvent, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CrashInfo, SessionSummary } from "../../service/records/launch";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { sampleBoot, sampleConfig } from "../../testing/samples";
import { CRASH_TILE } from "./CrashSheet";
import { byId, openSheets, renderLaunch, toasts } from "./testPage.fixture";

useFakeTimersPerTest();

const crashed = (crash: Partial<CrashInfo> = {}, endedAt = 5_000): SessionSummary => ({
  endedAt,
  seconds: 41.4,
  code: 1,
  server: null,
  servers: [],
  shots: [],
  crash: { cause: "outOfMemory", detail: "java.lang.OutOfMemoryError: Java heap space", report: "/game/crash-reports/crash-1.txt", ...crash },
});

async function crashSheet(session: SessionSummary, memoryGb = 4, answers: Record<string, unknown> = {}) {
  const page = await renderLaunch({ boot: sampleBoot({ session, config: sampleConfig({ language: "en_us", memoryGb }) }), answers });
  await page.settle();
  const sheet = () => within(document.querySelector<HTMLElement>('.sheet[data-m="crash"]') as HTMLElement);
  return { ...page, sheet };
}

let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  writeText = vi.fn(() => Promise.resolve());
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});

describe("the crash sheet", () => {
  it.each<[string, number, string, string | null, string]>([
    ["memoryTooHigh", 8, "Too much memory set", "Change to 4 GB", "Close"],
    ["memoryTooHigh", 4, "Too much memory set", null, "Done"],
    ["outOfMemory", 8, "The game ran out of memory", null, "Done"],
    ["outOfMemory", 2, "The game ran out of memory", "Change to 4 GB", "Close"],
    ["outOfMemory", 5, "The game ran out of memory", "Change to 6 GB", "Close"],
    ["graphics", 4, "Graphics driver problem", null, "Done"],
    ["corruptFiles", 4, "Damaged game files", "Check & Repair", "Close"],
    ["javaBroken", 4, "Java doesn’t work", "Check & Repair", "Close"],
    ["somethingElse", 4, "The game closed unexpectedly", null, "Done"],
  ])("names %s with %d GB set and offers %j", async (cause, memory, title, fix, close) => {
    await crashSheet(crashed({ cause }), memory);
    expect(openSheets()).toEqual(["crash"]);
    expect(byId("crashCause").textContent).toBe(title);
    expect(byId("crashFix")?.textContent ?? null).toBe(fix);
    expect(byId("crashClose").textContent).toBe(close);
  });

  it("shows how long the game ran, the detail, the red tile, and the report row only with a report", async () => {
    const { sheet } = await crashSheet(crashed({ report: null }));
    expect(sheet().getByText("Closed after 41 seconds")).toBeTruthy();
    expect(document.querySelector(".crash-line")?.textContent).toBe("java.lang.OutOfMemoryError: Java heap space");
    expect((document.querySelector(".crash-tile") as HTMLElement).style.background).toBe(CRASH_TILE);
    expect(byId("crashReport")).toBeNull();
  });

  it("sets the memory, closes and dismisses the session", async () => {
    const page = await crashSheet(crashed({ cause: "outOfMemory" }), 5);
    fireEvent.click(byId("crashFix"));
    await page.settle();
    expect(openSheets()).toEqual([]);
    expect(toasts()).toEqual(["Memory set to 6 GB"]);
    act(() => vi.advanceTimersByTime(300));
    await page.settle();
    expect(page.argsOf("save_config").map((args) => (args?.config as { memoryGb: number }).memoryGb)).toEqual([6]);
    expect(page.commands()).toContain("ack_session");
  });

  it("starts the game-file check, whose sheet takes over", async () => {
    const page = await crashSheet(crashed({ cause: "corruptFiles" }));
    fireEvent.click(byId("crashFix"));
    await page.settle();
    expect(page.checks).toEqual(["check"]);
    expect(openSheets()).toEqual(["repair-start"]);
    expect(page.commands()).toContain("ack_session");
  });

  it("opens the crash report and stays open when it is gone", async () => {
    const page = await crashSheet(crashed(), 4, { open_crash_report: () => Promise.reject({ code: "shot.gone", detail: null }) });
    fireEvent.click(byId("crashReport"));
    await page.settle();
    expect(page.commands()).toContain("open_crash_report");
    expect(toasts()).toHaveLength(1);
    expect(openSheets()).toEqual(["crash"]);
  });

  it("copies the cause, detail and report, and goes to the log", async () => {
    const page = await crashSheet(crashed({ cause: "graphics" }));
    fireEvent.click(byId("crashCopy"));
    await page.settle();
    expect(writeText).toHaveBeenCalledWith("Graphics driver problem\njava.lang.OutOfMemoryError: Java heap space\n/game/crash-reports/crash-1.txt");
    expect(toasts()).toEqual(["Copied"]);
    fireEvent.click(byId("crashLogs"));
    await page.settle();
    expect(openSheets()).toEqual([]);
    expect(document.querySelector('.view[data-v="logs"]')?.hasAttribute("hidden")).toBe(false);
    expect(page.commands()).toContain("ack_session");
  });

  it("opens once for a crash however often it is told, and not for a clean session", async () => {
    const page = await crashSheet({ ...crashed(), crash: null });
    expect(openSheets()).toEqual([]);
    page.emit("session-ended", crashed({}, 7_000));
    expect(openSheets()).toEqual(["crash"]);
    fireEvent.click(byId("crashClose"));
    await page.settle();
    page.emit("session-ended", crashed({}, 7_000));
    expect(openSheets()).toEqual([]);
  });
});
