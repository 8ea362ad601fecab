import { describe, expect, it } from "vitest";
import { platformName } from "./logic";

describe("about page", () => {
  it.each([
    ["windows-x64", "Windows x64"],
    ["linux-x64", "linux-x64"],
    ["", ""],
  ])("platform %s reads %s", (platform, name) => {
    expect(platformName(platform)).toBe(name);
  });
});
