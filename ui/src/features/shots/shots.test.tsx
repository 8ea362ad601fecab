import { act, fireEvent } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Shot } from "../../service/records/media";
import { useApp } from "../../state/provider";
import type { Feature } from "../../state/slice";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { NearObserver } from "../../testing/nearObserver";
import { settle } from "../../testing/settle";
import { backdropPort, idleLaunchPort, standInPorts } from "../../testing/standInPorts";
import { shotsFeature } from "./feature";
import { groupShotsByDay, indexAfterDelete, moveAfterDelete, neighbourIndexes, placerPoint } from "./shotsLogic";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

function shot(name: string, takenAt: number): Shot {
  return { path: `/g/game/screenshots/${name}`, name, takenAt, bytes: 1024 };
}

describe("day groups", () => {
  it("puts 25 screenshots into today, yesterday, this week, this month and the month before", () => {
    const now = new Date(2024, 4, 20, 15, 0, 0);
    const midnight = new Date(2024, 4, 20).getTime();
    const times = [
      ...Array.from({ length: 5 }, (_, i) => midnight + HOUR * (i + 1)),
      ...Array.from({ length: 5 }, (_, i) => midnight - DAY + HOUR * (i + 1)),
      ...Array.from({ length: 5 }, (_, i) => midnight - 4 * DAY + HOUR * (i + 1)),
      ...Array.from({ length: 5 }, (_, i) => midnight - 12 * DAY + HOUR * (i + 1)),
      ...Array.from({ length: 5 }, (_, i) => new Date(2024, 2, 10).getTime() + HOUR * (i + 1)),
    ].sort((a, b) => b - a);
    const groups = groupShotsByDay(times.map((time, i) => shot(`${i}.png`, time)), now, "en_us");
    expect(groups.map((group) => [group.key, group.labelKey ?? group.label, group.indexes.length])).toEqual([
      ["today", "shots.group.today", 5],
      ["yesterday", "shots.group.yesterday", 5],
      ["week", "shots.group.week", 5],
      ["month", "shots.group.month", 5],
      ["2024-3", "March 2024", 5],
    ]);
    expect(groups.flatMap((group) => group.indexes)).toEqual(times.map((_, i) => i));
  });

  it("starts a new group whenever the key changes", () => {
    const now = new Date(2024, 4, 20, 15);
    const list = [shot("a", now.getTime()), shot("b", new Date(2023, 0, 5).getTime()), shot("c", now.getTime() - 60_000)];
    expect(groupShotsByDay(list, now, "en_us").map((group) => group.key)).toEqual(["today", "2023-1", "today"]);
  });
});

describe("the viewer's place and the placer", () => {
  it.each([
    [4, 5, 4, "next"],
    [4, 4, 3, "prev"],
    [0, 0, null, "close"],
    [2, 6, 2, "next"],
  ])("deleting at %i leaves %i: index %s by %s", (before, length, after, kind) => {
    expect(indexAfterDelete(before, length)).toBe(after);
    expect(moveAfterDelete(before, after)).toBe(kind);
  });

  it("keeps the neighbours inside the list", () => {
    expect(neighbourIndexes(0, 3)).toEqual([0, 1]);
    expect(neighbourIndexes(2, 3)).toEqual([1, 2]);
  });

  it.each([
    [50, 30, { x: 0.5, y: 0.5 }],
    [-40, 200, { x: 0.05, y: 0.95 }],
    [500, -1, { x: 0.95, y: 0.05 }],
  ])("a pointer at (%i, %i) stands at %j", (x, y, point) => {
    expect(placerPoint(x, y, { left: 0, top: 0, width: 100, height: 60 })).toEqual(point);
  });
});

// Opens the screenshots page once the frame is there.
const goToShots: Feature = {
  slots: {
    stage: function GoToShots() {
      const { go } = useApp();
      useEffect(() => go("shots"), [go]);
      return null;
    },
  },
};

type Answers = Partial<Record<string, (args: Record<string, unknown> | undefined) => Promise<unknown>>>;

async function renderShots(list: Shot[], answers: Answers = {}) {
  const bridge = recordingBridge();
  let current = list;
  bridge.answer = (call: RecordedCall) => {
    const args = call.kind === "raw" ? undefined : call.args;
    const own = answers[call.command];
    if (own) return own(args);
    if (call.command === "shot_list") return Promise.resolve(current);
    if (call.command === "shot_full") return Promise.resolve(`data:image/png;base64,${String(args?.path)}`);
    if (call.command === "shot_thumbnail") return Promise.resolve("data:image/png;base64,AA==");
    if (call.command === "shot_delete") {
      current = current.filter((shot) => shot.path !== args?.path);
      return Promise.resolve(null);
    }
    return Promise.resolve(null);
  };
  renderFeatures([standInPorts((host) => ({ launch: idleLaunchPort(), media: backdropPort(host.service) })), shotsFeature, goToShots], { bridge });
  await act(() => settle());
  return bridge;
}

const tiles = () => [...document.querySelectorAll<HTMLButtonElement>(".shot")];
const calls = (bridge: ReturnType<typeof recordingBridge>, command: string) =>
  bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "raw" ? null : call.args));
const viewerPicture = () => document.querySelector<HTMLImageElement>(".viewer .viewer-pic");
/** A button by its text without its icon, or by its label. */
const button = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((element) => {
    const text = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent).join("");
    return text === name || element.getAttribute("aria-label") === name;
  })!;


beforeEach(() => {
  vi.stubGlobal("IntersectionObserver", NearObserver);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the screenshots page", () => {
  const now = Date.now();
  const three = [shot("c.png", now), shot("b.png", now - 1000), shot("a.png", now - 2000)];

  it("lists the screenshots as tiles with their thumbnails, or says there are none", async () => {
    const bridge = await renderShots(three);
    expect(tiles().map((tile) => [tile.dataset.index, tile.dataset.tip])).toEqual([
      ["0", "c.png"],
      ["1", "b.png"],
      ["2", "a.png"],
    ]);
    expect(document.querySelector(".shots-day")?.textContent).toBe("Today3");
    expect(calls(bridge, "shot_thumbnail")).toHaveLength(3);
    expect(document.querySelector(".shots-count")?.textContent).toBe("3 pictures");
  });

  it("shows the empty block for an empty list", async () => {
    await renderShots([]);
    expect(document.querySelector(".shots-empty")?.textContent).toContain("No screenshots yet");
    expect(document.getElementById("shotsPick")).toBeNull();
  });

  it("opens the viewer, moves with the keys and closes with Escape", async () => {
    await renderShots(three);
    fireEvent.click(tiles()[1]!);
    await act(() => settle());
    expect(viewerPicture()?.getAttribute("src")).toBe("data:image/png;base64,/g/game/screenshots/b.png");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await act(() => settle());
    expect(viewerPicture()?.getAttribute("src")).toContain("a.png");
    expect(button("Next").disabled).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    await act(() => settle());
    expect(document.querySelector(".viewer")).toBeNull();
  });

  it("opens with a spinner when the picture is slow, and fades it in late", async () => {
    vi.useFakeTimers();
    const waiting = new Map<unknown, (url: string) => void>();
    await renderShots(three, { shot_full: (args) => new Promise((done) => waiting.set(args?.path, done)) });
    fireEvent.click(tiles()[0]!);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(document.querySelector(".viewer .viewer-wait")).not.toBeNull();
    await act(async () => {
      waiting.get(three[0]!.path)?.("data:image/png;base64,late");
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(viewerPicture()?.className).toBe("viewer-pic late");
  });

  it("deleting the last screenshot moves to the one before, deleting the only one closes", async () => {
    const bridge = await renderShots(three.slice(0, 2));
    fireEvent.click(tiles()[1]!);
    await act(() => settle());
    fireEvent.click(button("Delete"));
    expect(button("Click again to delete").className).toContain("danger-b");
    fireEvent.click(button("Click again to delete"));
    await act(() => settle());
    expect(calls(bridge, "shot_delete")).toEqual([{ path: three[1]!.path }]);
    expect(viewerPicture()?.getAttribute("src")).toContain("c.png");
    expect(tiles()).toHaveLength(1);
    fireEvent.click(button("Delete"));
    fireEvent.click(button("Click again to delete"));
    await act(() => settle());
    expect(document.querySelector(".viewer")).toBeNull();
    expect(document.querySelector(".toasts")?.textContent).toContain("Moved to the Recycle Bin");
  });

  it("deletes a selection one by one, counts what went and shows the first failure", async () => {
    const bridge = await renderShots(three, {
      shot_delete: (args) =>
        args?.path === three[1]!.path ? Promise.reject({ code: "shot.gone", detail: null }) : Promise.resolve(null),
    });
    fireEvent.click(document.getElementById("shotsPick")!);
    for (const tile of tiles()) fireEvent.click(tile);
    expect(tiles().map((tile) => tile.getAttribute("aria-pressed"))).toEqual(["true", "true", "true"]);
    const remove = document.getElementById("shotsDelete") as HTMLButtonElement;
    fireEvent.click(remove);
    expect(remove.textContent).toBe("Click again to delete 3");
    fireEvent.click(remove);
    await act(() => settle());
    expect(calls(bridge, "shot_delete").map((args) => args?.path)).toEqual(three.map((s) => s.path));
    const toasts = document.querySelector(".toasts")?.textContent ?? "";
    expect(toasts).toContain("Moved 2 screenshots to the bin");
    expect(toasts).toContain("That screenshot can’t be found");
    expect(calls(bridge, "shot_list")).toHaveLength(2);
    expect(document.getElementById("shotsDelete")).toBeNull();
  });

  it("leaves select mode with Escape and nothing else", async () => {
    await renderShots(three);
    fireEvent.click(document.getElementById("shotsPick")!);
    fireEvent.click(tiles()[0]!);
    const other = vi.fn();
    window.addEventListener("keydown", other);
    fireEvent.keyDown(window, { key: "Escape" });
    window.removeEventListener("keydown", other);
    await act(() => settle());
    expect(other).not.toHaveBeenCalled();
    expect(document.getElementById("shotsPick")).not.toBeNull();
    expect(document.querySelector(".viewer")).toBeNull();
  });

  it("uses a screenshot as the backdrop, then asks where to stand and saves the clamped spot", async () => {
    const bridge = await renderShots(three, { backdrop_set: () => Promise.resolve("data:image/png;base64,BD") });
    fireEvent.click(tiles()[0]!);
    await act(() => settle());
    fireEvent.click(button("Use on home page"));
    await act(() => settle());
    expect(calls(bridge, "backdrop_set")).toEqual([{ path: three[0]!.path, dialogTitle: "Choose a background picture" }]);
    expect(document.querySelector(".viewer")).toBeNull();
    const placer = document.querySelector<HTMLElement>(".placer")!;
    placer.getBoundingClientRect = () => ({ left: 0, top: 0, width: 500, height: 300, right: 500, bottom: 300, x: 0, y: 0, toJSON() {} });
    fireEvent.pointerDown(placer, { clientX: -20, clientY: 150, pointerId: 1, buttons: 1 });
    fireEvent.pointerMove(placer, { clientX: 1000, clientY: 150, pointerId: 1, buttons: 1 });
    const mark = document.querySelector<HTMLElement>(".placer-mark")!;
    expect([mark.style.left, mark.style.top]).toEqual(["95%", "50%"]);
  });
});
