// Reading a dropped or picked file into a cape draft's picture.
import type { CapeAnimation } from "../../service/records/capes";
import type { AppError } from "../../service/types";
import { pictureSize } from "../../widgets/pictureSize";
import { capeError, hasPngSignature, isGifFile, pngDimensionError } from "./logic";

export interface PreparedPicture {
  src: string;
  animation: CapeAnimation | null;
  pngBase64: string;
  width: number;
  height: number;
}

export interface ConvertedGif {
  pngBase64: string;
  frames: number;
  frameWidth: number;
  frameHeight: number;
  delays: number[];
}

/** Turns a GIF into one vertical strip of frames (gifConvert.ts; tests hand in their own). */
export type GifCapeConverter = (file: File) => Promise<ConvertedGif>;

/** Decodes a picture for its size; rejects when it is no picture. */
export type PictureDecoder = (bytes: Uint8Array) => Promise<{ width: number; height: number }>;

export const decodePicture: PictureDecoder = pictureSize;

export function toBase64(bytes: Uint8Array): string {
  let text = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) text += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(text);
}

export interface PrepareOptions {
  convertGif: GifCapeConverter;
  decode: PictureDecoder;
}

/** Reads a cape file; failures are AppErrors with the code and detail the user is shown. */
export async function prepareCapeFile(file: File, options: PrepareOptions): Promise<PreparedPicture> {
  if (isGifFile(file)) {
    const gif = await options.convertGif(file);
    const { frames, frameWidth, frameHeight, delays } = gif;
    return {
      src: `data:image/png;base64,${gif.pngBase64}`,
      animation: { frames, frameWidth, frameHeight, delays },
      pngBase64: gif.pngBase64,
      width: frameWidth,
      height: frameHeight * frames,
    };
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!hasPngSignature(bytes)) throw capeError("cape.png.notPng");
  let size: { width: number; height: number };
  try {
    size = await options.decode(bytes);
  } catch {
    throw capeError("cape.png.notPng") satisfies AppError;
  }
  const problem = pngDimensionError(size.width, size.height);
  if (problem !== null) throw problem;
  const pngBase64 = toBase64(bytes);
  return { src: `data:image/png;base64,${pngBase64}`, animation: null, pngBase64, ...size };
}
