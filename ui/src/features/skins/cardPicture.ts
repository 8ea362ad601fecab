// The front view of a skin on its card: a 16 × 32 canvas drawn from rectangle copies, cached by
// arm model and picture.
import { keptAttempt, loadImage } from "../../widgets/wardrobe/pictures";
import { cardCopies } from "./logic";

const drawn = new Map<string, Promise<string>>();

async function draw(src: string, slim: boolean): Promise<string> {
  const image = await loadImage(src);
  const canvas = document.createElement("canvas");
  canvas.width = 16;
  canvas.height = 32;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no canvas");
  context.imageSmoothingEnabled = false;
  for (const { from, to, mirrored } of cardCopies(slim, image.naturalHeight)) {
    const [x, y, width, height] = from;
    if (mirrored) {
      context.save();
      context.translate(to[0] + width, to[1]);
      context.scale(-1, 1);
      context.drawImage(image, x, y, width, height, 0, 0, width, height);
      context.restore();
    } else {
      context.drawImage(image, x, y, width, height, to[0], to[1], width, height);
    }
  }
  return canvas.toDataURL("image/png");
}

/** The card picture; a failed one is dropped so it is tried again. */
export function skinCardPicture(src: string, slim: boolean): Promise<string> {
  return keptAttempt(drawn, `${slim ? "s" : "c"}:${src}`, () => draw(src, slim));
}
