import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { sampleDirectoryPlan, type PlanShape } from "../../demo/directory";
import type { DirectoryPlan } from "../../service/records/game";
import { makeTranslator } from "../../texts/translate";
import { MotionContext } from "../../widgets/motion/motion";
import { SheetHostContext } from "../../widgets/sheet/Sheet";
import { DirectorySheet } from "./DirSheet";
import {
  INITIAL_DIRECTORY,
  directoryEvent,
  directoryOptions,
  holdsSheet,
  progressView,
  selectionFor,
  type DirectoryState,
  type WithDirectory,
} from "./logic";

const t = makeTranslator("en_us");
const IDLE: DirectoryState = { phase: "idle" };

function state(changes: Partial<WithDirectory> = {}): WithDirectory {
  return { sheet: null, gameRoot: "/old", directory: INITIAL_DIRECTORY, ...changes };
}

describe("folder change events", () => {
  it.each([
    [{ type: "progress", stage: "copying", done: 50, total: 200 }, 25, "dir.stage.copying"],
    [{ type: "progress", stage: "copying", done: 0, total: 0 }, null, "dir.stage.copying"],
    [{ type: "progress", stage: "moving", done: 50, total: 200 }, null, "dir.stage.moving"],
  ])("%j shows %s percent", (event, percent, label) => {
    const moving = state({ directory: { plan: null, run: { phase: "moving", label: "x", percent: null, cancelling: true } } });
    const after = directoryEvent(event, t).change(moving);
    expect(after.directory.run).toEqual({ phase: "moving", label, percent, cancelling: true });
  });

  it.each([
    [{ oldRootKept: "/old", cleanupFailed: true }, "dir.oldKept", ["/old"], "error"],
    [{ oldRootKept: "/old", cleanupFailed: false }, "dir.done", [], "info"],
    [{ oldRootKept: null, cleanupFailed: true }, "dir.done", [], "info"],
  ])("finished with %j toasts %s", (result, key, args, kind) => {
    const outcome = directoryEvent({ type: "finished", result, gameRoot: "/new" }, t);
    const after = outcome.change(state({ sheet: "dir" }));
    expect(after).toMatchObject({ gameRoot: "/new", sheet: null, directory: { run: { phase: "idle" } } });
    expect(outcome.toast).toEqual({ key, args, kind });
    // What was checked belonged to the old folder.
    expect(outcome.moved).toBe(true);
  });

  it("tells a failure in words", () => {
    const outcome = directoryEvent({ type: "failed", code: "directory.cancelled", detail: null }, t);
    expect(outcome.change(state()).directory.run).toEqual({ phase: "failed", message: t("error.directory.cancelled", "") });
    expect(outcome.moved).toBe(false);
  });
});

describe("the open sheet", () => {
  it.each([
    ["nothing running", { phase: "idle" }, false],
    ["files moving", { phase: "moving", label: "", percent: null, cancelling: false }, true],
    ["a failed folder change", { phase: "failed", message: "x" }, false],
  ] as const)("with %s stays open: %s", (_name, run, held) => {
    expect(holdsSheet({ plan: null, run })).toBe(held);
  });
});

describe("folder change options", () => {
  it.each([
    [
      "an empty new folder",
      "move",
      { move: ["dir.moveHint", false], useExisting: ["dir.useExistingNone", true], redownload: ["dir.redownloadHint", false] },
      "move",
    ],
    [
      "a folder with a game",
      "useExisting",
      { move: ["dir.moveBlocked", true], useExisting: ["dir.useExistingHint", false], redownload: ["dir.redownloadBlocked", true] },
      "useExisting",
    ],
    [
      "nothing to move",
      "redownload",
      { move: ["dir.moveNoGame", true], useExisting: ["dir.useExistingNone", true], redownload: ["dir.redownloadHint", false] },
      "redownload",
    ],
  ] as const)("%s offers %s", (_name, shape, expected, selected) => {
    const options = directoryOptions(sampleDirectoryPlan("/new", shape as PlanShape));
    expect(options.map((option) => option.mode)).toEqual(["move", "useExisting", "redownload"]);
    expect(Object.fromEntries(options.map((option) => [option.mode, [option.detail, option.disabled]]))).toEqual(expected);
    expect(selectionFor(options, "move")).toBe(selected);
  });

  it("keeps the selection when nothing is allowed", () => {
    const none = directoryOptions({}).map((option) => ({ ...option, disabled: true }));
    expect(selectionFor(none, "redownload")).toBe("redownload");
  });

  it.each([
    [{ type: "progress", stage: "copying", done: 50, total: 200 }, { label: "dir.stage.copying", percent: 25, bar: 25 }],
    [{ type: "progress", stage: "copying", done: 0, total: 0 }, { label: "dir.stage.copying", percent: null, bar: 100 }],
    [{ type: "progress", stage: "switching", done: 0, total: 0 }, { label: "dir.stage.switching", percent: null, bar: 100 }],
  ])("progress %j shows %j", (event, view) => {
    const moving = directoryEvent(event, t).change({ sheet: null, gameRoot: "/old", directory: INITIAL_DIRECTORY }).directory.run;
    expect(progressView(moving)).toEqual(view);
  });
});

function setup(plan: DirectoryPlan | null, directory: DirectoryState = IDLE) {
  const props = { t, plan, directory, apply: vi.fn(), cancel: vi.fn(), close: vi.fn() };
  const view = (next: Partial<typeof props>) => (
    <MotionContext value={false}>
      <SheetHostContext value={{ open: "dir", close: props.close, closeLabel: "Close" }}>
        <DirectorySheet {...props} {...next} />
      </SheetHostContext>
    </MotionContext>
  );
  const result = render(view({}));
  const option = (mode: string) => result.container.querySelector<HTMLElement>(`[data-mode="${mode}"]`) as HTMLElement;
  return { props, option, rerender: (next: Partial<typeof props>) => result.rerender(view(next)) };
}

describe("the change-folder sheet", () => {
  it("shows both folders, selects the first allowed way and applies the selected one", () => {
    const { props, option } = setup(sampleDirectoryPlan("/mnt/games/client", "useExisting", "/home/u/.zorvclient-qel"));
    expect(screen.getByText("/home/u/.zorvclient-qel").dataset.tip).toBe("/home/u/.zorvclient-qel");
    expect(document.getElementById("dirTarget")?.textContent).toBe("/mnt/games/client");
    expect(option("move").className).toBe("row opt dis");
    expect(option("useExisting").className).toBe("row opt on");
    expect(option("redownload").className).toBe("row opt dis");
    expect(option("move").textContent).toContain(t("dir.moveBlocked"));
    expect(option("redownload").textContent).toContain(t("dir.redownloadBlocked"));

    fireEvent.click(option("redownload"));
    expect(option("useExisting").classList.contains("on")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    expect(props.apply).toHaveBeenCalledWith("useExisting");
    expect(screen.getByText(t("dir.note"))).toBeTruthy();
  });

  it("selects again when another folder is planned, and closes on its cancel button", () => {
    const { props, option, rerender } = setup(sampleDirectoryPlan("/a", "useExisting"));
    rerender({ plan: sampleDirectoryPlan("/b", "redownload") });
    expect(option("redownload").classList.contains("on")).toBe(true);
    expect(option("move").textContent).toContain(t("dir.moveNoGame"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.close).toHaveBeenCalled();
    expect(props.cancel).not.toHaveBeenCalled();
  });

  it("never applies a way that is not allowed", () => {
    const { props } = setup({ target: "/x", current: "/y", problem: null, targetHasGame: false, targetEmpty: false, sourceEmpty: false });
    fireEvent.click(document.querySelector('[data-mode="move"]') as HTMLElement);
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    expect(props.apply).toHaveBeenLastCalledWith("redownload");
  });

  it("offers no change before there is a plan", () => {
    const { props } = setup(null);
    const confirm = screen.getByRole("button", { name: "Change" });
    expect(confirm.className).toBe("b p off");
    fireEvent.click(confirm);
    expect(props.apply).not.toHaveBeenCalled();
  });

  it("follows the change with its progress and offers only cancelling it", () => {
    const plan = sampleDirectoryPlan("/new");
    const { props, rerender } = setup(plan, { phase: "moving", label: "dir.stage.copying", percent: 25, cancelling: false });
    const progress = document.getElementById("dirProgress") as HTMLElement;
    expect(progress.querySelector(".dir-progress-label")?.textContent).toBe("Copying files…");
    expect(progress.querySelector(".dir-percent")?.textContent).toBe("25%");
    expect(progress.querySelector(".spin")).not.toBeNull();
    expect(progress.querySelector<HTMLElement>(".dir-bar i")?.style.width).toBe("25%");
    expect(document.getElementById("dirOpts")).toBeNull();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Change" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.cancel).toHaveBeenCalledTimes(1);
    expect(props.close).not.toHaveBeenCalled();

    rerender({ directory: { phase: "moving", label: "dir.stage.switching", percent: null, cancelling: false } });
    expect(document.querySelector(".dir-progress-label")?.textContent).toBe("Saving the new location…");
    expect(document.querySelector(".dir-percent")).toBeNull();
    expect(document.querySelector<HTMLElement>(".dir-bar i")?.style.width).toBe("100%");

    rerender({ directory: { phase: "failed", message: "Cancelled. The game stays where it was" } });
    expect(document.getElementById("dirError")?.textContent).toBe("Cancelled. The game stays where it was");
    expect(document.getElementById("dirError")?.className).toBe("note bad");
    expect(document.getElementById("dirOpts")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });
});
