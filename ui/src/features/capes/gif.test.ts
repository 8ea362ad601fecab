import { GifWriter } from "omggif";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { GIF_LIMITS, base64Of, conversionError, convertGifBytes, decodeGif, decompressFrame, encodeStrip } from "./gif";
import { convertGifFile } from "./gifConvert";

interface FrameSpec {
  x?: number;
  y?: number;
  w: number;
  h: number;
  /** One index per pixel, or one index for all. */
  pixels: number[] | number;
  palette?: number[];
  delay?: number;
  disposal?: number;
  transparent?: number;
  interlaced?: boolean;
}

const RED = 0xff0000;
const BLUE = 0x0000ff;
const GREEN = 0x00ff00;
const WHITE = 0xffffff;

/** A GIF written by omggif; an interlaced frame has its rows stored in interlaced order. */
function gif(width: number, height: number, frames: FrameSpec[], palette: number[] | undefined = [RED, BLUE, GREEN, WHITE]): Uint8Array {
  const buffer = new Uint8Array(1 << 24);
  const writer = new GifWriter(buffer, width, height, palette ? { palette } : {});
  for (const frame of frames) {
    let indexes = typeof frame.pixels === "number" ? new Array<number>(frame.w * frame.h).fill(frame.pixels) : frame.pixels;
    if (frame.interlaced) {
      const order = [0, 4, 2, 1].flatMap((start, pass) => {
        const rows: number[] = [];
        for (let row = start; row < frame.h; row += [8, 8, 4, 2][pass]!) rows.push(row);
        return rows;
      });
      indexes = order.flatMap((row) => indexes.slice(row * frame.w, (row + 1) * frame.w));
    }
    const start = writer.getOutputBufferPosition();
    writer.addFrame(frame.x ?? 0, frame.y ?? 0, frame.w, frame.h, indexes, {
      palette: frame.palette,
      delay: frame.delay,
      disposal: frame.disposal,
      transparent: frame.transparent,
    });
    if (frame.interlaced) {
      const descriptor = buffer.indexOf(0x2c, start);
      buffer[descriptor + 9]! |= 0x40;
    }
  }
  return buffer.slice(0, writer.end());
}

/** The strip's pixels as [r, g, b, a] per frame at (x, y). */
function stripReader(pngBase64: string, frameHeight: number) {
  const png = PNG.sync.read(Buffer.from(pngBase64, "base64"));
  return {
    png,
    at: (frame: number, x: number, y: number) => {
      const i = ((frame * frameHeight + y) * png.width + x) * 4;
      return [...png.data.subarray(i, i + 4)];
    },
  };
}

const rgba = (colour: number) => [(colour >> 16) & 255, (colour >> 8) & 255, colour & 255, 255];
const CLEAR = [0, 0, 0, 0];

async function failure(bytes: Uint8Array) {
  return convertGifBytes(bytes).then(
    () => null,
    (error: unknown) => error,
  );
}

describe("animated cape conversion", () => {
  it("writes one RGBA strip with every frame, the delays mapped", async () => {
    const frames = [0, 1, 5, 250].map((delay, n) => ({ w: 64, h: 32, pixels: n % 4, delay }));
    const result = await convertGifBytes(gif(64, 32, frames));
    expect(result).toMatchObject({ frames: 4, frameWidth: 64, frameHeight: 32, delays: [10, 10, 5, 100] });
    const { png, at } = stripReader(result.pngBase64, 32);
    expect([png.width, png.height]).toEqual([64, 128]);
    expect([at(0, 0, 0), at(1, 63, 31), at(2, 10, 10), at(3, 5, 5)]).toEqual([rgba(RED), rgba(BLUE), rgba(GREEN), rgba(WHITE)]);
  });

  it("decompresses what a real encoder wrote, through full tables and clear codes", async () => {
    const palette = Array.from({ length: 256 }, (_, i) => i * 0x010101);
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % 256;
    const pixels = Array.from({ length: 128 * 64 }, (_, i) => (i % 3 === 0 ? random() : i % 7));
    const result = await convertGifBytes(gif(128, 64, [{ w: 128, h: 64, pixels }, { w: 128, h: 64, pixels: 0 }], palette));
    const { at } = stripReader(result.pngBase64, 64);
    for (let i = 0; i < pixels.length; i += 97) expect(at(0, i % 128, Math.floor(i / 128))).toEqual(rgba(palette[pixels[i]!]!));
  });

  it.each([
    // Frame C (1×1 far away) shows what frame B (8×8 blue at 4,4 over a red canvas) left behind.
    ["disposal 0 keeps the frame", 0, rgba(BLUE), rgba(RED)],
    ["disposal 1 keeps the frame", 1, rgba(BLUE), rgba(RED)],
    ["disposal 2 clears its rectangle", 2, CLEAR, rgba(RED)],
    ["disposal 3 restores what was below", 3, rgba(RED), rgba(RED)],
  ])("composes a partial frame: %s", async (_name, disposal, inside, outside) => {
    const bytes = gif(64, 32, [
      { w: 64, h: 32, pixels: 0 },
      { x: 4, y: 4, w: 8, h: 8, pixels: 1, disposal },
      { x: 60, y: 30, w: 1, h: 1, pixels: 2 },
    ]);
    const result = await convertGifBytes(bytes);
    const { at } = stripReader(result.pngBase64, 32);
    expect(at(1, 5, 5)).toEqual(rgba(BLUE));
    expect([at(2, 5, 5), at(2, 20, 20), at(2, 60, 30)]).toEqual([inside, outside, rgba(GREEN)]);
  });

  it("keeps the pixel below a transparent index, leaves undrawn pixels clear and draws an index past the table black", async () => {
    const stripes = Array.from({ length: 8 * 8 }, (_, i) => (i % 2 === 0 ? 3 : 1));
    const result = await convertGifBytes(
      gif(64, 32, [
        { x: 0, y: 0, w: 32, h: 32, pixels: 0 },
        { x: 0, y: 0, w: 8, h: 8, pixels: stripes, transparent: 3 },
        // A two-colour local table; index 3 lies past its end.
        { x: 40, y: 0, w: 2, h: 1, pixels: [1, 3], palette: [GREEN, WHITE] },
      ]),
    );
    const { at } = stripReader(result.pngBase64, 32);
    expect([at(0, 40, 0), at(1, 0, 0), at(1, 1, 0)]).toEqual([CLEAR, rgba(RED), rgba(BLUE)]);
    expect([at(2, 40, 0), at(2, 41, 0)]).toEqual([rgba(WHITE), [0, 0, 0, 255]]);
  });

  it("puts interlaced rows in their places", async () => {
    const pixels = Array.from({ length: 64 * 32 }, (_, i) => Math.floor(i / 64) % 4);
    const interlaced = await convertGifBytes(gif(64, 32, [{ w: 64, h: 32, pixels, interlaced: true }, { w: 1, h: 1, pixels: 0 }]));
    const plain = await convertGifBytes(gif(64, 32, [{ w: 64, h: 32, pixels }, { w: 1, h: 1, pixels: 0 }]));
    expect(stripReader(interlaced.pngBase64, 32).png.data).toEqual(stripReader(plain.pngBase64, 32).png.data);
    expect(decodeGif(gif(64, 32, [{ w: 64, h: 32, pixels, interlaced: true }])).frames[0]!.interlaced).toBe(true);
  });

  it("leaves index 0 where the compressed data ends early", async () => {
    // Codes of three bits, least significant first: clear (4), index 1, end (5).
    const frame = [0x2c, 0, 0, 0, 0, 64, 0, 32, 0, 0, 2, 2, 0x4c, 0x01, 0];
    const bytes = Uint8Array.from([
      ...[0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 64, 0, 32, 0, 0x80, 0, 0],
      ...[255, 0, 0, 0, 0, 255],
      ...frame,
      ...frame,
      0x3b,
    ]);
    expect([...decompressFrame(2, Uint8Array.of(0x4c, 0x01), 4)]).toEqual([1, 0, 0, 0]);
    const { at } = stripReader((await convertGifBytes(bytes)).pngBase64, 32);
    expect([at(0, 0, 0), at(0, 1, 0), at(1, 63, 31)]).toEqual([rgba(BLUE), rgba(RED), rgba(RED)]);
  });

  it("takes the first frame's size when the header says 0 × 0", async () => {
    const bytes = gif(64, 32, [{ w: 64, h: 32, pixels: 1 }, { w: 64, h: 32, pixels: 2 }]);
    bytes.fill(0, 6, 10);
    expect(await convertGifBytes(bytes)).toMatchObject({ frameWidth: 64, frameHeight: 32, frames: 2 });
  });

  const tiny = (count: number) => Array.from({ length: count }, () => ({ w: 1, h: 1, pixels: 0 }));
  it.each([
    ["one frame", gif(64, 32, tiny(1)), "cape.gif.frames", "1"],
    ["65 frames", gif(64, 32, tiny(65)), "cape.gif.frames", "65"],
    ["a square", gif(64, 64, tiny(2)), "cape.gif.ratio", "64×64"],
    ["too wide", gif(600, 300, tiny(2)), "cape.gif.size", "600×300"],
    ["too narrow", gif(62, 31, tiny(2)), "cape.gif.size", "62×31"],
    ["17 frames of 512 × 256", gif(512, 256, tiny(17)), "cape.gif.pixels", "16"],
    ["no GIF", new TextEncoder().encode("PNG not a gif at all"), "cape.gif.broken", null],
    ["cut inside a block", gif(64, 32, tiny(2)).slice(0, 30), "cape.gif.broken", null],
    ["a frame wider than the picture", gif(64, 32, [{ w: 65, h: 1, pixels: 0 }, ...tiny(1)]), "cape.gif.broken", null],
    ["over 4 MiB", new Uint8Array(GIF_LIMITS.sourceBytes + 1), "cape.gif.tooLarge", null],
  ])("refuses %s", async (_name, bytes, code, detail) => {
    expect(await failure(bytes)).toEqual({ code, detail });
  });

  it("accepts the limits' edges: 64 × 32 with 64 frames, 512 × 256 with 16, and 100 × 50", async () => {
    for (const [width, height, count] of [
      [64, 32, 64],
      [512, 256, 16],
      [100, 50, 2],
    ] as const) {
      const result = await convertGifBytes(gif(width, height, tiny(count)));
      expect(PNG.sync.read(Buffer.from(result.pngBase64, "base64")).height).toBe(height * count);
    }
  });

  it("refuses a frame with no table and a picture over 2 MiB once converted", async () => {
    // Neither a global table nor local ones.
    const frame = [0x2c, 0, 0, 0, 0, 64, 0, 32, 0, 0, 2, 2, 0x4c, 0x01, 0];
    const noTable = Uint8Array.from([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 64, 0, 32, 0, 0, 0, 0, ...frame, ...frame, 0x3b]);
    expect(await failure(noTable)).toEqual({ code: "cape.gif.broken", detail: null });
    // Noise does not compress: 16 frames of 512 × 256 noise hold more than 2 MiB of information. One
    // encoded frame is repeated, frames lie further apart than deflate looks back.
    let seed = 1;
    const noise = Array.from({ length: 512 * 256 }, () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) >>> 16) & 255);
    const palette = Array.from({ length: 256 }, (_, i) => (((i * 37) & 255) << 16) | (((i * 101) & 255) << 8) | i);
    const one = gif(512, 256, [{ w: 512, h: 256, pixels: noise }], palette);
    const head = one.subarray(0, 13 + 3 * 256);
    const block = one.subarray(head.length, one.length - 1);
    const noisy = new Uint8Array(head.length + 16 * block.length + 1);
    noisy.set(head);
    for (let n = 0; n < 16; n++) noisy.set(block, head.length + n * block.length);
    noisy[noisy.length - 1] = 0x3b;
    expect(await failure(noisy)).toEqual({ code: "cape.gif.pngTooLarge", detail: null });
  }, 60_000);

  it("stops compressing once the PNG cannot fit its limit, and keeps one of exactly the limit", async () => {
    let seed = 3;
    const strip = Uint8Array.from({ length: 64 * 96 * 4 }, () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) >>> 16) & 255);
    const whole = await encodeStrip(64, 96, strip);
    expect(whole).not.toBeNull();
    const size = whole!.length;
    expect(await encodeStrip(64, 96, strip, size)).toEqual(whole);
    expect(await encodeStrip(64, 96, strip, size - 1)).toBeNull();
  });

  it("encodes a strip of many pieces of rows whole, and its early stop in any piece", async () => {
    let seed = 5;
    const strip = Uint8Array.from({ length: 64 * 2000 * 4 }, () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) >>> 16) & 255);
    const png = await encodeStrip(64, 2000, strip);
    const decoded = PNG.sync.read(Buffer.from(png!));
    expect([decoded.width, decoded.height]).toEqual([64, 2000]);
    expect(new Uint8Array(decoded.data).every((value, at) => value === strip[at])).toBe(true);
    for (const limit of [1000, png!.length - 1]) expect(await encodeStrip(64, 2000, strip, limit)).toBeNull();
  });

  it("writes standard Base64 with its padding", () => {
    for (const length of [0, 1, 2, 3, 4, 5, 32768, 100_001]) {
      const bytes = Uint8Array.from({ length }, (_, at) => (at * 7919) & 255);
      expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    }
  });

  // What the worker hands back for a failed conversion.
  it.each([
    ["the conversion's own error", { code: "cape.gif.ratio", detail: "64×64" }, { code: "cape.gif.ratio", detail: "64×64" }],
    ["an error the engine threw", new TypeError("CompressionStream"), { code: "cape.gif.broken", detail: null }],
    ["another error value", { code: "io.read", detail: null }, { code: "cape.gif.broken", detail: null }],
    ["a text", "cape.gif.frames", { code: "cape.gif.broken", detail: null }],
  ])("shows %s as itself or as a broken file", (_name, thrown: unknown, shown) => {
    expect(conversionError(thrown)).toEqual(shown);
  });

  it("refuses a file over 4 MiB without reading it", async () => {
    const file = new File([new Uint8Array(8)], "big.gif", { type: "image/gif" });
    Object.defineProperty(file, "size", { value: GIF_LIMITS.sourceBytes + 1 });
    file.arrayBuffer = () => Promise.reject(new Error("read"));
    await expect(convertGifFile(file)).rejects.toEqual({ code: "cape.gif.tooLarge", detail: null });
  });
});
