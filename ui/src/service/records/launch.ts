// Game launch and sessions.
import type { Shot } from "./media";
import { replyShapes } from "../shapes";

/** The payload of "launch-event". */
export type LaunchEvent =
  | { type: "check"; done: number; total: number; file: string }
  | { type: "download"; percent: number; file: string; done: number; total: number; bytes: number; size: number }
  | { type: "package"; stage: "download" | "extract"; percent: number; bytes: number; size: number }
  | { type: "starting"; offline: boolean }
  | { type: "running" }
  | { type: "exited"; code: number | null }
  | { type: "failed"; code: string; detail: string | null }
  | { type: "log"; cls: string; text: string }
  | { type: "prepared"; ready: boolean };

export interface LogLine {
  cls: string;
  text: string;
}

/** One server of a session, with the whole seconds spent on it. */
export interface Stay {
  address: string;
  seconds: number;
}

/** What a crash was put down to; `cause` is a crash cause name ("memoryTooHigh", "unknown" …). */
export interface CrashInfo {
  cause: string;
  detail: string | null;
  /** The crash report's or the JVM error log's full path. */
  report: string | null;
}

/** The last game session: part of "boot" and the payload of "session-ended". */
export interface SessionSummary {
  /** Milliseconds since the epoch; also the session's identity on the page. */
  endedAt: number;
  seconds: number;
  code: number | null;
  server: string | null;
  servers: Stay[];
  /** At most 12 screenshots of the session, newest first. */
  shots: Shot[];
  crash: CrashInfo | null;
}

export interface PlayedServer {
  address: string;
  seconds: number;
  games: number;
  lastPlayed: number;
}

/** The reply of "play_history". */
export interface PlayHistory {
  totalSeconds: number;
  weekSeconds: number;
  games: number;
  servers: PlayedServer[];
  lastServer: string | null;
}

export interface LaunchReplies {
  start_launch: null;
  prepare_game: null;
  cancel_launch: null;
  play_history: PlayHistory;
}

/** The shapes of the replies above, checked against their types. */
export const LAUNCH_SHAPES = replyShapes<LaunchReplies>()({
  start_launch: ["null"],
  prepare_game: ["null"],
  cancel_launch: ["null"],
  play_history: ["record"],
});
