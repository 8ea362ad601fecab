import { afterEach, describe, expect, it, vi } from "vitest";
import { changeTintWith, pixelSwap } from "./pixelSwap";
import { COVER_MS, cellColor, coverSide, squareRect, swapCells, swapGrid, uncoverSide } from "./pixelSwapLogic";

describe("pixel swap geometry", () => {
  it.each([
    [1500, 900, { cell: 35, columns: 43, rows: 26 }],
    [1000, 400, { cell: 18, columns: 56, rows: 23 }],
    [300, 200, { cell: 18, columns: 17, rows: 12 }],
  ])("a %d × %d page gets %j", (width, height, grid) => {
    expect(swapGrid(width, height)).toEqual(grid);
  });

  it("starts cells by their distance from the origin, within 420 + 140 ms", () => {
    const { cells } = swapCells(1500, 900, 0, 0, [255, 205, 196], () => 0);
    expect(cells).toHaveLength(43 * 26);
    expect(cells[0]?.at).toBeLessThan(cells[1]?.at ?? 0);
    // The cell at the far corner starts at the end of the spread.
    expect(cells.at(-1)?.at).toBeLessThanOrEqual(420);
    const jittered = swapCells(1500, 900, 750, 450, [0, 0, 0], () => 0.999);
    expect(Math.max(...jittered.cells.map((cell) => cell.at))).toBeLessThan(420 + 140);
  });

  it("tints each cell from the theme's glass colour, capped and unrounded", () => {
    expect(cellColor([255, 205, 196], 1.1)).toBe("rgb(255 231.50000000000003 221.60000000000002)");
    expect(cellColor([16, 25, 20], 0.9)).toBe("rgb(20.4 28.5 24)");
  });

  it("grows each square over 90 ms and shrinks it over 110 ms, overlapping by half a pixel", () => {
    expect(coverSide(35, 100, 200)).toBe(0);
    expect(coverSide(35, 245, 200)).toBe(17.5);
    expect(coverSide(35, 400, 200)).toBe(35);
    expect(uncoverSide(35, 100, 200)).toBe(35);
    expect(uncoverSide(35, 255, 200)).toBe(17.5);
    expect(uncoverSide(35, 400, 200)).toBe(0);
    expect(squareRect({ left: 70, top: 35, at: 0, color: "" }, 35, 17.5)).toEqual([78.75, 43.75, 18.5, 18.5]);
  });
});

describe("pixelSwap under a fake clock", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.querySelectorAll(".fx-pixel-swap").forEach((canvas) => canvas.remove());
  });

  it("changes the theme once at 650 ms and is gone at most 670 ms later", () => {
    vi.useFakeTimers();
    const covered = vi.fn();
    pixelSwap("sakura", 10, 10, covered);
    expect(document.querySelectorAll(".fx-pixel-swap")).toHaveLength(1);
    vi.advanceTimersByTime(COVER_MS - 20);
    expect(covered).not.toHaveBeenCalled();
    vi.advanceTimersByTime(40);
    expect(covered).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(670 + 20);
    expect(document.querySelector(".fx-pixel-swap")).toBeNull();
    expect(covered).toHaveBeenCalledTimes(1);
  });

  it("changes at once, without a canvas, when motion is off", () => {
    const apply = vi.fn();
    changeTintWith("ocean", 5, 5, { motion: false, apply });
    expect(apply).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".fx-pixel-swap")).toBeNull();
  });
});
