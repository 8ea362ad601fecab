import { act, fireEvent } from "@testing-library/react";
import { useEffect } from "react";
import { describe, expect, it } from "vitest";
import type { SkinItem, SkinState } from "../../service/records/capes";
import type { Feature } from "../../state/slice";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { standInPorts, wardrobePort } from "../../testing/standInPorts";
import { skinsFeature } from "./feature";
import { useSkins } from "./slice";

const item = (id: string, changes: Partial<SkinItem> = {}): SkinItem => ({ id, name: `Skin ${id}`, slim: false, addedAt: Date.UTC(2025, 0, 9), image: `data:image/png;base64,${id}`, ...changes });
const library = (ids: string[], changes: Partial<SkinState> = {}): SkinState => ({
  items: ids.map((id) => item(id)),
  worn: null,
  own: "data:image/png;base64,own",
  ownSlim: false,
  account: "MICROSOFT",
  full: false,
  ...changes,
});

// Opens the wardrobe on the skins tab once the frame is there.
const opener: Feature = {
  slots: {
    stage: function OpenSkins() {
      const { openWardrobe } = useSkins();
      useEffect(() => openWardrobe(), []);
      return null;
    },
  },
};

async function renderSkins(state: SkinState) {
  const bridge = recordingBridge();
  let current = state;
  bridge.answer = async (call: RecordedCall) => {
    if (call.kind !== "invoke") return null;
    if (call.command === "skin_update") {
      const { id, name, slim } = call.args as { id: string; name: string | null; slim: boolean | null };
      current = { ...current, items: current.items.map((entry) => (entry.id === id ? { ...entry, name: name ?? entry.name, slim: slim ?? entry.slim } : entry)) };
    }
    if (call.command === "skin_wear") current = { ...current, worn: (call.args as { id: string }).id };
    return current;
  };
  renderFeatures([standInPorts(() => ({ wardrobe: wardrobePort() })), skinsFeature, opener], { bridge });
  await act(() => settle());
  return bridge;
}

const byId = (id: string) => document.getElementById(id) as HTMLElement;
const text = (element: Element | null | undefined) => (element?.textContent ?? "").replace(/[\uE000-\uF8FF]/g, "").trim();
const sent = (bridge: { calls: RecordedCall[] }, command: string) => bridge.calls.filter((call) => call.command === command).map((call) => (call as { args?: unknown }).args);

describe("the skins tab", () => {
  it("offers the own skin to keep, counts the kept ones and wears a picked one", async () => {
    const bridge = await renderSkins(library([]));
    const panel = document.querySelector('.wardrobe-panel[data-tab="skin"]') as HTMLElement;
    expect(panel.hidden).toBe(false);
    expect(text(panel.querySelector(".wd-sub"))).toBe("Alex · Microsoft account");
    expect(byId("skinSecOwn").querySelector('[data-skin="own"] .wd-worn')).not.toBeNull();
    expect(text(byId("skinKeepOwn"))).toBe("Keep this skin");
    expect(text(byId("skinSecKept").querySelector(".wd-count"))).toBe("0 / 60");
    expect(text(byId("skinAdd"))).toBe("Add a skin");
    expect((byId("skinWear") as HTMLButtonElement).disabled).toBe(true);
    expect(text(byId("skinWear"))).toBe("Wearing");
    expect(text(byId("skinFacts"))).toBe("Not kept in the wardrobe yet");
    expect(sent(bridge, "skin_library")).toHaveLength(1);
  });

  it("drops the own section once a kept skin is worn, and says which is worn", async () => {
    const bridge = await renderSkins(library(["a1", "b2"]));
    fireEvent.click(document.querySelector('[data-skin="b2"]') as HTMLElement);
    expect(byId("skinEditor").dataset.shown).toBe("b2");
    expect(text(byId("skinWear"))).toBe("Wear this skin");
    fireEvent.click(byId("skinWear"));
    await act(() => settle());
    expect(sent(bridge, "skin_wear")).toEqual([{ id: "b2" }]);
    expect(document.getElementById("skinSecOwn")).toBeNull();
    expect(document.querySelector('[data-skin="b2"] .wd-worn')).not.toBeNull();
    expect(text(byId("skinWear"))).toBe("Wearing");
    expect(text(document.querySelector(".toast"))).toBe("Skin changed. Servers show it from your next join");
  });

  it("shows a closed card when 60 skins are kept", async () => {
    const ids = Array.from({ length: 60 }, (_, i) => `s${i}`);
    await renderSkins(library(ids, { full: true }));
    expect(document.getElementById("skinAdd")).toBeNull();
    expect(text(byId("skinSecKept").querySelector(".wd-add.closed"))).toBe("Wardrobe full");
    expect(text(byId("skinSecKept").querySelector(".wd-count"))).toBe("60 / 60");
  });

  it("renames only to a new name that is not blank, and switches the arm model", async () => {
    const bridge = await renderSkins(library(["a1"]));
    fireEvent.click(document.querySelector('[data-skin="a1"]') as HTMLElement);
    expect(text(byId("skinFacts"))).toMatch(/^Kept on 1\/9\/2025 · Switch the arm model if the arms look wrong$/);
    for (const value of ["Skin a1", "   "]) {
      fireEvent.click(byId("skinRenameStart"));
      fireEvent.change(byId("skinRename"), { target: { value } });
      fireEvent.keyDown(byId("skinRename"), { key: "Enter" });
      await act(() => settle());
    }
    expect(sent(bridge, "skin_update")).toEqual([]);
    fireEvent.click(byId("skinRenameStart"));
    fireEvent.change(byId("skinRename"), { target: { value: " Winter " } });
    fireEvent.keyDown(byId("skinRename"), { key: "Escape" });
    expect(document.getElementById("skinRename")).toBeNull();
    fireEvent.click(byId("skinRenameStart"));
    fireEvent.change(byId("skinRename"), { target: { value: " Winter " } });
    fireEvent.blur(byId("skinRename"));
    await act(() => settle());
    expect(text(byId("skinArms"))).toBe("Classic arms");
    fireEvent.click(byId("skinArms"));
    await act(() => settle());
    expect(sent(bridge, "skin_update")).toEqual([
      { id: "a1", name: "Winter", slim: null },
      { id: "a1", name: null, slim: true },
    ]);
    expect(text(byId("skinArms"))).toBe("Slim arms");
    expect(byId("skinEditor").querySelector(".wd-letters")?.getAttribute("aria-label")).toBe("Winter");
  });
});
