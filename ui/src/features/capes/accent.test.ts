import { describe, expect, it } from "vitest";
import { accentSet, applyAccent, mainColour } from "./accent";

/** RGBA pixels: each entry a colour and how many pixels have it. */
const pixels = (...runs: [rgba: [number, number, number, number], count: number][]) =>
  runs.flatMap(([rgba, count]) => Array.from({ length: count }, () => rgba).flat());

describe("cape accent", () => {
  it.each([
    ["a red cape", pixels([[200, 40, 40, 255], 10]), [200, 40, 40]],
    ["red between grey trim", pixels([[200, 40, 40, 255], 3], [[128, 128, 128, 255], 7]), [200, 40, 40]],
    ["a grey cape", pixels([[128, 128, 128, 255], 10]), null],
    ["a nearly black cape", pixels([[30, 5, 5, 255], 10]), null],
    ["colour only in see-through pixels", pixels([[200, 40, 40, 20], 10], [[90, 90, 90, 255], 2]), null],
    ["no pixels", [], null],
  ])("reads %s", (_name, data, colour) => {
    expect(mainColour(data)).toEqual(colour);
  });

  it("brightens a dark colour so that it reads on glass, and writes and removes the properties", () => {
    const accent = accentSet([100, 20, 20]);
    expect(accent).toMatchObject({ accent: "#c82828", rgb: "200 40 40" });
    const root = document.createElement("div");
    applyAccent(accent, root);
    expect(root.style.getPropertyValue("--accent-rgb")).toBe("200 40 40");
    applyAccent(null, root);
    expect(["--accent", "--accent-ink", "--mint", "--accent-rgb"].map((name) => root.style.getPropertyValue(name))).toEqual(["", "", "", ""]);
  });
});
