import { describe, expect, it } from "vitest";
import { accentSet, applyAccent, capeFront, dominantColour } from "./accent";

/** RGBA pixels: each entry a colour and how many pixels have it. */
const pixels = (...runs: [rgba: [number, number, number, number], count: number][]) =>
  runs.flatMap(([rgba, count]) => Array.from({ length: count }, () => rgba).flat());

describe("cape accent", () => {
  it.each([
    ["a red cape", pixels([[255, 0, 0, 255], 10]), [1, 0, 0]],
    ["red beside grey trim", pixels([[255, 0, 0, 255], 3], [[128, 128, 128, 255], 7]), [1, 0, 0]],
    ["a grey cape", pixels([[128, 128, 128, 255], 10]), null],
    ["colour only in see-through pixels", pixels([[200, 40, 40, 199], 10], [[90, 90, 90, 255], 2]), null],
    ["too little colour overall", pixels([[255, 0, 0, 255], 1], [[90, 90, 90, 255], 100]), null],
    ["no pixels", [], null],
    // Buckets 23 and 1 weigh the same with the empty bucket 0 between them, which the scan meets
    // first: only a bucket that holds colour is chosen, so the colour is bucket 1's, not 0/0.
    ["an empty bucket between two equal ones", pixels([[255, 0, 64, 255], 4], [[255, 96, 0, 255], 4]), [1, 96 / 255, 0]],
    // A bucket with colour beside it beats a slightly heavier one standing alone.
    ["neighbours count half", pixels([[0, 0, 255, 255], 5], [[0, 255, 0, 255], 4], [[0, 255, 64, 255], 3]), [0, 1, 0]],
  ])("reads %s", (_name, data, colour) => {
    const found = dominantColour(data);
    if (colour === null) expect(found).toBeNull();
    else found!.forEach((value, i) => expect(value).toBeCloseTo(colour[i]!, 6));
  });

  it.each([
    // HSL(0, 1, 0.5) → accent HSL(0, 0.88, 0.56), ink HSL(0, 0.7, 0.08), mint HSL(0, 0.748, 0.69).
    ["pure red", [1, 0, 0], { accent: "#f22c2c", ink: "#230606", mint: "#eb7575", rgb: "242 44 44" }],
    // Lightness 0.175 lifted to 0.56; white reads better on it than the dark ink.
    ["dark navy", [0.05, 0.05, 0.3], { accent: "#3f3fdf", ink: "#ffffff", rgb: "63 63 223" }],
    // Lightness 0.95 brought down to 0.7, saturation 1 to 0.88.
    ["pale yellow", [1, 1, 0.9], { accent: "#f6f66f", ink: "#232306", rgb: "246 246 111" }],
  ])("makes the palette of %s", (_name, colour, expected) => {
    const set = accentSet(colour as [number, number, number]);
    expect(set).toMatchObject(expected);
    expect(JSON.stringify(set)).not.toContain("NaN");
  });

  it.each([
    [22, { x: 1, y: 1, width: 10, height: 16 }],
    [64, { x: 1, y: 1, width: 10, height: 16 }],
    [128, { x: 2, y: 2, width: 20, height: 32 }],
    [100, { x: 2, y: 2, width: 16, height: 25 }],
  ])("finds the front of a cape %i wide", (width, front) => {
    expect(capeFront(width)).toEqual(front);
  });

  it("writes and removes the properties", () => {
    const accent = accentSet([0.8, 0.2, 0.2]);
    const root = document.createElement("div");
    applyAccent(accent, root);
    expect(root.style.getPropertyValue("--accent-rgb")).toBe(accent.rgb);
    applyAccent(null, root);
    expect(["--accent", "--accent-ink", "--mint", "--accent-rgb"].map((name) => root.style.getPropertyValue(name))).toEqual(["", "", "", ""]);
  });
});
