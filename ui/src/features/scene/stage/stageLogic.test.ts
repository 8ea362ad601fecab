import { describe, expect, it } from "vitest";
import { stageFit } from "../../../widgets/stage";
import {
  cameraPreset,
  cameraWindow,
  daylightAt,
  easeCamera,
  footShift,
  photoCut,
  stageMode,
  startCamera,
  wantsFrame,
} from "./stageLogic";

const at = (h: number, m: number) => new Date(2030, 0, 1, h, m);

describe("stageFit", () => {
  it.each([
    [1500, 900, 1, 1500, 900, 1],
    [750, 450, 0.5, 1500, 900, 1],
    [1200, 900, 0.8, 1500, 1125, 1.25],
    [2100, 900, 1, 2100, 900, 1.4],
  ])("%i x %i", (w, h, fit, width, height, cover) => {
    const f = stageFit(w, h);
    expect(f.fit).toBeCloseTo(fit);
    expect(f.width).toBeCloseTo(width);
    expect(f.height).toBeCloseTo(height);
    expect(f.cover).toBeCloseTo(cover);
  });
});

describe("daylightAt", () => {
  it("is the dawn row at 06:30", () => {
    const d = daylightAt(at(6, 30));
    expect(d.colour).toEqual([1, 0.82, 0.78]);
    expect(d.amount).toBeCloseTo(0.24);
    expect(d.night).toBeCloseTo(0.3);
  });
  it("is halfway, by smoothstep, between dawn and day at 07:15", () => {
    const d = daylightAt(at(7, 15));
    expect(d.colour[1]).toBeCloseTo(0.91);
    expect(d.colour[2]).toBeCloseTo(0.89);
    expect(d.amount).toBeCloseTo(0.12);
    expect(d.night).toBeCloseTo(0.15);
  });
  it.each([
    [0, 0, 0.4, 1],
    [3, 0, 0.4, 1],
    [12, 0, 0, 0],
    [18, 0, 0.28, 0],
    [23, 59, 0.4, 1],
  ])("%i:%i", (h, m, amount, night) => {
    const d = daylightAt(at(h, m));
    expect(d.amount).toBeCloseTo(amount);
    expect(d.night).toBeCloseTo(night);
  });
});

describe("cameraWindow", () => {
  const home = cameraPreset("home", "dark");
  it("shows the preset's window on a 5:3 stage", () => {
    const w = cameraWindow(home, 1500, 900);
    expect(w.x).toBeCloseTo(0.02);
    expect(w.y).toBeCloseTo(0.1935);
    expect(w.width).toBeCloseTo(1 / 1.24);
    expect(w.height).toBeCloseTo(1 / 1.24);
  });
  it("crops left and right around the anchor on a 4:3 stage", () => {
    const w = cameraWindow(home, 1200, 900);
    const z = 1 / 1.24;
    expect(w.height).toBeCloseTo(z);
    expect(w.width).toBeCloseTo(z * 0.8);
    expect(w.y).toBeCloseTo(0.1935);
    // The anchor's photo point stays where it was.
    expect(w.x + w.width * (1126 / 1500)).toBeCloseTo(0.02 + z * (1126 / 1500));
  });
  it("crops top and bottom on a 21:9 stage", () => {
    const w = cameraWindow(home, 2100, 900);
    const z = 1 / 1.24;
    expect(w.width).toBeCloseTo(z);
    expect(w.height).toBeCloseTo(z * (1 / 1.4));
    expect(w.y + w.height * (655 / 900)).toBeCloseTo(0.1935 + z * (655 / 900));
  });
  it("follows a custom photo's feet but never past its edge", () => {
    const shifted = cameraWindow(home, 1500, 900, footShift([0.9, 0.78]));
    expect(shifted.x).toBeCloseTo(1 - 1 / 1.24);
    const small = cameraWindow(home, 1500, 900, footShift([0.7, 0.78]));
    expect(small.x).toBeCloseTo(0.02 + 0.075);
    const up = cameraWindow(home, 1500, 900, footShift([0.625, 0.05]));
    expect(up.y).toBe(0);
  });
});

describe("photoCut", () => {
  it.each([
    ["5:3", 3000, 1800, 0, 0, 3000, 1800, 2400, 1440],
    ["4:3 cut top and bottom", 1600, 1200, 0, 120, 1600, 960, 1600, 960],
    ["wide cut left and right", 2000, 600, 500, 0, 1000, 600, 1000, 600],
    ["small", 500, 300, 0, 0, 500, 300, 500, 300],
  ])("%s", (_name, w, h, sx, sy, sw, sh, width, height) => {
    expect(photoCut(w, h)).toEqual({ sx, sy, sw, sh, width, height });
  });
});

describe("the camera and the frame loop", () => {
  it("page mode blurs and dims by the theme; modes follow the page state", () => {
    expect(cameraPreset("page", "light")).toMatchObject({ focus: 1, dim: 0.86, sat: 0.84 });
    expect(cameraPreset("page", "dark").dim).toBe(0.46);
    expect(stageMode("music", false, "idle")).toBe("page");
    expect(stageMode("home", true, "idle")).toBe("studio");
    expect(stageMode("home", false, "idle")).toBe("home");
    expect(stageMode("home", false, "download")).toBe("launch");
    expect(stageMode("home", false, "run")).toBe("run");
  });
  it("settles on its target, after which no frame is wanted without life", () => {
    const camera = startCamera(false);
    const target = cameraPreset("home", "dark");
    let frames = 0;
    while (easeCamera(camera, target, 1 / 60)) frames++;
    expect(camera).toEqual(target);
    expect(frames).toBeGreaterThan(30);
    expect(frames).toBeLessThan(200);
    expect(wantsFrame({ cameraMoving: false, pointerMoving: false, animated: false, timeStands: false })).toBe(false);
    expect(wantsFrame({ cameraMoving: false, pointerMoving: true, animated: true, timeStands: true })).toBe(true);
    expect(wantsFrame({ cameraMoving: false, pointerMoving: false, animated: true, timeStands: true })).toBe(false);
    expect(wantsFrame({ cameraMoving: false, pointerMoving: false, animated: true, timeStands: false })).toBe(true);
  });
});
