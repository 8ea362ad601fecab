import { act, fireEvent } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MusicEvent, Track } from "../../service/records/media";
import { useApp } from "../../state/provider";
import type { Feature } from "../../state/slice";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { NearObserver } from "../../testing/nearObserver";
import { settle } from "../../testing/settle";
import { figurePorts, idleLaunchPort, standInPorts } from "../../testing/standInPorts";
import { publishTracksAdded } from "../../widgets/drop/tracksAdded";
import { musicFeature } from "./feature";
import {
  INITIAL_DOWNLOAD,
  applyMusicEvent,
  barPercent,
  clockTime,
  downloadPercent,
  infoLine,
  mergeTracks,
  progressText,
  seekTime,
  songHue,
} from "./musicLogic";

function track(name: string, extra: Partial<Track> = {}): Track {
  return { path: `/g/music/${name}.mp3`, name, ext: "mp3", bytes: 2048, addedAt: 1, seconds: 61, favorite: false, ...extra };
}

describe("music rules", () => {
  it.each([
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [-5, "0:00"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [36_061, "10:01:01"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(clockTime(seconds)).toBe(text);
  });

  it("writes the info line with the length when known, the size, and the kind unless mp3", () => {
    expect(infoLine(track("a"))).toBe("1:01 · 2.0 KB");
    expect(infoLine(track("a", { seconds: null, ext: "ogg", bytes: 500 }))).toBe("500 B · OGG");
    expect(infoLine(track("a", { seconds: 0, ext: "wav" }))).toBe("2.0 KB · WAV");
  });

  it("gives each name a hue from its code points", () => {
    expect(songHue("")).toBe(0);
    expect(songHue("a")).toBe(97);
    expect(songHue("ab")).toBe((97 * 31 + 98) % 360);
    // Large names wrap at 2^32 instead of losing precision.
    const long = "歌".repeat(40);
    let h = 0n;
    for (const c of long) h = (h * 31n + BigInt(c.codePointAt(0)!)) % 2n ** 32n;
    expect(songHue(long)).toBe(Number(h % 360n));
  });

  it("puts added songs on top and drops their older rows", () => {
    const [a, b, c] = [track("a"), track("b"), track("c")];
    expect(mergeTracks([a, b, c], [track("c", { bytes: 9 }), track("d")]).map((t) => [t.name, t.bytes])).toEqual([
      ["c", 9],
      ["d", 2048],
      ["a", 2048],
      ["b", 2048],
    ]);
  });

  it("seeks within the song and keeps the bar within 100 %", () => {
    expect(barPercent(30, 60)).toBe(50);
    expect(barPercent(90, 60)).toBe(100);
    expect(barPercent(5, 0)).toBe(0);
    expect(seekTime(150, { left: 100, width: 200 }, 60)).toBe(15);
    expect(seekTime(50, { left: 100, width: 200 }, 60)).toBe(0);
    expect(seekTime(500, { left: 100, width: 200 }, 60)).toBe(60);
    expect(seekTime(150, { left: 100, width: 0 }, 60)).toBeNull();
  });

  it("follows a download through its events", () => {
    const events: MusicEvent[] = [
      { type: "progress", done: 1024, total: null, speed: 2048 },
      { type: "title", title: "Song" },
      { type: "progress", done: 2048, total: 4096, speed: null },
      { type: "converting" },
    ];
    let download = null as ReturnType<typeof applyMusicEvent>;
    const seen = [];
    for (const event of events) {
      download = applyMusicEvent(download, event);
      seen.push([download && downloadPercent(download), download && progressText(download)]);
    }
    expect(seen).toEqual([
      [null, "1.0 KB · 2.0 KB/s"],
      [null, "1.0 KB · 2.0 KB/s"],
      [50, "2.0 KB / 4.0 KB"],
      [50, "2.0 KB / 4.0 KB"],
    ]);
    expect(download).toEqual({ title: "Song", done: 2048, total: 4096, speed: null, converting: true });
    expect(applyMusicEvent(download, { type: "cancelled" })).toBeNull();
    expect(progressText(INITIAL_DOWNLOAD)).toBe("");
    expect(downloadPercent({ ...INITIAL_DOWNLOAD, done: 9, total: 4 })).toBe(100);
  });
});

// Opens the music page once the frame is there.
const goToMusic: Feature = {
  slots: {
    stage: function GoToMusic() {
      const { go } = useApp();
      useEffect(() => go("music"), [go]);
      return null;
    },
  },
};

type Answer = (args: Record<string, unknown> | undefined) => Promise<unknown>;


let idle = true;
let played: string[] = [];

beforeEach(() => {
  idle = true;
  played = [];
  vi.stubGlobal("IntersectionObserver", NearObserver);
  vi.useFakeTimers();
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    played.push(this.getAttribute("src") ?? "");
    this.dispatchEvent(new Event("play"));
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
    this.dispatchEvent(new Event("pause"));
  });
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:${played.length}-${Math.random()}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function renderMusic(list: Track[], answers: Record<string, Answer> = {}) {
  const bridge = recordingBridge();
  let current = list;
  bridge.answer = (call: RecordedCall) => {
    const args = call.kind === "raw" ? undefined : call.args;
    const own = answers[call.command];
    if (own) return own(args);
    if (call.command === "music_list") return Promise.resolve(current);
    if (call.command === "music_cover") return Promise.resolve("data:image/jpeg;base64,AA==");
    if (call.command === "music_audio") return Promise.resolve(new ArrayBuffer(4));
    if (call.command === "music_delete") {
      current = current.filter((each) => each.path !== args?.path);
      return Promise.resolve(null);
    }
    return Promise.resolve(null);
  };
  const launch = idleLaunchPort({ idle: () => idle });
  renderFeatures([standInPorts(() => ({ launch, ...figurePorts() })), musicFeature, goToMusic], { bridge });
  await act(() => settle());
  return bridge;
}

const rows = () => [...document.querySelectorAll<HTMLElement>(".music-row")];
const names = () => rows().map((row) => row.querySelector(".music-name")?.textContent);
const row = (name: string) => rows().find((each) => each.querySelector(".music-name")?.textContent === name)!;
const labelled = (within: ParentNode, label: string) =>
  [...within.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label") === label)!;
const calls = (bridge: ReturnType<typeof recordingBridge>, command: string) =>
  bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "raw" ? null : call.args));
const toasts = () => document.querySelector(".toasts")?.textContent ?? "";
const click = async (element: Element) => {
  fireEvent.click(element);
  await act(() => settle());
};
const emit = async (bridge: ReturnType<typeof recordingBridge>, event: MusicEvent) => {
  bridge.emit("music-event", event);
  await act(() => settle());
};

describe("the music page", () => {
  it("lists the songs with their count, covers and info, or says there are none", async () => {
    const bridge = await renderMusic([track("b", { favorite: true }), track("a", { ext: "ogg", path: "/g/music/a.ogg" })]);
    expect(names()).toEqual(["b", "a"]);
    expect(document.querySelector(".music-count")?.textContent).toBe("2 songs");
    expect(calls(bridge, "music_cover")).toEqual([{ path: "/g/music/b.mp3" }, { path: "/g/music/a.ogg" }]);
    expect(row("b").querySelector("img")?.getAttribute("src")).toBe("data:image/jpeg;base64,AA==");
    expect(row("a").querySelector(".music-info")?.textContent).toBe("1:01 · 2.0 KB · OGG");
    expect(labelled(row("b"), "Remove from favourites").className).toContain("fav");
    expect(row("b").querySelector<HTMLElement>(".music-cover")?.style.getPropertyValue("--hue")).toBe(String(songHue("b")));
  });

  it("shows the empty block for an empty list", async () => {
    await renderMusic([]);
    expect(document.querySelector(".music-empty")?.textContent).toContain("No songs yet");
    expect(rows()).toHaveLength(0);
  });

  it("arms delete for 3.2 s, then a click arms it again; the armed click deletes", async () => {
    const bridge = await renderMusic([track("a"), track("b")]);
    await click(labelled(row("a"), "Delete"));
    expect(labelled(row("a"), "Click again to delete").className).toContain("danger");
    await act(() => vi.advanceTimersByTimeAsync(3199));
    expect(labelled(row("a"), "Click again to delete")).toBeDefined();
    await act(() => vi.advanceTimersByTimeAsync(1));
    await click(labelled(row("a"), "Delete"));
    expect(calls(bridge, "music_delete")).toEqual([]);
    // Another row's button takes the arming over.
    await click(labelled(row("b"), "Delete"));
    expect(labelled(row("a"), "Delete")).toBeDefined();
    await click(labelled(row("a"), "Delete"));
    await click(labelled(row("a"), "Click again to delete"));
    expect(calls(bridge, "music_delete")).toEqual([{ path: "/g/music/a.mp3" }]);
    expect(names()).toEqual(["b"]);
    expect(toasts()).toContain("Moved “a” to the bin");
  });

  it("renames with Enter once, sends nothing for the same name or spaces, and Escape cancels", async () => {
    const renamed = track("New", { path: "/g/music/New.mp3" });
    const bridge = await renderMusic([track("a")], { music_rename: () => Promise.resolve(renamed) });
    const edit = async () => {
      await click(labelled(row("a") ?? rows()[0]!, "Rename"));
      return document.querySelector<HTMLInputElement>(".music-name-field")!;
    };
    let field = await edit();
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(() => settle());
    field = await edit();
    fireEvent.keyDown(field, { key: "Enter" });
    await act(() => settle());
    field = await edit();
    fireEvent.change(field, { target: { value: "Other" } });
    fireEvent.keyDown(field, { key: "Escape" });
    await act(() => settle());
    expect(calls(bridge, "music_rename")).toEqual([]);
    field = await edit();
    field.value = "  New ";
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await act(() => settle());
    expect(calls(bridge, "music_rename")).toEqual([{ path: "/g/music/a.mp3", name: "New" }]);
    expect(names()).toEqual(["New"]);
  });

  it("marks a favourite at once and reloads the list when that fails", async () => {
    const bridge = await renderMusic([track("a")], {
      music_favorite: () => Promise.reject({ code: "music.saveFailed", detail: "disk full" }),
    });
    fireEvent.click(labelled(row("a"), "Favourite"));
    expect(labelled(row("a"), "Remove from favourites")).toBeDefined();
    await act(() => settle());
    expect(calls(bridge, "music_favorite")).toEqual([{ name: "a", on: true }]);
    expect(toasts()).toContain("Couldn’t save it: disk full");
    expect(calls(bridge, "music_list")).toHaveLength(2);
    expect(labelled(row("a"), "Favourite")).toBeDefined();
  });

  it("plays only the song clicked last, pauses the current one, and stops when the game starts", async () => {
    let release: ((bytes: ArrayBuffer) => void) | null = null;
    const bridge = await renderMusic([track("a"), track("b")], {
      music_audio: (args) =>
        args?.path === "/g/music/a.mp3"
          ? new Promise<ArrayBuffer>((resolve) => (release = resolve))
          : Promise.resolve(new ArrayBuffer(4)),
    });
    await click(labelled(row("a"), "Play"));
    await click(labelled(row("b"), "Play"));
    expect(row("b").className).toContain("current");
    release!(new ArrayBuffer(4));
    await act(() => settle());
    expect(row("a").className).not.toContain("current");
    expect(played).toHaveLength(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(1);  // a's late answer is let go
    expect(labelled(row("b"), "Pause")).toBeDefined();
    expect(row("b").querySelector(".music-time small")?.textContent).toBe("0:00 / 1:01");
    await click(labelled(row("b"), "Pause"));
    expect(labelled(row("b"), "Play")).toBeDefined();
    expect(calls(bridge, "music_audio")).toHaveLength(2);

    await click(labelled(row("b"), "Play"));
    idle = false;
    // The launch port's record changes; the page reads it again.
    await emit(bridge, { type: "title", title: "x" });
    await emit(bridge, { type: "cancelled" });
    expect(document.querySelector(".current")).toBeNull();
    expect(document.querySelector(".music-hint")?.textContent).toContain("The game is running");
    for (const button of row("a").querySelectorAll<HTMLButtonElement>("button.icon-btn")) {
      expect(button.disabled).toBe(true);
      expect(button.getAttribute("aria-label")).toBe("Close the game first");
    }
  });

  it("shows a download from its start to its end and merges the song it brings", async () => {
    const fetched = track("Fetched", { path: "/g/music/Fetched.mp3" });
    const bridge = await renderMusic([track("a")]);
    const link = document.getElementById("musicLink") as HTMLInputElement;
    expect((document.getElementById("musicDownload") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(link, { target: { value: "  https://127.0.0.1/x  " } });
    fireEvent.keyDown(link, { key: "Enter" });
    await act(() => settle());
    expect(calls(bridge, "music_download")).toEqual([{ url: "https://127.0.0.1/x" }]);
    const block = () => document.getElementById("musicFetching");
    expect(block()?.textContent).toContain("Reading the link…");

    // No total ever: the bar waits, the text has the bytes and the speed.
    await emit(bridge, { type: "progress", done: 2048, total: null, speed: 1024 });
    expect(block()?.querySelector(".music-progress")?.className).toContain("waiting");
    expect(block()?.querySelector(".music-fetch-text")?.textContent).toBe("2.0 KB · 1.0 KB/s");
    await emit(bridge, { type: "title", title: "Fetched" });
    await emit(bridge, { type: "progress", done: 1024, total: 4096, speed: null });
    expect(block()?.querySelector<HTMLElement>(".music-progress i")?.style.width).toBe("25%");
    expect(block()?.querySelector(".music-progress")?.className).not.toContain("waiting");
    await emit(bridge, { type: "converting" });
    expect(block()?.textContent).toContain("Converting to mp3…");

    await emit(bridge, { type: "finished", track: fetched, existed: false });
    expect(block()).toBeNull();
    expect(names()).toEqual(["Fetched", "a"]);
    expect(row("Fetched").className).toContain("flash");
    expect(toasts()).toContain("Downloaded “Fetched”");
    await act(() => vi.advanceTimersByTimeAsync(1800));
    expect(row("Fetched").className).not.toContain("flash");

    // A closing event without a track reads the list again; failures and cancels say so.
    const lists = calls(bridge, "music_list").length;
    await emit(bridge, { type: "finished", track: null, existed: false });
    expect(calls(bridge, "music_list")).toHaveLength(lists + 1);
    await emit(bridge, { type: "failed", code: "music.unsupported", detail: "Unsupported URL: x" });
    expect(toasts()).toContain("That link isn’t supported");
    await emit(bridge, { type: "progress", done: 1, total: null, speed: null });
    expect(block()).not.toBeNull();
    await click(block()!.querySelector("button")!);
    expect(calls(bridge, "music_cancel")).toHaveLength(1);
    await emit(bridge, { type: "cancelled" });
    expect(block()).toBeNull();
    expect(toasts()).toContain("Download cancelled");
  });

  it("clears the download when the start is refused", async () => {
    await renderMusic([], { music_download: () => Promise.reject({ code: "music.noSystemTools", detail: null }) });
    const link = document.getElementById("musicLink") as HTMLInputElement;
    fireEvent.change(link, { target: { value: "https://x" } });
    await click(document.getElementById("musicDownload")!);
    expect(document.getElementById("musicFetching")).toBeNull();
    expect((document.getElementById("musicLink") as HTMLInputElement).value).toBe("https://x");
    expect(toasts()).toContain("Install yt-dlp and ffmpeg first");
  });

  it("adds picked and dropped songs on top and counts what was left out", async () => {
    const picked = [track("p1"), track("p2")];
    await renderMusic([track("a")], {
      music_pick: () => Promise.resolve({ tracks: picked, skipped: 2 }),
    });
    await click(document.getElementById("musicAdd")!);
    expect(names()).toEqual(["p1", "p2", "a"]);
    expect(toasts()).toContain("Added 2 songs");
    expect(document.querySelector(".toast.error")?.textContent).toBe("2 files weren’t mp3, wav or ogg, and were left out");
    await act(async () => {
      publishTracksAdded([track("a", { bytes: 1 })]);
      await settle();
    });
    expect(names()).toEqual(["a", "p1", "p2"]);
    expect(row("a").className).toContain("flash");
  });
});
