// The GIF conversion off the page's thread: an ArrayBuffer in, the converted strip or the
// conversion's AppError out.
import { conversionError, convertGifBytes } from "./gif";

self.onmessage = async (event: MessageEvent<ArrayBuffer>) => {
  try {
    const result = await convertGifBytes(new Uint8Array(event.data));
    self.postMessage({ ok: true, result });
  } catch (error) {
    self.postMessage({ ok: false, error: conversionError(error) });
  }
};
