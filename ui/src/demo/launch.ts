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

/** The demo machine's recommendation; more memory than this cannot be reserved and the game stops at once. */
export const RECOMMENDED_GB = 4;

const out = (text: string) => ({ cls: "l-info", text: `OUT [Client thread/INFO]: ${text}` });

/** What the game prints while it loads and runs, as the launcher's log shows it. */
function gameOutput(name: string): { cls: string; text: string }[] {
  return [
    out(`Setting user: ${name}`),
    out("LWJGL Version: 2.9.4"),
    out("Reloading ResourceManager: Default, ZorvClient"),
    out("Created: 1024x512 textures-atlas"),
    out("Starting up SoundSystem..."),
    { cls: "l-err", text: "ERR [Sound Library Loader/WARN]: Sound device busy, retrying" },
    out("Sound engine started"),
    out("Loaded 412 cosmetics"),
  ];
}

/** The summary of a game that could not reserve the memory it was given. */
function memoryCrash(memoryGb: number, server: string | null): SessionSummary {
  return {
    endedAt: Date.now(),
    seconds: 1,
    code: 1,
    server,
    servers: [],
    shots: [],
    crash: { cause: "memoryTooHigh", detail: `Could not reserve enough space for ${memoryGb * 1_048_576}KB object heap`, report: null },
  };
}

export function launchDemo(context: DemoContext) {
  const launch = (event: LaunchEvent) => context.handlers()?.launch?.(event);
  const log = (line: { cls: string; text: string }) => launch({ type: "log", ...line });
  const info = (text: string) => log({ cls: "l-info", text: `INFO ${text}` });
  // Once the game process starts, a cancel no longer stops anything.
  let gameStarted = false;

  return {
    startLaunch: (server = null) => {
      const account = context.state.accounts.accounts.find((entry) => entry.name === context.state.accounts.current);
      if (account === undefined) return context.refuse(0, "launch.noAccount");
      if (context.running("launch")) return context.refuse(0, "launch.alreadyRunning");
      return context.reply(0, () => {
        gameStarted = false;
        const { memoryGb } = context.state.config;
        const microsoft = account.type === "MICROSOFT";
        const checks = Array.from({ length: 21 }, (_, i) => [i * 100, () => launch({ type: "check", done: i * 80, total: FILES, file: `objects/${i.toString(16).padStart(2, "0")}/asset` })] as const);
        const started: (readonly [number, () => void])[] = [
          [0, () => info(`Launch identity: username=${account.name}, type=${microsoft ? "Microsoft" : "Offline"}`)],
          ...checks,
          [2_100, () => info("Checking game files")],
          [2_200, () => launch({ type: "starting", offline: !microsoft })],
          [
            2_300,
            () => {
              gameStarted = true;
              if (server !== null) info(`Joining ${server} (${server.includes(":") ? server : `${server}:25565`})`);
              log({ cls: "l-cmd", text: `CMD java -Xmx${memoryGb}G -Xms${memoryGb}G -cp libraries net.minecraft.launchwrapper.Launch --username ${account.name} --accessToken ***` });
              info("Game process started");
            },
          ],
        ];
        if (memoryGb > RECOMMENDED_GB) {
          context.play("launch", [
            ...started,
            [2_500, () => log({ cls: "l-err", text: "ERR Error occurred during initialization of VM" })],
            [2_510, () => log({ cls: "l-err", text: `ERR Could not reserve enough space for ${memoryGb * 1_048_576}KB object heap` })],
            [2_600, () => launch({ type: "exited", code: 1 })],
            [2_610, () => info("Game process exited with code 1")],
            [2_700, () => context.handlers()?.sessionEnded?.(memoryCrash(memoryGb, server))],
          ]);
          return null;
        }
        const output = gameOutput(account.name).map((line, i) => [2_600 + i * 120, () => log(line)] as const);
        context.play("launch", [
          ...started,
          ...output,
          [3_200, () => launch({ type: "running" })],
          [3_210, () => info("Game window appeared 2.4 s after the game started")],
          [7_000, () => launch({ type: "exited", code: 0 })],
          [7_010, () => info("Game process exited with code 0")],
          [7_100, () => context.handlers()?.sessionEnded?.(sampleSession(false, Date.now()))],
        ]);
        return null;
      });
    },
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
        if (gameStarted || !context.cancel("launch")) return null;
        log({ cls: "l-info", text: "ERROR launch.cancelled" });
        launch({ type: "failed", ...appError("launch.cancelled") });
        return null;
      }),
    playHistory: () => context.reply(0, samplePlayHistory),
  } satisfies Partial<Service>;
}
