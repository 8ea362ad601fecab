import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { PackEntry } from "../../service/records/content";
import { useApp } from "../../state/provider";
import type { Feature } from "../../state/slice";
import { recordingBridge, scriptedAnswers } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { idleLaunchPort, noCommunityPort, standInPorts } from "../../testing/standInPorts";
import { settle } from "../../testing/settle";
import { samplePack as pack } from "../../testing/samples";
import { packsFeature } from "./feature";
import { hexRgb, luminance } from "../../themes/colour";
import { DARK_GROUND, PACK_PALETTE, inUse, lookKey, packDisplayName, readableOnDark, stripSectionCodes, textRuns } from "./packLogic";


describe("pack rules", () => {
  it("names packs, strips codes and keys looks", () => {
    expect(packDisplayName(pack("Faithful.ZIP"))).toBe("Faithful");
    expect(packDisplayName(pack("dir.zip", { folder: true }))).toBe("dir.zip");
    expect(stripSectionCodes("§6Gold §lbold§")).toBe("Gold bold");
    expect(lookKey(pack("a.zip", { bytes: 7 }))).toBe("a.zip|7");
    expect(lookKey(null)).toBe("");
  });

  it("tells when the selection is what the game uses", () => {
    const rows: [PackEntry[], string | null, boolean][] = [
      [[], null, true],
      [[pack("a", { enabled: 0 })], "a", true],
      [[pack("a", { enabled: 0 })], null, false],
      [[pack("a", { enabled: 0 }), pack("b", { enabled: 1 })], "a", false],
      [[pack("a"), pack("b", { enabled: 0 })], "a", false],
    ];
    for (const [list, selected, expected] of rows) expect(inUse(list, selected)).toBe(expected);
  });

  it("splits section-sign text into runs", () => {
    expect(textRuns("§lBold §rplain §kx§c§oRed§")).toEqual([
      { text: "Bold ", color: null, bold: true, italic: false },
      { text: "plain ", color: null, bold: false, italic: false },
      { text: "x", color: null, bold: false, italic: false },
      { text: "Red§", color: "#ff5555", bold: false, italic: true },
    ]);
    expect(textRuns("§Aa")).toEqual([{ text: "a", color: "#55ff55", bold: false, italic: false }]);
  });

  it("lightens only the code colours that a dark ground would swallow, keeping their hue", () => {
    const channels = (hex: string) => [1, 3, 5].map((at) => Number.parseInt(hex.slice(at, at + 2), 16));
    const kept = PACK_PALETTE.filter((hex) => readableOnDark(hex) === hex);
    // Gold, grey, the light colours and white read as they are; the dark ones and the pure blues and reds do not.
    expect(kept).toEqual(["#ffaa00", "#aaaaaa", "#55ff55", "#55ffff", "#ffff55", "#ffffff"]);
    for (const hex of PACK_PALETTE) {
      const shown = readableOnDark(hex);
      expect((luminance(hexRgb(shown)) + 0.05) / (DARK_GROUND + 0.05), `${hex} shown as ${shown}`).toBeGreaterThanOrEqual(4.5);
      // Mixed towards white: every channel keeps the same share of its distance to white.
      const shares = channels(hex).map((value, i) => (value === 255 ? null : (255 - (channels(shown)[i] as number)) / (255 - value))).filter((share) => share !== null);
      expect(Math.max(...shares) - Math.min(...shares), `${hex} shown as ${shown}`).toBeLessThan(0.02);
    }
    expect(readableOnDark("#5555ff")).toBe("#9696ff");
  });
});

function GoToPacks() {
  const { go } = useApp();
  return <button id="goPacks" type="button" onClick={() => go("packs")} />;
}
const NAV: Feature = { slots: { stage: GoToPacks } };

async function packsPage(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const bridge = recordingBridge();
  bridge.answer = scriptedAnswers(answers);
  renderFeatures([standInPorts(() => ({ launch: idleLaunchPort(), community: noCommunityPort() })), NAV, packsFeature], { bridge });
  await act(() => settle());
  fireEvent.click(document.getElementById("goPacks") as HTMLElement);
  await act(() => settle());
  return bridge;
}

const view = () => document.querySelector(".view[data-v='packs']") as HTMLElement;
const rows = () => [...view().querySelectorAll<HTMLElement>(".pack-row")];
const useButton = () => document.getElementById("packUse") as HTMLButtonElement;
// The button's words, without the glyph's private-use character.
const useText = () => (useButton().textContent ?? "").replace(/[\uE000-\uF8FF]/gu, "");

describe("the resource packs page", () => {
  it("shows the Default row alone and an in-use button when there are no packs", async () => {
    await packsPage({ pack_list: () => [] });
    expect(rows().map((row) => row.dataset.pack)).toEqual([""]);
    expect(view().querySelector(".pack-empty")?.textContent).toContain("No resource packs in the game folder yet");
    expect(useText()).toBe("In use");
    expect(useButton().disabled).toBe(true);
  });

  it("lists packs with tags, uses the selected one and names it in a toast", async () => {
    let list = [
      pack("b.zip", { enabled: 0, description: "§6Gold" }),
      pack("new.zip", { format: 3 }),
      pack("Cool.zip", { description: "§lCool pack" }),
      pack("dir", { folder: true }),
    ];
    const used: unknown[] = [];
    await packsPage({
      pack_list: () => list,
      pack_use: (args) => {
        used.push(args.pack);
        list = list.map((entry) => ({ ...entry, enabled: entry.id === args.pack ? 0 : null }));
        return list;
      },
    });
    expect(rows().map((row) => row.dataset.pack)).toEqual(["", "b.zip", "new.zip", "Cool.zip", "dir"]);
    expect(rows()[1]?.querySelector(".badge")?.textContent).toBe("In use");
    expect(rows()[2]?.querySelector(".pack-tag.warn")?.textContent).toBe("Newer format");
    expect(rows()[4]?.querySelector(".pack-tag")?.textContent).toBe("Folder");
    expect(rows()[1]?.querySelector(".pack-text small span")?.getAttribute("style")).toContain("color");

    fireEvent.click(rows()[1] as HTMLElement);
    expect(useText()).toBe("In use");
    fireEvent.click(rows()[2] as HTMLElement);
    expect(view().querySelector(".pack-note")?.textContent).toContain("made for a newer version");
    fireEvent.click(rows()[3] as HTMLElement);
    expect(useText()).toBe("Use this pack");
    fireEvent.click(useButton());
    await act(() => settle());
    expect(used).toEqual(["Cool.zip"]);
    expect(document.querySelector(".toast")?.textContent).toBe("The game will use “Cool” from its next start");
    expect(useText()).toBe("In use");

    fireEvent.click(rows()[0] as HTMLElement);
    expect(useText()).toBe("Use no pack");
  });

  it("selects a dropped pack once it is listed, and falls back to Default when a pack leaves", async () => {
    let list = [pack("a.zip")];
    await packsPage({ pack_list: () => list });
    fireEvent.click(rows()[1] as HTMLElement);
    list = [pack("a.zip"), pack("dropped.zip")];
    window.dispatchEvent(new CustomEvent("zorv:pack-installed", { detail: "dropped.zip" }));
    await act(() => settle());
    expect(view().querySelector(".pack-row.on")?.getAttribute("data-pack")).toBe("dropped.zip");
    list = [pack("a.zip")];
    window.dispatchEvent(new CustomEvent("zorv:pack-installed", { detail: "shader.zip" }));
    await act(() => settle());
    expect(view().querySelector(".pack-row.on")?.getAttribute("data-pack")).toBe("");
  });

  it("reports a failed use and a failed folder opening", async () => {
    await packsPage({
      pack_list: () => [pack("a.zip")],
      pack_use: () => {
        throw { code: "packs.gone", detail: null };
      },
      open_packs_folder: () => {
        throw { code: "packs.folderFailed", detail: "no opener" };
      },
    });
    fireEvent.click(rows()[1] as HTMLElement);
    fireEvent.click(useButton());
    await act(() => settle());
    fireEvent.click(document.getElementById("packsFolder") as HTMLElement);
    await act(() => settle());
    expect([...document.querySelectorAll(".toast.error")].map((toast) => toast.textContent)).toEqual([
      "That pack is no longer in the folder",
      "Couldn’t open the resource packs folder: no opener",
    ]);
    expect(useButton().disabled).toBe(false);
  });
});
