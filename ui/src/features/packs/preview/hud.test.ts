import { describe, expect, it } from "vitest";
import { glyphWidths, guiScale, hudParts, textWidth, type HudPart, type HudState } from "./hud";
import { pictureAllowed, pngSize } from "./pictures";
import { hotbar } from "./scene";

const STATE: HudState = {
  slot: 0,
  items: hotbar("diamond").map(({ model, count }) => ({ model, count })),
  health: 17,
  food: 20,
  armor: 7,
  xp: 0.45,
  level: 7,
  crosshair: false,
};

/** Digits six units wide (five columns of ink in an 8-pixel cell), everything else empty. */
const DIGITS = glyphWidths(128, 128, (x, y) => {
  const code = Math.floor(y / 8) * 16 + Math.floor(x / 8);
  return code >= 48 && code <= 57 && x % 8 < 5 ? 255 : 0;
});

const guiAt = (parts: HudPart[], u: number, v: number) =>
  parts.filter((part): part is Extract<HudPart, { kind: "gui" }> => part.kind === "gui" && part.u === u && part.v === v);

describe("the HUD", () => {
  it.each([
    [1280, 720, 3],
    [640, 480, 2],
    [639, 480, 1],
    [1920, 1080, 4],
    [4000, 3000, 6],
  ])("a %d × %d window has GUI scale %d", (w, h, scale) => {
    expect(guiScale(w, h)).toBe(scale);
  });

  it("shows eight and a half hearts, three and a half armour points and full food", () => {
    const parts = hudParts(427, 240, STATE, { icons: true, textWidth: null });
    expect(guiAt(parts, 16, 0)).toHaveLength(10);
    expect(guiAt(parts, 52, 0)).toHaveLength(8);
    expect(guiAt(parts, 61, 0).map((part) => part.x)).toEqual([213 - 91 + 64]);
    expect(guiAt(parts, 34, 9)).toHaveLength(3);
    expect(guiAt(parts, 25, 9)).toHaveLength(1);
    expect(guiAt(parts, 16, 9)).toHaveLength(6);
    expect(guiAt(parts, 52, 27)).toHaveLength(10);
    expect(guiAt(parts, 52, 27)[0]).toMatchObject({ x: 213 + 91 - 9, y: 240 - 39 });
    // The experience bar fills 82 of its 182 units.
    expect(guiAt(parts, 0, 69)).toEqual([{ kind: "gui", picture: "gui/icons", x: 122, y: 211, u: 0, v: 69, width: 82, height: 5 }]);
    const bare = hudParts(427, 240, { ...STATE, armor: 0 }, { icons: true, textWidth: null });
    expect(guiAt(bare, 16, 9)).toHaveLength(0);
  });

  it("places the hotbar, the selected slot and the item icons", () => {
    const parts = hudParts(427, 240, { ...STATE, slot: 4 }, { icons: true, textWidth: null });
    expect(guiAt(parts, 0, 0)[0]).toMatchObject({ x: 122, y: 218, width: 182, height: 22 });
    expect(guiAt(parts, 0, 22)[0]).toMatchObject({ x: 213 - 92 + 80, y: 217 });
    const icons = parts.filter((part) => part.kind === "icon");
    expect(icons).toHaveLength(9);
    expect(icons[4]).toEqual({ kind: "icon", model: "item/bow", x: 213 - 88 + 80, y: 221 });
  });

  it("writes counts and the level only with a font, and the crosshair only with the icons", () => {
    const width = (text: string) => textWidth(DIGITS, text);
    const parts = hudParts(427, 240, { ...STATE, crosshair: true }, { icons: true, textWidth: width });
    // "64" is twelve units wide and ends at the icon's left edge + 17.
    expect(parts.filter((part) => part.kind === "count")).toEqual([
      { kind: "count", text: "64", x: 213 - 88 + 20 + 5, y: 230 },
      { kind: "count", text: "24", x: 213 - 88 + 40 + 5, y: 230 },
      { kind: "count", text: "2", x: 213 - 88 + 100 + 11, y: 230 },
      { kind: "count", text: "3", x: 213 - 88 + 140 + 11, y: 230 },
    ]);
    expect(parts.find((part) => part.kind === "level")).toEqual({ kind: "level", text: "7", x: Math.floor((427 - 6) / 2), y: 205 });
    expect(parts.find((part) => part.kind === "crosshair")).toEqual({ kind: "crosshair", x: 206, y: 113 });
    const plain = hudParts(427, 240, { ...STATE, crosshair: true }, { icons: false, textWidth: null });
    expect(plain.some((part) => part.kind === "count" || part.kind === "level" || part.kind === "crosshair")).toBe(false);
  });

  it("measures glyphs from their rightmost inked column", () => {
    expect(DIGITS[48]).toBe(6);
    expect(DIGITS[32]).toBe(4);
    expect(DIGITS[65]).toBe(1);
    expect(textWidth(DIGITS, "64")).toBe(12);
    expect(textWidth(DIGITS, "€")).toBe(6);
    // A 256-wide sheet has 16-pixel cells: ink in the first 10 columns is 5 units wide, plus one.
    const wide = glyphWidths(256, 256, (x, y) => (y < 16 && x < 16 + 10 && x >= 16 ? 255 : 0));
    expect(wide[1]).toBe(6);
  });
});

describe("pictures of a pack", () => {
  const header = (width: number, height: number) => {
    const bytes = new Uint8Array(33);
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    new DataView(bytes.buffer).setUint32(16, width);
    new DataView(bytes.buffer).setUint32(20, height);
    return `data:image/png;base64,${btoa(String.fromCharCode(...bytes))}`;
  };

  it("reads a PNG's size from its header and refuses giant pictures before decoding them", () => {
    expect(pngSize(header(16, 64))).toEqual({ width: 16, height: 64 });
    expect(pngSize("data:image/png;base64,AAAA")).toBeNull();
    expect(pngSize("data:text/plain,hello")).toBeNull();
    expect(pictureAllowed({ width: 512, height: 16384 })).toBe(true);
    expect(pictureAllowed({ width: 16000, height: 16000 })).toBe(false);
    expect(pictureAllowed({ width: 20000, height: 1 })).toBe(false);
    expect(pictureAllowed(pngSize(header(16000, 16000)) ?? { width: 0, height: 0 })).toBe(false);
  });
});
