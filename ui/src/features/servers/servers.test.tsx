import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ServerEntry, ServerStatus } from "../../service/records/content";
import type { PlayHistory } from "../../service/records/launch";
import type { FrameHost } from "../../state/slice";
import { createStore } from "../../state/store";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { noCommunityPort, standInPorts } from "../../testing/standInPorts";
import { serversFeature } from "./feature";
import { droppedOrder, playedMinutes, playedOn, signalLevel, trailPicture } from "./serversLogic";

useFakeTimersPerTest();

const online = (latencyMs: number, extra: Partial<ServerStatus> = {}): ServerStatus => ({
  online: true,
  latencyMs,
  players: 3,
  max: 1000,
  version: "1.8.9",
  motd: "§6Hello",
  favicon: null,
  ...extra,
});
const entry = (address: string, name = address): ServerEntry => ({ name, address, icon: null });

type Answer = unknown | ((args: Record<string, unknown>) => Promise<unknown>);

async function renderServers(options: { answers?: Record<string, Answer>; history?: PlayHistory | null; idle?: boolean } = {}) {
  let frame: FrameHost | null = null;
  const started: (string | null)[] = [];
  const history = createStore<PlayHistory | null>(options.history ?? null);
  const launch = standInPorts((host) => {
    frame = host;
    return {
      launch: {
        idle: () => options.idle ?? true,
        current: { get: () => null, subscribe: () => () => {} },
        describe: () => {
          throw new Error("not asked");
        },
        start: async (server) => void started.push(server),
        history,
      },
      community: noCommunityPort(),
    };
  });
  const bridge = recordingBridge();
  const answers: Record<string, Answer> = { server_list: [], ...options.answers };
  bridge.answer = (call: RecordedCall) => {
    const answer = answers[call.command];
    if (typeof answer === "function") return (answer as (args: Record<string, unknown>) => Promise<unknown>)(call.kind === "invoke" ? (call.args ?? {}) : {});
    return Promise.resolve(answer ?? null);
  };
  renderFeatures([launch, serversFeature], { bridge });
  await act(() => settle());
  const show = async () => {
    act(() => (frame as unknown as FrameHost).go("servers"));
    await act(() => settle());
  };
  return {
    bridge,
    started,
    show,
    settle: () => act(() => settle()),
    argsOf: (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "invoke" ? call.args : undefined)),
  };
}

const rows = () => [...document.querySelectorAll<HTMLElement>(".server-row")];
const row = (address: string) => document.querySelector<HTMLElement>(`.server-row[data-address="${address}"]`) as HTMLElement;
const byId = (id: string) => document.getElementById(id) as HTMLElement;
const toasts = () => [...document.querySelectorAll(".toast")].map((toast) => toast.textContent);

describe("the servers page's rules", () => {
  it("lights the bars by latency", () => {
    expect([null, 0, 149, 150, 299, 300, 599, 600, 999, 1000, 5000].map(signalLevel)).toEqual([0, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1]);
  });

  it("matches the play history by address, default port and subdomain", () => {
    const played = (address: string) => ({ address, seconds: 60, games: 1, lastPlayed: 0 });
    const history = [played("other.example:25570"), played("lobby.hub.example"), played("Play.Example:25565")];
    expect(playedOn(history, " play.example ")?.address).toBe("Play.Example:25565");
    expect(playedOn(history, "hub.example")?.address).toBe("lobby.hub.example");
    expect(playedOn(history, "eu.other.example:25570")?.address).toBe("other.example:25570");
    expect(playedOn(history, "other.example")).toBeNull();
    expect([30, 29, 90, 3600].map(playedMinutes)).toEqual([1, 1, 2, 60]);
  });

  it("draws the ping trail and moves rows only when the order changes", () => {
    expect(trailPicture([40])).toBeNull();
    expect(trailPicture([40, 80])).toEqual({ points: "0.0,12.0 40.0,2.0", count: 2, average: 60, min: 40, max: 80 });
    expect(trailPicture([50, 50, 50])?.points).toBe("0.0,12.0 20.0,12.0 40.0,12.0");
    const list = ["a", "b", "c"].map((address) => entry(address));
    expect(droppedOrder(list, "b", { address: "a", after: true })).toBeNull();
    expect(droppedOrder(list, "b", { address: "b", after: false })).toBeNull();
    expect(droppedOrder(list, "c", { address: "a", after: false })?.map((e) => e.address)).toEqual(["c", "a", "b"]);
    expect(droppedOrder(list, "a", { address: "c", after: true })?.map((e) => e.address)).toEqual(["b", "c", "a"]);
  });
});

describe("the servers page", () => {
  it("loads on every visit, pings every entry at once and shows what answered", async () => {
    let answerList: (entries: ServerEntry[]) => void = () => {};
    const page = await renderServers({
      answers: {
        server_list: () => new Promise((resolve) => (answerList = resolve)),
        server_ping: ({ address }: Record<string, unknown>) =>
          address === "down.example" ? Promise.reject({ code: "unknown", detail: "x" }) : address === "slow.example" ? new Promise(() => {}) : Promise.resolve(online(120)),
      },
    });
    expect(page.argsOf("server_list")).toEqual([]);
    await page.show();
    expect(document.querySelector(".servers-empty")?.textContent).toBe("Loading…");
    answerList([entry("play.example", "Play"), entry("down.example"), entry("slow.example")]);
    await page.settle();
    expect(page.argsOf("server_ping")).toEqual([{ address: "play.example" }, { address: "down.example" }, { address: "slow.example" }]);
    expect(row("play.example").querySelector(".signal")?.className).toBe("signal s5");
    expect(row("play.example").querySelector(".signal")?.getAttribute("data-tip")).toBe("120 ms");
    expect(row("play.example").querySelectorAll(".lit")).toHaveLength(5);
    expect(row("play.example").querySelector(".server-players")?.textContent).toBe("3 / 1,000 players");
    expect(row("down.example").querySelector(".signal")?.className).toBe("signal off");
    expect(row("down.example").querySelector(".server-motd")?.textContent).toBe("Can’t reach this server");
    expect(row("slow.example").querySelector(".signal")?.className).toBe("signal wait");
    expect(row("slow.example").querySelector(".server-motd")?.textContent).toBe("Pinging…");
    expect(row("slow.example").querySelector(".server-ic.none")).not.toBeNull();
    expect(byId("serversRefresh")).not.toBeNull();
    expect(document.querySelector(".servers-hint")?.textContent).toBe("The same list as Multiplayer in game Drag to reorder. The game’s server list follows");
  });

  it("keeps a trail of the last pings across visits", async () => {
    const latencies = [40, 80, 60];
    const page = await renderServers({
      answers: { server_list: [entry("trail.example")], server_ping: () => Promise.resolve(online(latencies.shift() ?? 0)) },
    });
    await page.show();
    expect(document.querySelector(".ping-trail")).toBeNull();
    fireEvent.click(byId("serversRefresh"));
    await page.settle();
    const trail = document.querySelector(".ping-trail") as SVGElement;
    expect(trail.getAttribute("aria-label")).toBe("Last 2 pings: 60 ms on average, 40 to 80 ms");
    expect(trail.querySelector("polyline")?.getAttribute("points")).toBe("0.0,12.0 40.0,2.0");
    expect(page.argsOf("server_list")).toHaveLength(1);
  });

  it("shows an empty list with the add row, adds trimmed and pings only the new entry", async () => {
    const added = [entry("a.example"), entry("new.example", "new.example")];
    const page = await renderServers({ answers: { server_list: [], server_add: added, server_ping: online(50) } });
    await page.show();
    expect(document.querySelector(".servers-empty")?.textContent).toBe("The list is empty. Add a server below");
    expect(byId("serverAdd").className).toBe("b p off");
    fireEvent.change(byId("serverName"), { target: { value: "   " } });
    fireEvent.change(byId("serverAddress"), { target: { value: "  new.example " } });
    expect(byId("serverAdd").className).toBe("b p");
    fireEvent.keyDown(byId("serverAddress"), { key: "Enter" });
    await page.settle();
    expect(page.argsOf("server_add")).toEqual([{ name: "new.example", address: "new.example" }]);
    expect(page.argsOf("server_ping")).toEqual([{ address: "new.example" }]);
    expect((byId("serverAddress") as HTMLInputElement).value).toBe("");
    expect(rows()).toHaveLength(2);
  });

  it("shows a refused change with its text and keeps the inputs", async () => {
    const page = await renderServers({ answers: { server_add: () => Promise.reject({ code: "server.exists", detail: null }) } });
    await page.show();
    fireEvent.change(byId("serverAddress"), { target: { value: "dup.example" } });
    fireEvent.click(byId("serverAdd"));
    await page.settle();
    expect(toasts()).toContain("This server is already in the list");
    expect((byId("serverAddress") as HTMLInputElement).value).toBe("dup.example");
  });

  it("removes on a second click, and a first click lapses after 3.2 s", async () => {
    const page = await renderServers({ answers: { server_list: [entry("a.example"), entry("b.example")], server_ping: online(10), server_remove: [entry("b.example")] } });
    await page.show();
    const removeButton = () => row("a.example").querySelectorAll("button")[1] as HTMLButtonElement;
    fireEvent.click(removeButton());
    expect(removeButton().className).toBe("icon-b danger");
    expect([removeButton().getAttribute("aria-label"), removeButton().dataset.tip]).toEqual(["Click again to remove", "Click again to remove"]);
    act(() => vi.advanceTimersByTime(3_200));
    expect(removeButton().className).toBe("icon-b");
    fireEvent.click(removeButton());
    expect(page.argsOf("server_remove")).toEqual([]);
    fireEvent.click(removeButton());
    await page.settle();
    expect(page.argsOf("server_remove")).toEqual([{ address: "a.example" }]);
    expect(rows().map((r) => r.dataset.address)).toEqual(["b.example"]);
  });

  it("joins through the launch, going home first, and only while no launch runs", async () => {
    const page = await renderServers({ answers: { server_list: [entry("mc.example", "Mc")], server_ping: online(10) } });
    await page.show();
    fireEvent.click(row("mc.example").querySelector(".join") as HTMLElement);
    await page.settle();
    expect(page.started).toEqual(["mc.example"]);
    expect(toasts()).toContain("Starting and joining Mc");

    const busy = await renderServers({ idle: false, answers: { server_list: [entry("x.example"), entry("y.example")], server_ping: online(10) } });
    await busy.show();
    const join = document.querySelectorAll(".join")[2] as HTMLElement;
    expect(join.className).toBe("b p join off");
    fireEvent.click(join);
    expect(busy.started).toEqual([]);
    expect(document.querySelectorAll(".server-row")[2]?.getAttribute("draggable")).toBe("false");
  });

  it("sends the new order after a drop and reloads the list when it is refused", async () => {
    let refuse = false;
    const page = await renderServers({
      answers: {
        server_list: [entry("a.example"), entry("b.example"), entry("c.example")],
        server_ping: online(10),
        server_reorder: ({ addresses }: Record<string, unknown>) =>
          refuse ? Promise.reject({ code: "server.saveFailed", detail: "disk" }) : Promise.resolve((addresses as string[]).map((a) => entry(a))),
      },
    });
    await page.show();
    const drag = (from: string, to: string, clientY: number) => {
      fireEvent.dragStart(row(from), { dataTransfer: { setData: () => {}, effectAllowed: "" } });
      fireEvent.dragOver(row(to), { clientY });
      fireEvent.drop(row(to));
      fireEvent.dragEnd(row(from));
    };
    drag("c.example", "a.example", 0);  // the upper half of the first row: before it
    await page.settle();
    expect(page.argsOf("server_reorder")).toEqual([{ addresses: ["c.example", "a.example", "b.example"] }]);
    expect(rows().map((r) => r.dataset.address)).toEqual(["c.example", "a.example", "b.example"]);

    refuse = true;
    drag("b.example", "c.example", 0);
    await page.settle();
    expect(toasts()).toContain("Couldn’t save the server list");
    expect(page.argsOf("server_list")).toHaveLength(2);
    expect(rows().map((r) => r.dataset.address)).toEqual(["a.example", "b.example", "c.example"]);
  });

  it("shows the time played in all, this week and on each server", async () => {
    const day = 86_400_000;
    const midnight = new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate()).getTime();
    const history: PlayHistory = {
      totalSeconds: 5_400,
      weekSeconds: 59,
      games: 3,
      lastServer: null,
      servers: [
        { address: "mc.example:25565", seconds: 30, games: 1, lastPlayed: midnight - day / 2 },
        { address: "old.example", seconds: 7_200, games: 1, lastPlayed: midnight - 3 * day },
      ],
    };
    const page = await renderServers({ history, answers: { server_list: [entry("mc.example"), entry("old.example")], server_ping: online(10) } });
    await page.show();
    expect(document.querySelector(".servers-total")?.textContent).toBe("1 h 30 min played in all");
    expect(row("mc.example").querySelector(".server-played")?.textContent).toBe(" · Played 1 min · last yesterday");
    expect(row("old.example").querySelector(".server-played")?.textContent).toBe(" · Played 2 h · last 3 days ago");
  });
});
