import { describe, expect, it } from "vitest";
import type { LaunchEvent } from "../../service/records/launch";
import { makeTranslator } from "../../texts/translate";
import { launchStateKey, launchStatusView } from "./launchView";

const t = makeTranslator("en_us");

describe("launch status", () => {
  it.each<[LaunchEvent | null, Partial<ReturnType<typeof launchStatusView>>]>([
    [null, { state: "idle", title: "Ready to play", pct: "", fill: 0, glyph: "check", failed: false }],
    [{ type: "exited", code: 0 }, { state: "idle", title: "Ready to play" }],
    [{ type: "prepared", ready: true }, { state: "idle" }],
    [{ type: "check", done: 0, total: 0, file: "" }, { state: "check", sub: "Getting the file list…", pct: "", fill: 0 }],
    [
      { type: "check", done: 1234, total: 5678, file: "client.jar" },
      { state: "check", sub: "Verified client.jar", pct: "1,234 / 5,678", fill: (1234 / 5678) * 28 },
    ],
    [
      { type: "download", percent: 50, file: "a.jar", done: 3, total: 10, bytes: 5, size: 10 },
      { state: "download", title: "Downloading game files", sub: "a.jar", pct: "3 / 10", fill: 56, glyph: "download" },
    ],
    [{ type: "package", stage: "download", percent: 50, bytes: 1, size: 2 }, { state: "download", pct: "50%", fill: 37, spin: false }],
    [{ type: "package", stage: "extract", percent: 50, bytes: 1, size: 2 }, { state: "download", fill: 87, glyph: "refresh", spin: true }],
    [{ type: "starting", offline: true }, { state: "launch", sub: "Can’t reach the update service, so starting the installed game", fill: 100 }],
    [{ type: "running" }, { state: "run", title: "The game is running" }],
    [
      { type: "failed", code: "launch.noAccount", detail: null },
      { state: "idle", title: "Couldn’t start the game", failed: true, glyph: "warning" },
    ],
  ])("%j", (event, expected) => {
    expect(launchStatusView(event, t)).toMatchObject(expected);
  });

  it.each<[LaunchEvent | null, string]>([
    [null, "idle"],
    [{ type: "check", done: 0, total: 0, file: "" }, "check:manifest"],
    [{ type: "check", done: 1, total: 9, file: "x" }, "check:files"],
    [{ type: "download", percent: 1, file: "a", done: 1, total: 2, bytes: 1, size: 2 }, "download"],
    [{ type: "package", stage: "extract", percent: 1, bytes: 1, size: 2 }, "package:extract"],
    [{ type: "starting", offline: false }, "starting:online"],
    [{ type: "failed", code: "io", detail: null }, "failed:io:"],
    [{ type: "failed", code: "io", detail: "disk" }, "failed:io:disk"],
    [{ type: "running" }, "running"],
  ])("key of %j is %s", (event, key) => {
    expect(launchStateKey(event)).toBe(key);
  });
});
