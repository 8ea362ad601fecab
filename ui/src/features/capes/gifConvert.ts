// The converter the wardrobe uses for a dropped or picked GIF: the size is refused before the file
// is read, and the work runs in a worker where the page has one.
import type { AppError } from "../../service/types";
import { GIF_LIMITS, convertGifBytes } from "./gif";
import type { ConvertedGif, GifCapeConverter } from "./prepare";

type WorkerAnswer = { ok: true; result: ConvertedGif } | { ok: false; error: AppError };

const tooLarge = (): AppError => ({ code: "cape.gif.tooLarge", detail: null });

export const convertGifFile: GifCapeConverter = async (file) => {
  if (file.size > GIF_LIMITS.sourceBytes) throw tooLarge();
  const bytes = await file.arrayBuffer();
  if (bytes.byteLength > GIF_LIMITS.sourceBytes) throw tooLarge();
  if (typeof Worker === "undefined") return convertGifBytes(new Uint8Array(bytes));
  return new Promise<ConvertedGif>((resolve, reject) => {
    const worker = new Worker(new URL("./gifWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<WorkerAnswer>) => {
      worker.terminate();
      if (event.data.ok) resolve(event.data.result);
      else reject(event.data.error);
    };
    worker.onerror = () => {
      worker.terminate();
      reject({ code: "cape.gif.broken", detail: null } satisfies AppError);
    };
    worker.postMessage(bytes, [bytes]);
  });
};
