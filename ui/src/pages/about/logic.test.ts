import { describe, expect, it } from "vitest";
import { channelControlsDisabled, platformName } from "./logic";

describe("about page", () => {
  it.each([
    ["windows-x64", "Windows x64"],
    ["linux-x64", "linux-x64"],
    ["", ""],
  ])("platform %s reads %s", (platform, name) => {
    expect(platformName(platform)).toBe(name);
  });

  it.each([
    [false, { phase: "idle" }, false],
    [true, { phase: "idle" }, true],
    [false, { phase: "downloading", percent: 3 }, true],
    [false, { phase: "verifying" }, true],
    [false, { phase: "restarting" }, true],
    [false, { phase: "failed", message: "x" }, false],
  ] as const)("busy %s during %j: disabled %s", (busy, run, disabled) => {
    expect(channelControlsDisabled(busy, run)).toBe(disabled);
  });
});
