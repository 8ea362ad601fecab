import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { sampleCapesView } from "../../demo/capes";
import { recordingBridge } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { standInPorts, wardrobeTabPort } from "../../testing/standInPorts";
import { capesFeature } from "./feature";

const VIEW = sampleCapesView(null);

async function renderEntry(worn: string) {
  const bridge = recordingBridge();
  bridge.answer = (call) => Promise.resolve(call.command === "capes" ? { ...VIEW, worn } : call.kind === "bytes" ? new ArrayBuffer(0) : null);
  const launch = standInPorts(() => ({ launch: { idle: () => true, current: { get: () => null, subscribe: () => () => {} }, describe: () => { throw new Error("not asked"); }, start: async () => {}, history: { get: () => null, subscribe: () => () => {} } } }));
  renderFeatures([launch, standInPorts(() => ({ skins: wardrobeTabPort() })), capesFeature], { bridge });
  await act(() => settle());
}

const entry = () => document.getElementById("wardrobeEntry") as HTMLElement;

describe("the wardrobe's entry on the home page", () => {
  it("names the worn cape and opens the wardrobe", async () => {
    const cape = VIEW.items.find((item) => item.group === "custom");
    expect(cape).toBeDefined();
    await renderEntry(cape?.key ?? "");
    expect(entry().querySelector(".hint")?.textContent).toBe(cape?.name);
    fireEvent.click(entry());
    expect(document.documentElement.dataset.studio).toBe("1");
  });

  it.each([
    ["none", "No cape"],
    ["follow", "Follow Minecraft"],
  ])("names the worn %s by its text", async (worn, text) => {
    await renderEntry(worn);
    expect(entry().querySelector(".hint")?.textContent).toBe(text);
  });
});
