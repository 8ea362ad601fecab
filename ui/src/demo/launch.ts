// The game launch: its timeline of events, early preparation, the last session and play history.
import type { Service } from "../service/service";
import type { LaunchEvent, PlayHistory, SessionSummary } from "../service/records/launch";
import { appError, type DemoContext } from "./context";

const FILES = 1_600;
const PACKAGE_BYTES = 157_286_400;

/** The launch record the switch "state" starts with, or null to keep none. */
export function launchAtStart(state: string | null): LaunchEvent | null {
  switch (state) {
    case "check":
      return { type: "check", done: 640, total: FILES, file: "3f2a9c0d81e4b7a6c5d4e3f2a1b0c9d8e7f6a5b4" };
    case "download":
      return { type: "download", percent: 42, file: "lwjgl-2.9.4.jar", done: 7, total: 16, bytes: 11_010_048, size: 26_214_400 };
    case "launch":
      return { type: "starting", offline: false };
    case "offline":
      return { type: "starting", offline: true };
    case "run":
      return { type: "running" };
    default:
      return null;
  }
}

const MINUTE = 60_000;

/** A finished session: a clean one, or one that crashed for lack of memory. */
export function sampleSession(crashed: boolean, endedAt = Date.now() - 5 * MINUTE): SessionSummary {
  return {
    endedAt,
    seconds: 2_460,
    code: crashed ? 1 : 0,
    server: "play.zorvcraft.net",
    servers: [
      { address: "play.zorvcraft.net", seconds: 1_980 },
      { address: "192.168.1.20", seconds: 420 },
    ],
    shots: [],
    crash: crashed
      ? {
          cause: "outOfMemory",
          detail: "java.lang.OutOfMemoryError: Java heap space",
          report: "C:\\Users\\Player\\AppData\\Roaming\\.zorvclient\\game\\crash-reports\\crash-2026-05-01_20.14.07-client.txt",
        }
      : null,
  };
}

export function samplePlayHistory(): PlayHistory {
  return {
    totalSeconds: 312_480,
    weekSeconds: 18_600,
    games: 214,
    servers: [
      { address: "play.zorvcraft.net", seconds: 201_300, games: 120, lastPlayed: Date.now() - 5 * MINUTE },
      { address: "skyblock.example.org", seconds: 68_400, games: 51, lastPlayed: Date.now() - 3 * 86_400_000 },
      { address: "192.168.1.20", seconds: 21_000, games: 18, lastPlayed: Date.now() - 9 * 86_400_000 },
    ],
    lastServer: "play.zorvcraft.net",
  };
}

export function launchDemo(context: DemoContext) {
  const launch = (event: LaunchEvent) => context.handlers()?.launch(event);

  return {
    startLaunch: () =>
      context.reply(0, () => {
        const checks = Array.from({ length: 21 }, (_, i) => [i * 100, () => launch({ type: "check", done: i * 80, total: FILES, file: `objects/${i.toString(16).padStart(2, "0")}/asset` })] as const);
        context.play("launch", [
          ...checks,
          [2_200, () => launch({ type: "starting", offline: context.state.accounts.accounts.find((a) => a.name === context.state.accounts.current)?.type !== "MICROSOFT" })],
          [3_200, () => launch({ type: "running" })],
          [7_000, () => launch({ type: "exited", code: 0 })],
          [7_100, () => context.handlers()?.sessionEnded(sampleSession(false, Date.now()))],
        ]);
        return null;
      }),
    prepareGame: () =>
      context.reply(0, () => {
        launch({ type: "check", done: 0, total: 0, file: "" });
        const steps: (readonly [number, () => void])[] = [];
        for (let k = 0; 400 + k * 480 < 13_000; k++) {
          const download = k < 20;
          const percent = download ? k * 5 : Math.round(((k - 20) * 100) / 6);
          const bytes = download ? Math.round((PACKAGE_BYTES * percent) / 100) : PACKAGE_BYTES;
          steps.push([400 + k * 480, () => launch({ type: "package", stage: download ? "download" : "extract", percent: Math.min(100, percent), bytes, size: PACKAGE_BYTES })]);
        }
        steps.push([13_000, () => launch({ type: "prepared", ready: true })]);
        context.play("launch", steps);
        return null;
      }),
    cancelLaunch: () =>
      context.reply(0, () => {
        if (context.cancel("launch")) launch({ type: "failed", ...appError("launch.cancelled") });
        return null;
      }),
    playHistory: () => context.reply(0, samplePlayHistory),
  } satisfies Partial<Service>;
}
