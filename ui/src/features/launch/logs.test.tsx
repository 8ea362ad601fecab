import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LogLine } from "../../service/records/launch";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { sampleBoot } from "../../testing/samples";
import { LOG_FLUSH_MS } from "./logStore";
import { COPY_LABEL_MS, FLASH_MS } from "./LogsPage";
import { byId, renderLaunch, toasts } from "./testPage.fixture";

useFakeTimersPerTest();

const BOOT_LINES: LogLine[] = [
  { cls: "l-info", text: "INFO Launch identity: username=Alex, type=Microsoft" },
  { cls: "l-warn", text: "WARN Microsoft sign-in is unreachable; starting with the saved session" },
  { cls: "l-cmd", text: "CMD java -Xmx4G --accessToken ***" },
  { cls: "l-err", text: "ERR [Sound Library Loader/WARN]: Sound device busy, retrying" },
  { cls: "l-info", text: "OUT [Client thread/INFO]: Sound engine started" },
  { cls: "l-err", text: `ERR ${"x".repeat(130)}` },
];

let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  writeText = vi.fn(() => Promise.resolve());
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});

async function logsPage(logs: LogLine[] = BOOT_LINES, answers: Record<string, unknown> = {}) {
  const page = await renderLaunch({ boot: sampleBoot({ logs }), answers });
  fireEvent.click(byId("dockLogs"));
  await page.settle();
  return page;
}

const rows = () => [...document.querySelectorAll<HTMLElement>("#logs .log-rows > div")];
const ids = () => rows().map((row) => Number(row.dataset.id));
const tab = (name: RegExp) => screen.getByRole("tab", { name, hidden: true });
const search = () => byId<HTMLInputElement>("logSearch");

describe("the logs page", () => {
  it("lists the boot snapshot's lines with their classes, and a tip for long ones", async () => {
    await logsPage();
    expect(byId("logCount").textContent).toBe("6 lines");
    expect(rows().map((row) => row.className)).toEqual(["l-info", "l-warn", "l-cmd", "l-err", "l-info", "l-err"]);
    expect(ids()).toEqual([1, 2, 3, 4, 5, 6]);
    expect(rows().map((row) => row.dataset.tip !== undefined)).toEqual([false, false, false, false, false, true]);
    expect([tab(/^Warnings/).querySelector("em")?.textContent, tab(/^Errors/).querySelector("em")?.textContent]).toEqual(["3", "2"]);
  });

  it("keeps the last 2000 of 2,500 lines in a burst, the first with the id 501", async () => {
    const page = await logsPage([]);
    expect(byId("logs").textContent).toBe("No log lines yet. They show up once the game starts");
    for (let i = 1; i <= 2500; i++) page.bridge.emit("launch-event", { type: "log", cls: "l-info", text: `OUT line ${i}` });
    act(() => vi.advanceTimersByTime(LOG_FLUSH_MS));
    expect(byId("logCount").textContent).toBe("2000 lines");
    expect(ids()[0]).toBe(501);
    expect(rows()[0]?.textContent).toBe("OUT line 501");
  });

  it("filters and searches, counts what is shown, and copies only that", async () => {
    await logsPage();
    fireEvent.click(tab(/^Warnings/));
    fireEvent.change(search(), { target: { value: "  SOUND " } });
    expect(ids()).toEqual([4]);
    expect(byId("logCount").textContent).toBe("1 of 6 lines");
    expect(byId("copyLabel").textContent).toBe("Copy shown");
    fireEvent.click(byId("copyLog"));
    await act(() => Promise.resolve());
    expect(writeText).toHaveBeenCalledWith("ERR [Sound Library Loader/WARN]: Sound device busy, retrying");
    expect(byId("copyLabel").textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(COPY_LABEL_MS));
    expect(byId("copyLabel").textContent).toBe("Copy shown");
    fireEvent.change(search(), { target: { value: "nothing like it" } });
    expect(byId("logs").textContent).toBe("No lines match");
  });

  it("copies everything without a filter, and says when copying failed", async () => {
    await logsPage();
    writeText.mockImplementation(() => Promise.reject(new Error("denied")));
    expect(byId("copyLabel").textContent).toBe("Copy all");
    fireEvent.click(byId("copyLog"));
    await act(() => Promise.resolve());
    expect(writeText.mock.calls[0]?.[0].split("\n")).toHaveLength(6);
    expect(byId("copyLabel").textContent).toBe("Couldn’t copy");
  });

  it("empties the search with Escape and keeps the key from the rest of the page", async () => {
    await logsPage();
    const heard = vi.fn();
    window.addEventListener("keydown", heard);
    fireEvent.change(search(), { target: { value: "sound" } });
    fireEvent.keyDown(search(), { key: "Escape" });
    expect(search().value).toBe("");
    expect(heard).not.toHaveBeenCalled();
    // An empty box lets Escape through.
    fireEvent.keyDown(search(), { key: "Escape" });
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", heard);
  });

  it("jumps to the first error: every line shown again, the line marked for 1.8 s", async () => {
    await logsPage();
    fireEvent.click(tab(/^Errors/));
    fireEvent.change(search(), { target: { value: "x" } });
    expect(ids()).toEqual([6]);
    fireEvent.click(byId("firstError"));
    expect(search().value).toBe("");
    expect(tab(/^All/).getAttribute("aria-selected")).toBe("true");
    expect(ids()).toEqual([1, 2, 3, 4, 5, 6]);
    expect(document.querySelector("#logs .flash")?.getAttribute("data-id")).toBe("4");
    act(() => vi.advanceTimersByTime(FLASH_MS));
    expect(document.querySelector("#logs .flash")).toBeNull();
  });

  it("has no first-error button without an error line", async () => {
    await logsPage(BOOT_LINES.filter((line) => line.cls !== "l-err"));
    expect(byId("firstError")).toBeNull();
    expect(tab(/^Errors/).querySelector("em")).toBeNull();
  });

  it("does not follow the lines while another page is shown, and catches up when shown", async () => {
    const page = await renderLaunch({ boot: sampleBoot({ logs: BOOT_LINES }) });
    page.emit("launch-event", { type: "log", cls: "l-info", text: "OUT later" });
    act(() => vi.advanceTimersByTime(LOG_FLUSH_MS));
    expect(document.querySelector("#logs .log-rows")).toBeNull();
    fireEvent.click(byId("dockLogs"));
    expect(byId("logCount").textContent).toBe("7 lines");
    expect(rows().at(-1)?.textContent).toBe("OUT later");
  });

  it("exports the diagnostics with the page's facts, tells where they went and shows them", async () => {
    let finish: (path: string | null) => void = () => {};
    const page = await logsPage(BOOT_LINES, { export_diagnostics: () => new Promise((resolve) => (finish = resolve)) });
    fireEvent.click(byId("exportDiag"));
    await page.settle();
    expect([byId("exportDiag").textContent, byId<HTMLButtonElement>("exportDiag").disabled]).toEqual(["Packing…", true]);
    fireEvent.click(byId("exportDiag"));
    const [args] = page.argsOf("export_diagnostics");
    expect(page.argsOf("export_diagnostics")).toHaveLength(1);
    expect(args?.page).toMatchObject({ screen: expect.stringMatching(/^\d+x\d+$/), window: expect.stringMatching(/^\d+x\d+$/), cores: expect.any(Number), reducedMotion: false });
    await act(async () => finish("/home/player/zorv-diagnostics.zip"));
    await page.settle();
    expect(toasts()).toEqual(["Diagnostics saved. They hold no sign-in details, so you can send the file as it is."]);
    expect(page.commands()).toContain("reveal_diagnostics");
    expect([byId("exportDiag").textContent, byId<HTMLButtonElement>("exportDiag").disabled]).toEqual(["Export diagnostics", false]);
  });

  it.each([
    ["a cancelled save dialog", () => Promise.resolve(null), []],
    ["a failed export", () => Promise.reject({ code: "diagnostics.failed", detail: "disk full" }), ["Couldn’t save the diagnostics: disk full"]],
  ])("says nothing of %s but its error", async (_name, answer, shown) => {
    const page = await logsPage(BOOT_LINES, { export_diagnostics: answer });
    fireEvent.click(byId("exportDiag"));
    await page.settle();
    expect(toasts()).toEqual(shown);
    expect(page.commands()).not.toContain("reveal_diagnostics");
  });
});
