// Animated capes arrive as GIFs and are sent as one RGBA PNG strip of their frames, top to bottom.
// The conversion reads the GIF itself, so that frames are composed the same way whatever the
// engine's own decoder does, and it runs in a worker (gifWorker.ts) so the page never stalls.
import type { AppError } from "../../service/types";
import type { ConvertedGif } from "./prepare";

export const GIF_LIMITS = {
  sourceBytes: 4_194_304,
  pngBytes: 2_097_152,
  minFrames: 2,
  maxFrames: 64,
  minWidth: 64,
  maxWidth: 512,
  pixels: 2_097_152,
  minDelay: 2,
  maxDelay: 100,
  defaultDelay: 10,
} as const;

const gifError = (code: string, detail: string | null = null): AppError => ({ code: `cape.gif.${code}`, detail });
const broken = () => gifError("broken");

/** What a failed conversion shows: its own error, or "cape.gif.broken" for anything else it threw. */
export function conversionError(error: unknown): AppError {
  const { code, detail } = (typeof error === "object" && error !== null ? error : {}) as { code?: unknown; detail?: unknown };
  return typeof code === "string" && code.startsWith("cape.gif.") && (detail === null || typeof detail === "string") ? { code, detail } : broken();
}

export interface GifFrame {
  left: number;
  top: number;
  width: number;
  height: number;
  interlaced: boolean;
  table: Uint8Array | null;
  minCodeSize: number;
  data: Uint8Array;
  disposal: number;
  transparent: number | null;
  delay: number;
}

export interface DecodedGif {
  width: number;
  height: number;
  frames: GifFrame[];
}

class Reader {
  at = 0;
  constructor(readonly bytes: Uint8Array) {}
  get left() {
    return this.bytes.length - this.at;
  }
  byte(): number {
    if (this.at >= this.bytes.length) throw broken();
    return this.bytes[this.at++]!;
  }
  u16(): number {
    const low = this.byte();
    return low | (this.byte() << 8);
  }
  take(count: number): Uint8Array {
    if (count > this.left) throw broken();
    const out = this.bytes.subarray(this.at, this.at + count);
    this.at += count;
    return out;
  }
  /** Data sub-blocks up to the empty one, joined. */
  subBlocks(): Uint8Array[] {
    const blocks: Uint8Array[] = [];
    for (let size = this.byte(); size !== 0; size = this.byte()) blocks.push(this.take(size));
    return blocks;
  }
}

function joined(blocks: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(blocks.reduce((sum, block) => sum + block.length, 0));
  let at = 0;
  for (const block of blocks) {
    out.set(block, at);
    at += block.length;
  }
  return out;
}

/** The GIF's screen and frames; throws "cape.gif.broken" for anything it cannot read. */
export function decodeGif(bytes: Uint8Array): DecodedGif {
  const head = String.fromCharCode(...bytes.subarray(0, 6));
  if (bytes.length < 13 || (head !== "GIF87a" && head !== "GIF89a")) throw broken();
  const reader = new Reader(bytes);
  reader.at = 6;
  let width = reader.u16();
  let height = reader.u16();
  const packed = reader.byte();
  reader.at = 13;
  const globalTable = packed & 0x80 ? reader.take(3 * 2 ** ((packed & 7) + 1)) : null;
  const frames: GifFrame[] = [];
  let control = { disposal: 0, transparent: null as number | null, delay: 0 };
  while (reader.left > 0) {
    const block = reader.byte();
    if (block === 0x21) {
      const label = reader.byte();
      const blocks = reader.subBlocks();
      const first = blocks[0];
      if (label === 0xf9 && first !== undefined && first.length >= 4) {
        const flags = first[0]!;
        control = {
          disposal: (flags >> 2) & 7,
          transparent: flags & 1 ? first[3]! : null,
          delay: first[1]! + 256 * first[2]!,
        };
      }
    } else if (block === 0x2c) {
      const left = reader.u16();
      const top = reader.u16();
      const frameWidth = reader.u16();
      const frameHeight = reader.u16();
      const flags = reader.byte();
      const localTable = flags & 0x80 ? reader.take(3 * 2 ** ((flags & 7) + 1)) : null;
      const minCodeSize = reader.byte();
      const data = joined(reader.subBlocks());
      frames.push({
        left,
        top,
        width: frameWidth,
        height: frameHeight,
        interlaced: (flags & 0x40) !== 0,
        table: localTable ?? globalTable,
        minCodeSize,
        data,
        ...control,
      });
      control = { disposal: 0, transparent: null, delay: 0 };
    } else {
      break;
    }
  }
  if ((width === 0 || height === 0) && frames[0]) {
    width = frames[0].width;
    height = frames[0].height;
  }
  return { width, height, frames };
}

/** width × height colour indices of one frame; data that ends early leaves the rest at 0. */
export function decompressFrame(minCodeSize: number, data: Uint8Array, count: number): Uint8Array {
  if (minCodeSize < 1 || minCodeSize > 11) throw broken();
  const out = new Uint8Array(count);
  const clear = 1 << minCodeSize;
  const end = clear + 1;
  // Each entry: its previous entry, its last index, its first index and its length; strings are
  // read backwards.
  const prefix = new Int32Array(4096);
  const suffix = new Uint8Array(4096);
  const head = new Uint8Array(4096);
  const length = new Int32Array(4096);
  for (let i = 0; i < clear; i++) {
    prefix[i] = -1;
    suffix[i] = i & 0xff;
    head[i] = i & 0xff;
    length[i] = 1;
  }
  let width = minCodeSize + 1;
  let next = clear + 2;
  let previous = -1;
  let written = 0;
  let bits = 0;
  let buffer = 0;
  let at = 0;
  while (written < count) {
    while (bits < width && at < data.length) {
      buffer |= data[at++]! << bits;
      bits += 8;
    }
    if (bits < width) break;
    const code = buffer & ((1 << width) - 1);
    buffer >>>= width;
    bits -= width;
    if (code === clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code === end || code > next) break;
    if (previous < 0) {
      if (code >= clear) break;
      out[written++] = suffix[code]!;
      previous = code;
      continue;
    }
    const first = code === next ? head[previous]! : head[code]!;
    if (next < 4096) {
      prefix[next] = previous;
      suffix[next] = first;
      head[next] = head[previous]!;
      length[next] = length[previous]! + 1;
      next++;
      if (next === 1 << width && next < 4096) width++;
    }
    // The string, written from its end backwards; what lies past the frame is dropped.
    const size = length[code]!;
    let place = written + size - 1;
    for (let c = code; c >= 0; c = prefix[c]!, place--) if (place < count) out[place] = suffix[c]!;
    written += size;
    previous = code;
  }
  return out;
}

/** The canvas row of each decoded row of a frame of that height. */
export function rowOrder(height: number, interlaced: boolean): number[] {
  if (!interlaced) return Array.from({ length: height }, (_, row) => row);
  const rows: number[] = [];
  for (const [start, step] of [
    [0, 8],
    [4, 8],
    [2, 4],
    [1, 2],
  ] as const)
    for (let row = start; row < height; row += step) rows.push(row);
  return rows;
}

/** Each colour index as the RGBA bytes it paints: an index past the table is opaque black. */
function paletteOf(table: Uint8Array): Uint32Array {
  const colours = new Uint32Array(4096);
  const bytes = new Uint8Array(colours.buffer);
  for (let index = 0; index < 4096; index++) {
    const inside = 3 * index + 2 < table.length;
    bytes[index * 4] = inside ? table[3 * index]! : 0;
    bytes[index * 4 + 1] = inside ? table[3 * index + 1]! : 0;
    bytes[index * 4 + 2] = inside ? table[3 * index + 2]! : 0;
    bytes[index * 4 + 3] = 255;
  }
  return colours;
}

/** Every frame composed as a viewer shows it: frames × width × height RGBA pixels. */
export function composeFrames(gif: DecodedGif): Uint8Array {
  const { width, height, frames } = gif;
  const frameBytes = width * height * 4;
  const strip = new Uint8Array(frameBytes * frames.length);
  const canvas = new Uint8Array(frameBytes);
  // One pixel a word: the words hold the RGBA bytes in memory order, whatever the machine's.
  const pixels = new Uint32Array(canvas.buffer);
  const palettes = new Map<Uint8Array, Uint32Array>();
  frames.forEach((frame, n) => {
    if (frame.width > width || frame.height > height || frame.table === null) throw broken();
    const kept = frame.disposal === 3 ? canvas.slice() : null;
    const indices = decompressFrame(frame.minCodeSize, frame.data, frame.width * frame.height);
    let colours = palettes.get(frame.table);
    if (colours === undefined) palettes.set(frame.table, (colours = paletteOf(frame.table)));
    const transparent = frame.transparent ?? -1;
    const columns = Math.max(0, Math.min(frame.width, width - frame.left));
    const rows = rowOrder(frame.height, frame.interlaced);
    for (let decoded = 0; decoded < frame.height; decoded++) {
      const y = frame.top + rows[decoded]!;
      if (y >= height) continue;
      const from = decoded * frame.width;
      const to = y * width + frame.left;
      for (let c = 0; c < columns; c++) {
        const index = indices[from + c]!;
        if (index !== transparent) pixels[to + c] = colours[index]!;
      }
    }
    strip.set(canvas, n * frameBytes);
    if (frame.disposal === 2) {
      for (let y = frame.top; y < Math.min(frame.top + frame.height, height); y++)
        canvas.fill(0, (y * width + frame.left) * 4, (y * width + Math.min(frame.left + frame.width, width)) * 4);
    } else if (kept !== null) {
      canvas.set(kept);
    }
  });
  return strip;
}

export function gifDelay(delay: number): number {
  if (delay === 0 || delay === 1) return GIF_LIMITS.defaultDelay;
  return Math.min(GIF_LIMITS.maxDelay, Math.max(GIF_LIMITS.minDelay, delay));
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** What the PNG adds around its compressed data: signature, IHDR, the IDAT's frame and IEND. */
const PNG_FRAME_BYTES = 8 + 25 + 12 + 12;

/** Raw rows handed to the compressor at a time: the rows are made as it goes, never all at once. */
const RAW_PIECE_BYTES = 1 << 18;

/**
 * The zlib stream of the strip's raw rows (each a filter byte 0 and the row's RGBA bytes); once it
 * grows past `limit` bytes the compression stops and the answer is null, so a strip that cannot
 * fit is not compressed to its end.
 */
async function deflateRows(width: number, height: number, rgba: Uint8Array, limit: number): Promise<Uint8Array | null> {
  if (typeof CompressionStream === "undefined") throw broken();
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  let over = false;
  const reading = (async () => {
    for (let read = await reader.read(); !read.done; read = await reader.read()) {
      parts.push(read.value);
      size += read.value.length;
      if (size > limit) {
        over = true;
        await reader.cancel();
        return;
      }
    }
  })();
  const rowBytes = width * 4;
  const rowsAtOnce = Math.max(1, Math.floor(RAW_PIECE_BYTES / (rowBytes + 1)));
  try {
    for (let y = 0; y < height && !over; y += rowsAtOnce) {
      const rows = Math.min(rowsAtOnce, height - y);
      const piece = new Uint8Array(rows * (rowBytes + 1));
      for (let r = 0; r < rows; r++) piece.set(rgba.subarray((y + r) * rowBytes, (y + r + 1) * rowBytes), r * (rowBytes + 1) + 1);
      await writer.ready;
      if (over) break;
      void writer.write(piece).catch(() => undefined);
    }
    if (over) void writer.abort().catch(() => undefined);
    else await writer.close();
  } catch {
    if (!over) throw broken();
  }
  await reading;
  return over ? null : joined(parts);
}

/** The strip as an RGBA PNG, rows unfiltered, one IDAT; null when it would be larger than `limit` bytes. */
export async function encodeStrip(width: number, height: number, rgba: Uint8Array, limit = Infinity): Promise<Uint8Array | null> {
  let compressed: Uint8Array | null;
  try {
    compressed = await deflateRows(width, height, rgba, limit - PNG_FRAME_BYTES);
  } catch {
    throw broken();
  }
  if (compressed === null) return null;
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10), chunk("IHDR", header), chunk("IDAT", compressed), chunk("IEND", new Uint8Array())];
  return joined(parts);
}

const BASE64 = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

/** Standard Base64 with "=" padding, written as ASCII bytes and read as one text. */
export function base64Of(bytes: Uint8Array): string {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let to = 0;
  let i = 0;
  for (; i + 3 <= bytes.length; i += 3) {
    const group = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[to++] = BASE64[group >>> 18]!;
    out[to++] = BASE64[(group >>> 12) & 63]!;
    out[to++] = BASE64[(group >>> 6) & 63]!;
    out[to++] = BASE64[group & 63]!;
  }
  const rest = bytes.length - i;
  if (rest > 0) {
    const group = (bytes[i]! << 16) | (rest === 2 ? bytes[i + 1]! << 8 : 0);
    out[to++] = BASE64[group >>> 18]!;
    out[to++] = BASE64[(group >>> 12) & 63]!;
    out[to++] = rest === 2 ? BASE64[(group >>> 6) & 63]! : 61;
    out[to++] = 61;
  }
  return new TextDecoder().decode(out);
}

/** The whole conversion of a GIF's bytes; rejects with the AppError the page shows. */
export async function convertGifBytes(bytes: Uint8Array): Promise<ConvertedGif> {
  if (bytes.length > GIF_LIMITS.sourceBytes) throw gifError("tooLarge");
  const gif = decodeGif(bytes);
  const { width, height } = gif;
  const count = gif.frames.length;
  if (count < GIF_LIMITS.minFrames || count > GIF_LIMITS.maxFrames) throw gifError("frames", String(count));
  if (width !== height * 2) throw gifError("ratio", `${width}×${height}`);
  if (width < GIF_LIMITS.minWidth || width > GIF_LIMITS.maxWidth) throw gifError("size", `${width}×${height}`);
  if (width * height * count > GIF_LIMITS.pixels)
    throw gifError("pixels", String(Math.floor(GIF_LIMITS.pixels / (width * height))));
  const strip = composeFrames(gif);
  const png = await encodeStrip(width, height * count, strip, GIF_LIMITS.pngBytes);
  if (png === null || png.length > GIF_LIMITS.pngBytes) throw gifError("pngTooLarge");
  return {
    pngBase64: base64Of(png),
    frames: count,
    frameWidth: width,
    frameHeight: height,
    delays: gif.frames.map((frame) => gifDelay(frame.delay)),
  };
}
