import { describe, expect, it } from "vitest";
import type { CapeItem, CapeManagement, CapesView } from "../../service/records/capes";
import {
  attemptAfterFailure,
  capeShown,
  draftName,
  draftRefusal,
  gifSlot,
  hasPngSignature,
  pngDimensionError,
  uploadAttempt,
  uploadBlock,
  type CapeDraft,
} from "./logic";

const item = (key: string, changes: Partial<CapeItem> = {}): CapeItem => ({
  key,
  group: "custom",
  name: key,
  version: "1",
  hasImage: true,
  animation: null,
  wearable: true,
  revision: 1,
  canUpload: false,
  blocked: false,
  bytes: null,
  addedAt: null,
  slot: null,
  ...changes,
});

const management = (changes: Partial<CapeManagement> = {}): CapeManagement => ({
  canUpload: true,
  canManage: true,
  canWearCustom: true,
  canAdd: true,
  overLimit: false,
  used: 2,
  limit: 5,
  animatedEnabled: true,
  maxSlots: 3,
  uploadsLimit: 2,
  ...changes,
});

const view = (changes: Partial<CapesView> = {}): CapesView => ({
  mode: "library",
  worn: "custom:a",
  items: [
    item("custom:a"),
    item("animated:1", { group: "animated", canUpload: false }),
    item("animated:2", { group: "animated", canUpload: true }),
    item("animated:3", { group: "animated", canUpload: true }),
  ],
  management: management(),
  uploaded: null,
  ...changes,
});

const draft = (changes: Partial<CapeDraft> = {}): CapeDraft => ({
  src: "data:image/png;base64,AA==",
  animation: null,
  pngBase64: "AA==",
  width: 64,
  height: 32,
  bytes: 10,
  id: "draft-1",
  slot: null,
  name: "Cape",
  ...changes,
});

describe("draft name", () => {
  it.each([
    ["My Cape.png", "My Cape"],
    ["archive.tar.png", "archive.tar"],
    ["no-extension", "no-extension"],
    ["  spaced  .png", "spaced"],
    ["§aGreen\u0007 \u007fcape.png", "aGreen cape"],
    [`${"x".repeat(45)}.png`, "x".repeat(40)],
    ["雪花披风".repeat(12) + ".png", "雪花披风".repeat(10)],
    [".png", ""],
  ])("%s → %s", (file, name) => {
    expect(draftName(file)).toBe(name);
  });
});

describe("cape PNG checks", () => {
  it.each([
    [4096, 2048, null],
    [64, 32, null],
    [4098, 2049, "cape.png.size"],
    [62, 31, "cape.png.size"],
    [100, 60, "cape.png.ratio"],
    [64, 64, "cape.png.ratio"],
  ])("%i×%i", (width, height, code) => {
    const problem = pngDimensionError(width, height);
    expect(problem?.code ?? null).toBe(code);
    if (problem) expect(problem.detail).toBe(`${width}×${height}`);
  });

  it("knows the PNG signature", () => {
    expect(hasPngSignature(new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0]))).toBe(true);
    expect(hasPngSignature(new Uint8Array([137, 80, 78, 71, 13, 10, 26]))).toBe(false);
    expect(hasPngSignature(new TextEncoder().encode("GIF89a..."))).toBe(false);
  });

  const png = (size: number) => ({ name: "cape.png", type: "image/png", size });
  const gif = { name: "anim.GIF", type: "", size: 10 };
  it.each([
    ["a PNG of exactly 2 MiB", view(), png(2_097_152), null, null],
    ["a PNG one byte larger", view(), png(2_097_153), null, "cape.png.tooLarge"],
    ["a PNG to a full library", view({ management: management({ canUpload: false }) }), png(10), null, "cape.limit"],
    ["a PNG without supporter status", view({ management: management({ canUpload: false, canWearCustom: false }) }), png(10), null, null],
    ["a GIF without a slot", view(), gif, null, "cape.gif.noSlot"],
    ["a GIF with a slot", view(), gif, "animated:2", null],
  ])("refuses before reading: %s", (_name, capes, file, slot, code) => {
    expect(draftRefusal(capes, file, slot)?.code ?? null).toBe(code);
  });
});

describe("slots, blocks and the shown cape", () => {
  it.each([
    ["the given slot", "custom:a", "animated:9", "animated:9"],
    ["the picked slot that takes uploads", "animated:3", null, "animated:3"],
    ["the first slot that takes uploads", "animated:1", null, "animated:2"],
  ])("a GIF goes to %s", (_name, pick, given, slot) => {
    expect(gifSlot(view(), pick, given)).toBe(slot);
  });

  it("finds no slot when none takes uploads", () => {
    const closed = view({ items: [item("animated:1", { group: "animated" })] });
    expect(gifSlot(closed, null, null)).toBe(null);
  });

  it.each([
    ["no draft", view({ management: management({ canUpload: false }) }), null, null],
    ["a slot draft", view({ management: management({ canUpload: false }) }), draft({ slot: "animated:2" }), null],
    ["a view that is no library", view({ mode: "unbound", management: null }), draft(), null],
    ["a library that takes uploads", view(), draft(), null],
    ["a full library", view({ management: management({ canUpload: false }) }), draft(), "full"],
    ["no supporter status", view({ management: management({ canUpload: false, canWearCustom: false }) }), draft(), "support"],
  ])("upload block for %s", (_name, capes, value, block) => {
    expect(uploadBlock(capes, value)).toBe(block);
  });

  it.each([
    ["the draft when picked", "draft", draft(), "draft"],
    ["the worn cape when the draft is gone", "draft", null, "custom:a"],
    ["the picked cape", "animated:2", null, "animated:2"],
    ["the worn cape for an unknown pick", "custom:zz", null, "custom:a"],
    ["the worn cape without a pick", null, draft(), "custom:a"],
  ])("shows %s", (_name, pick, value, key) => {
    expect(capeShown(view(), pick, value)?.key).toBe(key);
  });
});

describe("upload request ids", () => {
  const ids = () => {
    let next = 0;
    return () => `request-${++next}`;
  };

  it("reuses the attempt for the same draft and name only", () => {
    const newId = ids();
    const first = uploadAttempt(null, draft(), "Cape", 0, newId);
    expect(uploadAttempt(first, draft(), "Cape", 0, newId)).toBe(first);
    expect(uploadAttempt(first, draft(), "Renamed", 0, newId).requestId).toBe("request-2");
    expect(uploadAttempt(first, draft({ id: "draft-2" }), "Cape", 0, newId).requestId).toBe("request-3");
  });

  it.each([
    ["cape.unavailable", true],
    ["cape.conflict", false],
    ["cape.invalidName", false],
    ["plain text refusal", false],
  ])("after %s the attempt is kept: %s", (code, kept) => {
    const attempt = { draftId: "d", name: "n", requestId: "r", revision: 0 };
    const error = code.includes(" ") ? code : { code, detail: null };
    expect(attemptAfterFailure(attempt, error)).toBe(kept ? attempt : null);
  });
});
