import { act, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { sampleCapesView } from "../../demo/capes";
import type { CapeItem, CapesView } from "../../service/records/capes";
import { useApp } from "../../state/provider";
import type { Feature } from "../../state/slice";
import { makeTranslator } from "../../texts/translate";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { idleLaunchPort, standInPorts, wardrobeTabPort } from "../../testing/standInPorts";
import { capesFeature } from "./feature";
import { draftItem, type CapeDraft } from "./logic";
import { capeAction, cardCrop, editorChip, editorFacts, quotaMarks, type ActionInput } from "./panel";
import { makeCapesSlice } from "./slice";

const t = makeTranslator("en_us");
const label = (item: CapeItem) => item.name;
const VIEW = sampleCapesView(null);
const find = (view: CapesView, key: string) => view.items.find((item) => item.key === key) as CapeItem;

const draft = (changes: Partial<CapeDraft> = {}): CapeDraft => ({
  src: "data:image/png;base64,AA==",
  animation: null,
  pngBase64: "AA==",
  width: 128,
  height: 64,
  bytes: 2048,
  id: "d1",
  slot: null,
  name: "Snow",
  ...changes,
});

const action = (changes: Partial<ActionInput>) =>
  capeAction({ view: VIEW, shown: null, draft: null, lock: null, loading: false, wearing: false, managing: false, pick: null, ...changes }, t, label);

describe("the footer's action", () => {
  const lapsed = find(VIEW, "animated:3");
  const empty = find(VIEW, "animated:2");
  const custom = find(VIEW, "custom:7b0e");
  const worn = find(VIEW, VIEW.worn);
  const noWearCustom: CapesView = { ...VIEW, management: { ...VIEW.management!, canWearCustom: false, canUpload: false } };

  it.each([
    ["a library draft", { shown: draftItem(draft()), draft: draft() }, { kind: "send", label: "Upload to library", icon: "upload", disabled: false, locked: false }],
    ["a draft without a name", { shown: draftItem(draft({ name: "  " })), draft: draft({ name: "  " }) }, { kind: "send", disabled: true }],
    ["a locked draft", { shown: draftItem(draft()), draft: draft(), lock: "support" as const }, { kind: "send", icon: "lock", locked: true, disabled: false }],
    ["a slot draft while uploading", { shown: draftItem(draft({ slot: "animated:2", name: "" })), draft: draft({ slot: "animated:2", name: "" }), managing: true }, { kind: "send", label: "Uploading…", icon: "spin", disabled: true }],
    ["a slot draft", { shown: draftItem(draft({ slot: "animated:2", name: "" })), draft: draft({ slot: "animated:2", name: "" }) }, { kind: "send", label: "Upload to 2" }],
    ["a lapsed slot", { shown: lapsed }, { kind: "renew" }],
    ["an empty slot that takes uploads", { shown: empty }, { kind: "uploadGif" }],
    ["a custom cape without a supporter plan", { shown: custom, view: noWearCustom }, { kind: "support" }],
    ["another wearable cape", { shown: custom, pick: custom.key }, { kind: "wear", label: "Wear this cape", icon: "check", enabled: true }],
    ["the worn cape", { shown: worn }, { kind: "wear", label: "Wearing", enabled: false }],
    ["another cape while wearing", { shown: custom, wearing: true }, { kind: "wear", label: "Putting it on…", icon: "spin", enabled: false }],
    ["another cape while a change runs", { shown: custom, managing: true }, { kind: "wear", enabled: false }],
    ["an unwearable cape", { shown: { ...custom, wearable: false } }, { kind: "wear", label: "Can’t be worn", icon: null, enabled: false }],
    ["nothing while loading", { view: null, loading: true }, { kind: "wear", label: "Loading…", icon: null, enabled: false }],
    ["another cape of an unreachable service", { shown: custom, view: { ...VIEW, mode: "unavailable" as const } }, { kind: "wear", enabled: false }],
  ])("for %s", (_case, input, expected) => {
    expect(action(input)).toMatchObject(expected);
  });
});

describe("the editor's chip, facts and the card's crop", () => {
  it.each([
    ["draft", draftItem(draft()), { key: "cape.notUploaded", tone: null }],
    ["blocked", { ...find(VIEW, "custom:7b0e"), blocked: true }, { key: "cape.state.blocked", tone: "danger" }],
    ["lapsed", find(VIEW, "animated:3"), { key: "cape.state.lapsed", tone: "warn" }],
    ["worn", find(VIEW, "animated:1"), { key: "cape.wornNow", tone: null }],
    ["other", find(VIEW, "custom:7b0e"), { key: "cape.tryingOn", tone: null }],
    ["none", find(VIEW, "none"), { key: "cape.tryingOn", tone: null }],
    ["an empty slot", find(VIEW, "animated:2"), null],
  ])("chip of %s", (_case, shown, chip) => {
    expect(editorChip(shown, VIEW.worn)).toEqual(chip);
  });

  const facts = (shown: CapeItem, changes: Partial<Parameters<typeof editorFacts>[0]> = {}) =>
    editorFacts({ view: VIEW, shown, draft: null, lock: null, armed: false, language: "en_us", ...changes }, t);

  it("says what each kind of cape is", () => {
    expect(facts(draftItem(draft()), { draft: draft() }).text).toBe("128×64 · 2.0 KB · It won’t be worn until you choose to wear it");
    expect(facts(draftItem(draft()), { draft: draft(), lock: "support" }).text).toContain("Preview only");
    const gif = draft({ slot: "animated:2", name: "", animation: { frames: 12, frameWidth: 128, frameHeight: 64, delays: Array(12).fill(5) } });
    expect(facts(draftItem(gif), { draft: gif }).text).toBe("12 frames, 0.6s loop · Uploading uses 1 of your 2 left this period");
    expect(facts(find(VIEW, "custom:7b0e"), { armed: true })).toEqual({ text: "Deleting removes this cape from your library for good", warn: true });
    expect(facts(find(VIEW, "animated:1"), { armed: true }).text).toBe("You’re wearing this cape. Deleting it takes it off too");
    expect(facts(find(VIEW, "animated:2")).text).toMatch(/^Empty slot\. Upload a GIF to fill it · Ends .+ · 2 uploads left this period$/);
    expect(facts(find(VIEW, "animated:3")).text).toMatch(/^Kept until \d+\/\d+\/\d{4}\. Renewing brings it back\.$/);
    expect(facts(find(VIEW, "custom:7b0e")).text).toMatch(/^Uploaded \d+\/\d+\/\d{4} · 1\.8 KB$/);
    expect(facts({ ...find(VIEW, "custom:7b0e"), addedAt: null, bytes: null }).text).toBe("Uploaded earlier");
    expect(facts(find(VIEW, "official:8c7d6e5f-4a3b-4c2d-9e1f-0a9b8c7d6e5f")).text).toBe("An official Minecraft cape of this account");
    expect(facts(find(VIEW, "follow")).text).toBe("Wears the cape chosen on your Minecraft profile");
  });

  it("lights the used quota marks and marks those over the limit, at most 12", () => {
    expect(quotaMarks(2, 5)).toEqual([
      { lit: true, over: false },
      { lit: true, over: false },
      { lit: false, over: false },
      { lit: false, over: false },
      { lit: false, over: false },
    ]);
    expect(quotaMarks(7, 5).map((mark) => `${+mark.lit}${+mark.over}`)).toEqual(["10", "10", "10", "10", "10", "11", "11"]);
    expect(quotaMarks(30, 40)).toHaveLength(12);
  });

  it.each([
    [64, null, { x: 1, y: 1, width: 10, height: 16, outWidth: 10, outHeight: 16, smooth: false }],
    [1024, null, { x: 16, y: 16, width: 160, height: 256, outWidth: 160, outHeight: 256, smooth: true }],
    [4096, null, { x: 64, y: 64, width: 640, height: 1024, outWidth: 240, outHeight: 384, smooth: true }],
    [128, { frames: 12, frameWidth: 128, frameHeight: 64, delays: [] }, { x: 2, y: 2, width: 20, height: 32 }],
  ])("crops a %i wide picture's front face", (width, animation, crop) => {
    expect(cardCrop(width, animation)).toMatchObject(crop);
  });
});

// Shows which sheet the page holds open.
const sheetProbe: Feature = {
  slots: {
    stage: function SheetProbe() {
      const { sheet } = useApp();
      return <div id="sheetProbe" data-sheet={sheet ?? ""} />;
    },
  },
};

// The capes tab rendered alone, over a bridge that answers like the back end.
function renderWardrobe(view: CapesView, options: { decode?: { width: number; height: number } } = {}) {
  const bridge = recordingBridge();
  let current = view;
  bridge.answer = async (call: RecordedCall) => {
    if (call.kind !== "invoke") return new ArrayBuffer(0);
    switch (call.command) {
      case "capes":
        return current;
      case "cape_image":
        return "data:image/png;base64,AA==";
      case "rename_cape": {
        const { key, name } = call.args as { key: string; name: string };
        current = { ...current, items: current.items.map((item) => (item.key === key ? { ...item, name } : item)) };
        return current;
      }
      case "download_cape":
        return true;
      case "wear_cape":
        current = { ...current, worn: (call.args as { key: string }).key };
        return current;
      default:
        return null;
    }
  };
  const decode = options.decode ?? { width: 128, height: 64 };
  const feature = { ...capesFeature, slice: makeCapesSlice({ prepare: { decode: async () => decode }, celebrate: () => {}, applyAccent: () => {} }) };
  const tab = wardrobeTabPort();
  const result = renderFeatures([standInPorts(() => ({ launch: idleLaunchPort(), skins: tab })), feature, sheetProbe], { bridge });
  return { ...result, bridge, tab };
}

const byId = (id: string) => document.getElementById(id) as HTMLElement;
/** A control's text without its icon font glyphs. */
const text = (element: Element | null | undefined) => (element?.textContent ?? "").replace(/[\uE000-\uF8FF]/g, "").trim();
const sent = (bridge: { calls: RecordedCall[] }, command: string) => bridge.calls.filter((call) => call.command === command).map((call) => (call as { args?: unknown }).args);

async function openWardrobe() {
  await act(() => settle());
  fireEvent.click(byId("wardrobeEntry"));
  await act(() => settle());
}

const pngFile = (name: string, size = 64) => {
  const bytes = new Uint8Array(size);
  bytes.set([137, 80, 78, 71, 13, 10, 26, 10]);
  return new File([bytes], name, { type: "image/png" });
};

async function pickFile(id: string, file: File) {
  const input = byId(id) as HTMLInputElement;
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  fireEvent.change(input);
  await act(() => settle());
}

describe("the capes tab", () => {
  afterEach(() => vi.restoreAllMocks());

  it("shows the sections in order with their counts, and wears a picked cape", async () => {
    const { bridge } = renderWardrobe(VIEW);
    await openWardrobe();
    const panel = document.querySelector('.wardrobe-panel[data-tab="cape"]') as HTMLElement;
    expect(panel.hidden).toBe(false);
    expect(panel.querySelector(".wd-sub")?.textContent).toBe("Alex · Cape library");
    expect([...panel.querySelectorAll(".wd-section h3")].map((title) => title.textContent)).toEqual([
      "My capes",
      "Animated capes",
      "Granted capes",
      "Minecraft capes",
      "Built-in capes",
    ]);
    expect(byId("capeSecCustom").querySelector(".wd-count")?.textContent).toBe("2 / 5");
    expect(byId("capeSecCustom").querySelectorAll(".wd-quota i.lit")).toHaveLength(2);
    expect(byId("capeSecAnimated").querySelector(".wd-count")?.textContent).toBe("2 / 3");
    expect([...byId("capeSecAnimated").querySelectorAll("[data-cape]")].map((card) => card.getAttribute("data-cape"))).toEqual(["animated:1", "animated:2", "animated:3"]);
    expect(text(byId("capeWear"))).toBe("Wearing");
    expect(byId("capeEditor").dataset.shown).toBe("animated:1");

    fireEvent.click(panel.querySelector('[data-cape="custom:7b0e"]') as HTMLElement);
    expect(byId("capeEditor").dataset.shown).toBe("custom:7b0e");
    expect((byId("capeWear") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(byId("capeWear"));
    await act(() => settle());
    expect(sent(bridge, "wear_cape")).toEqual([{ key: "custom:7b0e" }]);
    expect(document.querySelector(".toast")?.textContent).toBe("Now wearing Snow Fox");
    expect(panel.querySelector('[data-cape="custom:7b0e"] .wd-worn')).not.toBeNull();
  });

  it("links an unbound account from its note and shows no management", async () => {
    renderWardrobe(sampleCapesView("unbound"));
    await openWardrobe();
    expect(text(byId("capeBindNote"))).toBe("Link a website account to upload your own capes");
    expect(document.getElementById("capeSecCustom")).toBeNull();
    expect(document.getElementById("capeSecAnimated")).toBeNull();
    fireEvent.click(byId("capeBindNote"));
    expect(byId("sheetProbe").dataset.sheet).toBe("bind");
  });

  it("refuses a PNG into a full library and sends nothing", async () => {
    const { bridge } = renderWardrobe(sampleCapesView("full"));
    await openWardrobe();
    const closed = byId("capeSecCustom").querySelector(".wd-add.closed") as HTMLElement;
    expect(text(closed)).toBe("Library full");
    expect(document.getElementById("capeAdd")).toBeNull();
    await pickFile("capePickPng", pngFile("Fox.png"));
    expect(document.querySelector(".toast")?.textContent).toBe(t("error.cape.limit"));
    expect(document.querySelector('[data-cape="draft"]')).toBeNull();
    expect(sent(bridge, "upload_cape")).toEqual([]);
  });

  it.each([
    ["a picture of the wrong ratio", { width: 64, height: 64 }, "error.cape.png.ratio", "64×64"],
    ["a picture too wide", { width: 8192, height: 4096 }, "error.cape.png.size", "8192×4096"],
  ])("refuses %s before anything is sent", async (_case, decode, key, detail) => {
    const { bridge } = renderWardrobe(VIEW, { decode });
    await openWardrobe();
    await pickFile("capePickPng", pngFile("Fox.png"));
    expect(document.querySelector(".toast")?.textContent).toBe(t(key, detail));
    expect(sent(bridge, "upload_cape")).toEqual([]);
  });

  it("lets a try-on draft be seen but shakes the lock note instead of sending it", async () => {
    const animate = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "animate", { value: animate, configurable: true });
    const { bridge } = renderWardrobe(sampleCapesView("lapsed"));
    await openWardrobe();
    expect(text(byId("capeAdd"))).toBe("Try on a cape");
    await pickFile("capePickPng", pngFile("My.Cape.png"));
    const name = byId("capeName") as HTMLInputElement;
    expect(name.value).toBe("My.Cape");
    expect(document.activeElement).toBe(name);
    expect(byId("capeSend").querySelector('[data-glyph="lock"]')).not.toBeNull();
    expect(byId("capeLockNote").textContent).toContain("Become a supporter");
    fireEvent.click(byId("capeSend"));
    fireEvent.keyDown(name, { key: "Enter" });
    await act(() => settle());
    expect(animate.mock.contexts.filter((element) => (element as HTMLElement).id === "capeLockNote")).toHaveLength(2);
    expect(sent(bridge, "upload_cape")).toEqual([]);

    fireEvent.click(byId("capeDiscard"));
    expect(document.querySelector('[data-cape="draft"]')).toBeNull();
  });

  it("renames a custom cape with its revision, and sends nothing for the same name", async () => {
    const { bridge } = renderWardrobe(VIEW);
    await openWardrobe();
    fireEvent.click(document.querySelector('[data-cape="custom:91cd"]') as HTMLElement);
    fireEvent.click(byId("capeRenameStart"));
    const input = byId("capeRename") as HTMLInputElement;
    expect(input.value).toBe("Night Sky");
    fireEvent.keyDown(input, { key: "Enter" });
    await act(() => settle());
    expect(sent(bridge, "rename_cape")).toEqual([]);
    expect(document.getElementById("capeRename")).toBeNull();

    fireEvent.click(byId("capeRenameStart"));
    fireEvent.change(byId("capeRename"), { target: { value: "  Dusk  " } });
    fireEvent.keyDown(byId("capeRename"), { key: "Enter" });
    await act(() => settle());
    expect(sent(bridge, "rename_cape")).toEqual([{ account: "Alex", key: "custom:91cd", name: "Dusk", revision: 1 }]);
    expect(document.getElementById("capeRename")).toBeNull();
    expect(byId("capeEditor").querySelector(".wd-letters")?.getAttribute("aria-label")).toBe("Dusk");
  });

  it("downloads a custom cape's picture and says so", async () => {
    const { bridge } = renderWardrobe(VIEW);
    await openWardrobe();
    fireEvent.click(document.querySelector('[data-cape="custom:7b0e"]') as HTMLElement);
    fireEvent.click(byId("capeDownload"));
    await act(() => settle());
    expect(sent(bridge, "download_cape")).toEqual([{ account: "Alex", key: "custom:7b0e", dialogTitle: "Save the cape picture" }]);
    expect(document.querySelector(".toast")?.textContent).toBe("Cape picture saved");
  });

  it("shows the skins tab's panel instead when the tab changes, and closes with the back button", async () => {
    const { tab } = renderWardrobe(VIEW);
    await openWardrobe();
    fireEvent.click(document.querySelector('[data-wardrobe-tab="skin"]') as HTMLElement);
    await act(() => settle());
    expect(tab.tab.get()).toBe("skin");
    expect((document.querySelector('.wardrobe-panel[data-tab="cape"]') as HTMLElement).hidden).toBe(true);
    expect(document.getElementById("capeEditor")).toBeNull();
    tab.setTab("cape");
    await act(() => settle());
    fireEvent.click(byId("capeBack"));
    await act(() => settle());
    expect(document.documentElement.dataset.studio).toBe("0");
  });
});
