// Card pictures: the front face of a cape cut from its picture, one data URL per frame, cut once
// per picture and shared by every card that shows it.
import type { CapeAnimation } from "../../service/records/capes";
import { keptAttempt, loadImage } from "../../widgets/wardrobe/pictures";
import { cardCrop } from "./panel";

export interface CutPicture {
  frames: string[];
  crisp: boolean;
}

const cut = new Map<string, Promise<CutPicture>>();

async function cutFrames(src: string, animation: CapeAnimation | null): Promise<CutPicture> {
  const image = await loadImage(src);
  const crop = cardCrop(image.naturalWidth, animation);
  const canvas = document.createElement("canvas");
  canvas.width = crop.outWidth;
  canvas.height = crop.outHeight;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no canvas");
  context.imageSmoothingEnabled = crop.smooth;
  const count = animation?.frames ?? 1;
  const frames: string[] = [];
  for (let i = 0; i < count; i++) {
    context.clearRect(0, 0, canvas.width, canvas.height);
    const y = crop.y + i * (animation?.frameHeight ?? 0);
    context.drawImage(image, crop.x, y, crop.width, crop.height, 0, 0, canvas.width, canvas.height);
    frames.push(canvas.toDataURL("image/png"));
  }
  return { frames, crisp: crop.scale === 1 };
}

/** The card frames of a picture; a failure is forgotten so the next card tries again. */
export function cardFrames(key: string, src: string, animation: CapeAnimation | null): Promise<CutPicture> {
  return keptAttempt(cut, key, () => cutFrames(src, animation));
}
