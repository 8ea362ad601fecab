// The GIF conversion off the page's thread: an ArrayBuffer in, the converted strip or the
// conversion's AppError out.
import { isAppError } from "../../service/types";
import { convertGifBytes } from "./gif";

self.onmessage = async (event: MessageEvent<ArrayBuffer>) => {
  try {
    const result = await convertGifBytes(new Uint8Array(event.data));
    self.postMessage({ ok: true, result });
  } catch (error) {
    self.postMessage({ ok: false, error: isAppError(error) ? error : { code: "cape.gif.broken", detail: null } });
  }
};
