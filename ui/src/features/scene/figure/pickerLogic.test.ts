import { describe, expect, it } from "vitest";
import { magnification } from "./pickerLogic";

describe("the picker's magnifier", () => {
  it.each([
    [0, 1, "1.380"],
    [48, 1, "1.095"],
    [-48, 1, "1.095"],
    [96, 1, "1.000"],
    [200, 1, "1.000"],
    // At half scale 48 window pixels are 96 stage pixels.
    [48, 0.5, "1.000"],
    [48, 2, "1.214"],
  ])("at %s px and stage scale %s gives %s", (distance, scale, mag) => {
    expect(magnification(distance, scale)).toBe(mag);
  });
});
