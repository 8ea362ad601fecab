import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createService } from "../../service/service";
import type { InstalledPack } from "../../service/records/content";
import type { Track } from "../../service/records/media";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { errorText } from "../../texts/errors";
import { makeTranslator } from "../../texts/translate";
import { DropZone } from "./DropZone";
import { createBusyNames } from "./busy";
import { dragKind } from "./dragKind";
import { busyTitle, dragKindOver, pictureTarget, planDrop } from "./logic";
import { routeDrop, type DropActions, type StudioTab } from "./router";

const t = makeTranslator("en_us");

function file(name: string, type = "", size?: number): File {
  const made = new File([new Uint8Array([1, 2, 3])], name, { type });
  if (size !== undefined) Object.defineProperty(made, "size", { value: size });
  return made;
}

describe("drop classification", () => {
  it.each([
    ["three songs in any case", [["a.mp3"], ["B.WAV"], ["c.Ogg"]], "songs"],
    ["a PNG by name", [["skin.png"]], "picture"],
    ["a picture by type alone", [["upload", "image/gif"]], "picture"],
    ["a JPEG, which is no picture here", [["photo.jpg", "image/jpeg"]], "unknown"],
    ["a ZIP by name", [["Pack.ZIP"]], "zip"],
    ["a ZIP by type", [["pack", "application/x-zip-compressed"]], "zip"],
    ["a song first, with a picture", [["a.mp3"], ["b.png"]], "unknown"],
    ["a text file", [["notes.txt", "text/plain"]], "unknown"],
  ])("%s", (_case, files, kind) => {
    expect(planDrop(files.map(([name = "", type = ""]) => file(name, type))).kind).toBe(kind);
  });

  it("plans nothing for no files and notes when there were several", () => {
    expect(planDrop([])).toEqual({ kind: "nothing" });
    expect(planDrop([file("a.zip"), file("b.zip")])).toMatchObject({ kind: "zip", several: true });
  });

  it.each([
    [64, 64, "skin"],
    [64, 32, "cape"],
    [128, 64, "cape"],
    [4096, 2048, "cape"],
    [22, 17, "cape"],
    [44, 22, null],
    [100, 100, null],
    [64, 33, null],
  ])("a %d × %d picture goes to %j", (width, height, target) => {
    expect(pictureTarget(width, height)).toBe(target);
  });

  it.each([
    [[{ kind: "file", type: "image/png" }], true, "studio"],
    [[{ kind: "file", type: "image/png" }], false, "window"],
    [[{ kind: "file", type: "application/zip" }], true, "window"],
    [[{ kind: "string", type: "image/png" }], true, "window"],
  ])("dragging %j with the wardrobe open %s is %s", (items, open, kind) => {
    expect(dragKindOver(items, open)).toBe(kind);
  });

  it("titles the busy overlay without the file's extension", () => {
    expect(busyTitle("Faithful 32x.zip")).toBe("Faithful 32x");
    expect(busyTitle("song.MP3")).toBe("song");
    expect(busyTitle("skin.png")).toBe("skin.png");
  });
});

type Answer = (call: RecordedCall) => Promise<unknown>;

function setup(options: { studio?: { open: boolean; tab: StudioTab }; answer?: Answer; sizes?: Record<string, [number, number]> } = {}) {
  const bridge = recordingBridge();
  if (options.answer) bridge.answer = options.answer;
  const studio = options.studio ?? { open: false, tab: "skin" as StudioTab };
  const toasts: [string, string][] = [];
  const events = new EventTarget();
  const installed = vi.fn();
  events.addEventListener("zorv:pack-installed", (event) => installed((event as CustomEvent).detail));
  const actions = {
    t,
    service: createService(bridge, { language: () => "en_us" }),
    toast: (text: string, kind = "info") => toasts.push([kind, text]),
    showError: (error: unknown) => toasts.push(["error", errorText(t, error)]),
    studio: () => studio,
    openStudio: vi.fn((tab: StudioTab) => Object.assign(studio, { open: true, tab })),
    addSkin: vi.fn(),
    draftCape: vi.fn(),
    go: vi.fn(),
    tracksAdded: vi.fn(),
    pictureSize: vi.fn(async (picture: File) => {
      const size = options.sizes?.[picture.name];
      if (!size) throw new Error("not a picture");
      return { width: size[0], height: size[1] };
    }),
    busy: createBusyNames(),
    events,
  } satisfies DropActions;
  const rawCalls = () => bridge.calls.filter((call) => call.kind === "raw");
  return { bridge, actions, toasts, installed, studio, rawCalls };
}

const track = (name: string): Track => ({ path: `/music/${name}`, name, ext: "mp3", bytes: 3, addedAt: 0, seconds: null, favorite: false });
const rawName = (call: RecordedCall) => (call.kind === "raw" ? decodeURIComponent(call.headers?.["x-name"] ?? "") : "");

describe("the drop router", () => {
  it("adds dropped songs in order, then opens the music page", async () => {
    const { actions, toasts, rawCalls } = setup({ answer: async (call) => track(rawName(call).replace(".mp3", "")) });
    await routeDrop([file("one.mp3"), file("two.mp3"), file("three.mp3")], actions);
    expect(rawCalls().map(rawName)).toEqual(["one.mp3", "two.mp3", "three.mp3"]);
    expect(toasts).toEqual([["info", "Added 3 songs"]]);
    expect(actions.tracksAdded).toHaveBeenCalledWith([track("one"), track("two"), track("three")]);
    expect(actions.go).toHaveBeenCalledWith("music");
    expect(actions.busy.shown.get()).toBeNull();
  });

  it("goes on after a song that fails and names a single added song", async () => {
    const { actions, toasts } = setup({
      answer: async (call) => {
        if (rawName(call) === "bad.mp3") throw { code: "music.notAudio", detail: null };
        return track("good");
      },
    });
    await routeDrop([file("bad.mp3"), file("good.mp3")], actions);
    expect(toasts).toEqual([
      ["error", errorText(t, { code: "music.notAudio", detail: null })],
      ["info", "Added “good”"],
    ]);
  });

  it("opens nothing when no song could be added", async () => {
    const { actions } = setup({ answer: () => Promise.reject({ code: "music.notAudio", detail: null }) });
    await routeDrop([file("bad.mp3")], actions);
    expect(actions.go).not.toHaveBeenCalled();
    expect(actions.tracksAdded).not.toHaveBeenCalled();
  });

  it("refuses files over the size limits on the page, before any byte is sent", async () => {
    const { actions, toasts, rawCalls } = setup();
    await routeDrop([file("huge.mp3", "", 314_572_801)], actions);
    await routeDrop([file("huge.zip", "", 2 ** 33)], actions);
    await routeDrop([file("huge.png", "image/png", 2_097_153)], actions);
    expect(rawCalls()).toEqual([]);
    expect(actions.pictureSize).not.toHaveBeenCalled();
    expect(toasts.map(([kind]) => kind)).toEqual(["error", "error", "error"]);
    expect(toasts.map(([, text]) => text)).toEqual([
      t("error.music.tooLarge", ""),
      t("error.pack.tooLarge", ""),
      t("error.cape.png.tooLarge", ""),
    ]);
  });

  it("streams the dropped file itself to the back end, unread", async () => {
    const pack = file("Faithful.zip");
    const read = vi.spyOn(pack, "arrayBuffer");
    const { actions, rawCalls } = setup({ answer: async () => ({ kind: "resourcePack", name: "Faithful.zip" }) });
    await routeDrop([pack], actions);
    expect(rawCalls()[0]).toMatchObject({ command: "install_pack", body: pack });
    expect(read).not.toHaveBeenCalled();
  });

  it.each([
    ["a shader pack", { kind: "shaderPack", name: "Shader.zip" }, "Shader pack “Shader” added", null],
    ["a resource pack", { kind: "resourcePack", name: "Faithful.zip" }, "Resource pack “Faithful” added", "Faithful.zip"],
  ] as [string, InstalledPack, string, string | null][])("announces %s", async (_case, reply, text, event) => {
    const { actions, toasts, installed } = setup({ answer: async () => reply });
    await routeDrop([file(reply.name)], actions);
    expect(toasts[0]?.[1]).toContain(text);
    if (event) expect(installed).toHaveBeenCalledWith(event);
    else expect(installed).not.toHaveBeenCalled();
  });

  it("shows a failed install and clears the busy name", async () => {
    const { actions, toasts } = setup({ answer: () => Promise.reject({ code: "pack.invalid", detail: null }) });
    await routeDrop([file("broken.zip")], actions);
    expect(toasts).toEqual([["error", errorText(t, { code: "pack.invalid", detail: null })]]);
    expect(actions.busy.shown.get()).toBeNull();
  });

  it.each([
    ["a 64 × 32 PNG", "cape.png", [64, 32], "cape"],
    ["a 64 × 64 PNG", "skin.png", [64, 64], "skin"],
    ["a 22 × 17 PNG", "old.png", [22, 17], "cape"],
  ] as const)("sends %s with the wardrobe closed to its tab", async (_case, name, size, tab) => {
    const { actions, toasts } = setup({ sizes: { [name]: [...size] } });
    await routeDrop([file(name, "image/png")], actions);
    expect(actions.openStudio).toHaveBeenCalledWith(tab);
    expect(tab === "skin" ? actions.addSkin : actions.draftCape).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([]);
  });

  it.each([
    ["a 100 × 100 PNG", "big.png", { "big.png": [100, 100] as [number, number] }],
    ["a PNG that will not decode", "broken.png", {}],
  ])("refuses %s as unknown", async (_case, name, sizes) => {
    const { actions, toasts } = setup({ sizes });
    await routeDrop([file(name, "image/png")], actions);
    expect(toasts).toEqual([["error", t("drop.unknown")]]);
    expect(actions.openStudio).not.toHaveBeenCalled();
  });

  it("makes a GIF the cape draft without decoding it", async () => {
    const { actions } = setup();
    await routeDrop([file("anim.gif", "image/gif")], actions);
    expect(actions.openStudio).toHaveBeenCalledWith("cape");
    expect(actions.draftCape).toHaveBeenCalledTimes(1);
    expect(actions.pictureSize).not.toHaveBeenCalled();
  });

  it.each([
    ["skin", "addSkin"],
    ["cape", "draftCape"],
  ] as const)("with the wardrobe open on the %s tab, hands the picture to it", async (tab, method) => {
    const { actions } = setup({ studio: { open: true, tab } });
    await routeDrop([file("any.png", "image/png")], actions);
    expect(actions[method]).toHaveBeenCalledTimes(1);
    expect(actions.openStudio).not.toHaveBeenCalled();
    expect(actions.pictureSize).not.toHaveBeenCalled();
  });

  it("takes only the first of several mixed files, and says so", async () => {
    const { actions, toasts, rawCalls } = setup({ sizes: { "skin.png": [64, 64] } });
    await routeDrop([file("skin.png", "image/png"), file("song.mp3")], actions);
    expect(toasts).toEqual([["error", t("drop.oneAtATime")]]);
    expect(actions.addSkin).toHaveBeenCalledTimes(1);
    expect(rawCalls()).toEqual([]);
  });

  it("keeps showing a drop that is still running when an earlier one ends", async () => {
    const pending = new Map<string, (value: unknown) => void>();
    const { actions } = setup({ answer: (call) => new Promise((done) => pending.set(rawName(call), done)) });
    const first = routeDrop([file("first.zip")], actions);
    const second = routeDrop([file("second.zip")], actions);
    await vi.waitFor(() => expect(pending.size).toBe(2));
    expect(actions.busy.shown.get()).toBe("second.zip");
    pending.get("second.zip")?.({ kind: "resourcePack", name: "second.zip" });
    await second;
    expect(actions.busy.shown.get()).toBe("first.zip");
    pending.get("first.zip")?.({ kind: "resourcePack", name: "first.zip" });
    await first;
    expect(actions.busy.shown.get()).toBeNull();
  });
});

describe("DropZone", () => {
  function dragEvent(type: string, files: File[], relatedTarget: EventTarget | null = document.body): Event {
    const event = new Event(type, { bubbles: true, cancelable: true });
    const items = files.map((f) => ({ kind: "file", type: f.type }));
    Object.assign(event, { relatedTarget, dataTransfer: { types: ["Files"], items, files, dropEffect: "none" } });
    return event;
  }

  it("shows its overlay while files are dragged over the window and routes the drop", async () => {
    const { actions, rawCalls } = setup({ answer: async () => ({ kind: "shaderPack", name: "Shader.zip" }) });
    const { container } = render(<DropZone actions={actions} />);
    const overlay = container.querySelector(".drop-zone") as HTMLElement;
    expect(overlay.getAttribute("aria-hidden")).toBe("true");

    const over = dragEvent("dragover", [file("Shader.zip", "application/zip")]);
    act(() => void window.dispatchEvent(over));
    expect(over.defaultPrevented).toBe(true);
    expect(overlay.className).toBe("drop-zone on");
    expect(screen.getByRole("status").textContent).toContain("Drop to add");

    act(() => void window.dispatchEvent(dragEvent("dragleave", [], null)));
    expect(dragKind.get()).toBe("none");

    const drop = dragEvent("drop", [file("Shader.zip", "application/zip")]);
    await act(async () => void window.dispatchEvent(drop));
    expect(drop.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(rawCalls()).toHaveLength(1));
  });

  it("ignores drags that carry no files", () => {
    const { actions } = setup();
    render(<DropZone actions={actions} />);
    const over = new Event("dragover", { cancelable: true });
    Object.assign(over, { dataTransfer: { types: ["text/plain"], items: [], files: [] } });
    window.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(false);
    expect(dragKind.get()).toBe("none");
  });
});
