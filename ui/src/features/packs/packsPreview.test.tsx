import { act, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../../state/provider";
import type { Feature } from "../../state/slice";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import type { PackFiles } from "../../service/records/content";
import { samplePack as pack } from "../../testing/samples";
import { settle } from "../../testing/settle";
import { idleLaunchPort, noCommunityPort, standInPorts } from "../../testing/standInPorts";
import { packsFeature } from "./feature";
import { previewRelease } from "../../state/switches";
import { foldCrowded, leafDelays, leafStyle, readFolded, summaryOf } from "./packLogic";

// The engine stands in for three.js, which needs WebGL: it records what the page asks of it.
const engines = vi.hoisted(() => [] as { calls: [string, unknown][]; canvas: HTMLCanvasElement }[]);
vi.mock("./preview/engine", () => ({
  createPackPreview: async (canvas: HTMLCanvasElement) => {
    const record = { calls: [] as [string, unknown][], canvas };
    engines.push(record);
    const log = (name: string) => (value?: unknown) => {
      record.calls.push([name, value]);
      return name === "setSkin" ? Promise.resolve() : undefined;
    };
    return Object.fromEntries(
      ["show", "setSkin", "setView", "setTier", "setSlot", "setBurning", "setActive", "resize", "probe", "dispose"].map((name) => [name, log(name)]),
    );
  },
}));

describe("preview rules", () => {
  it.each([
    ["", 45_000],
    ["?release=300", 300],
    ["?still&release=1", 1],
    ["?release=90000", 45_000],
    ["?release=0", 45_000],
    ["?release=-5", 45_000],
    ["?release=1.5", 45_000],
    ["?release=soon", 45_000],
  ])("keeps the engine for 45 s after the page is left, or less when the address %j asks", (search, ms) => {
    expect(previewRelease(search)).toBe(ms);
  });

  it("says how many shown pictures a selected pack redraws", () => {
    expect(summaryOf(null, { changed: 3, shown: 40 })).toBeNull();
    expect(summaryOf("a.zip", null)).toBeNull();
    expect(summaryOf("a.zip", { changed: 3, shown: 40 })).toEqual(["packs.changed", 3, 40]);
    expect(summaryOf("a.zip", { changed: 0, shown: 40 })).toEqual(["packs.unchanged"]);
  });

  it("reads the stored fold as folded only for 1, and an unreadable store as open", () => {
    expect(readFolded(() => "1")).toBe(true);
    expect(readFolded(() => "0")).toBe(false);
    expect(readFolded(() => null)).toBe(false);
    expect(
      readFolded(() => {
        throw new Error("denied");
      }),
    ).toBe(false);
  });

  it("folds when the open row would not fit, and turns its leaves away from the hinge", () => {
    // need = 40 - 30 + (8 + 100) + (8 + 60) + (120 + 8) = 314
    expect(foldCrowded(314, 40, 30, [100, 60], [120], 8)).toBe(false);
    expect(foldCrowded(313, 40, 30, [100, 60], [120], 8)).toBe(true);
    expect(leafStyle(0, 100, false)).toBeNull();
    const half = leafStyle(0.5, 100, true);
    expect(half?.width).toBeCloseTo(108 * Math.SQRT1_2);
    expect(half?.turn).toBeCloseTo(-Math.PI / 4);
    expect(half?.crease).toBe("0.707");
    expect(leafStyle(1, 100, false)).toMatchObject({ opacity: 0, crease: "1.000", turn: Math.PI / 2 });
    expect(leafStyle(1, 100, false)?.width).toBeCloseTo(0);
    expect(leafDelays(3, true, true)).toEqual([92, 46, 0]);
    expect(leafDelays(3, false, false)).toEqual([0, 18, 36]);
  });
});

function Nav() {
  const { go } = useApp();
  return (
    <>
      <button id="goPacks" type="button" onClick={() => go("packs")} />
      <button id="goServers" type="button" onClick={() => go("servers")} />
    </>
  );
}

async function packsPage(list: ReturnType<typeof pack>[], files: PackFiles = { game: true, gameUnreadable: false, files: [] }) {
  const bridge = recordingBridge();
  bridge.answer = (call: RecordedCall) => {
    if (call.command === "pack_list") return Promise.resolve(list);
    if (call.command === "pack_files") return Promise.resolve(files);
    if (call.command === "server_list") return Promise.resolve([]);
    return Promise.resolve(null);
  };
  renderFeatures([standInPorts(() => ({ launch: idleLaunchPort(), community: noCommunityPort() })), { slots: { stage: Nav } } satisfies Feature, packsFeature], { bridge });
  await act(() => settle());
  return bridge;
}

const click = async (element: Element | null) => {
  fireEvent.click(element as Element);
  await act(() => settle());
};
const filesAsked = (bridge: ReturnType<typeof recordingBridge>) =>
  bridge.calls.flatMap((call) => (call.command === "pack_files" && call.kind === "invoke" ? [(call.args as { pack: string | null }).pack] : []));
const shows = (index: number) => engines[index]?.calls.filter(([name]) => name === "show").map(([, look]) => look) ?? [];

describe("the pack preview on the page", () => {
  afterEach(() => {
    vi.useRealTimers();
    engines.length = 0;
  });

  it("shows looks from its cache, keeps the engine for 30 s away and replaces it after 45 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const bridge = await packsPage([pack("a.zip", { enabled: 0 })]);
    await click(document.getElementById("goPacks"));
    await act(() => settle());
    expect(engines).toHaveLength(1);
    expect(engines[0]?.canvas.className).toBe("pack-3d");
    expect(engines[0]?.calls.filter(([name]) => name === "setActive")).toEqual([["setActive", true]]);
    // Loaded with fold-summary words while there is no look, then the game's own look.
    expect(filesAsked(bridge).every((id) => id === null)).toBe(true);
    const defaultLook = shows(0)[0];
    expect(defaultLook).toBeDefined();
    expect(document.querySelector(".pack-sheet-head")?.textContent).toBe("Items and blocks");

    await click(document.querySelector('.pack-row[data-pack="a.zip"]'));
    await act(() => settle());
    expect(filesAsked(bridge).filter((id) => id === "a.zip").length).toBeGreaterThan(0);
    const packLook = shows(0).at(-1);
    expect(packLook).not.toBe(defaultLook);
    expect(document.querySelector(".pack-sheet-head")?.textContent).toBe("Items and blocks This pack changes none of the pictures shown here");

    // Holding compare shows the game's look again from the cache; the counts stay the pack's.
    const asked = filesAsked(bridge).length;
    fireEvent.pointerDown(document.getElementById("packCompare") as HTMLElement);
    await act(() => settle());
    expect(shows(0).at(-1)).toBe(defaultLook);
    expect(document.getElementById("packCompare")?.className).toBe("mini p");
    expect(document.querySelector(".pack-sheet-head")?.textContent).toContain("changes none");
    fireEvent.pointerUp(document.getElementById("packCompare") as HTMLElement);
    await act(() => settle());
    expect(shows(0).at(-1)).toBe(packLook);
    expect(filesAsked(bridge)).toHaveLength(asked);

    // Away for 30 s: the same engine, asleep meanwhile.
    await click(document.getElementById("goServers"));
    expect(engines[0]?.calls.at(-1)).toEqual(["setActive", false]);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    await click(document.getElementById("goPacks"));
    expect(engines).toHaveLength(1);
    expect(engines[0]?.calls.filter(([name]) => name === "setActive").map(([, on]) => on)).toEqual([true, false, true]);
    expect(filesAsked(bridge)).toHaveLength(asked);

    // Away for 45 s: disposed, and the next showing starts a new engine on a new canvas.
    const first = engines[0]?.canvas;
    await click(document.getElementById("goServers"));
    await act(() => vi.advanceTimersByTimeAsync(45_000));
    expect(engines[0]?.calls.at(-1)).toEqual(["dispose", undefined]);
    await click(document.getElementById("goPacks"));
    await act(() => settle());
    expect(engines).toHaveLength(2);
    expect(engines[1]?.canvas).not.toBe(first);
    expect(engines[1]?.canvas.isConnected).toBe(true);
    expect(shows(1)).toHaveLength(1);
    expect(filesAsked(bridge).length).toBeGreaterThan(asked);
  });

  it.each([
    ["a game jar that opens", true, false, null],
    ["a missing game jar", false, false, "The game isn’t installed yet, so whatever the pack leaves alone shows as purple and black squares"],
    ["a game jar that cannot be read", false, true, "The game’s files can’t be read, so whatever the pack leaves alone shows as purple and black squares. Check & Repair can fix them"],
  ])("notes %s under the preview", async (_name, game, gameUnreadable, note) => {
    await packsPage([], { game, gameUnreadable, files: [] });
    await click(document.getElementById("goPacks"));
    await act(() => settle());
    expect(shows(0)).toHaveLength(1);
    expect(document.querySelector(".pack-note")?.textContent ?? null).toBe(note);
  });

  it("passes the settings row's choices to the engine and keeps the fold in the browser", async () => {
    localStorage.setItem("zorv.packs.sceneFolded", "1");
    await packsPage([]);
    await click(document.getElementById("goPacks"));
    await act(() => settle());
    const fold = document.querySelector(".fold") as HTMLElement;
    expect(fold.hasAttribute("data-folded")).toBe(true);
    expect(fold.querySelector(".fold-sum")?.textContent).toContain("Third person");
    await click(fold.querySelector(".fold-tab"));
    expect(fold.hasAttribute("data-folded")).toBe(false);
    expect(localStorage.getItem("zorv.packs.sceneFolded")).toBe("0");
    await click([...fold.querySelectorAll(".seg-o")].find((button) => button.textContent === "First person") ?? null);
    await click([...fold.querySelectorAll(".seg-o")].find((button) => button.textContent === "Wood") ?? null);
    await click(fold.querySelector(".switch"));
    const calls = engines[0]?.calls ?? [];
    expect(calls).toContainEqual(["setView", "hand"]);
    expect(calls).toContainEqual(["setTier", "wood"]);
    expect(calls).toContainEqual(["setBurning", true]);
    expect(document.querySelector(".pack-hint")?.textContent).toContain("Drag to look around");
    // No pack is selected: no compare button.
    expect(document.getElementById("packCompare")).toBeNull();
    localStorage.clear();
  });
});
