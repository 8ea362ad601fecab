import { photoCut } from "./stageLogic";

/** Decodes a picture and cuts its largest centred 5:3 part into a canvas at most 2,400 px wide. */
export async function preparePhoto(source: string): Promise<HTMLCanvasElement> {
  const image = new Image();
  image.decoding = "async";
  image.src = source;
  await image.decode();
  const cut = photoCut(image.naturalWidth, image.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = cut.width;
  canvas.height = cut.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas");
  context.drawImage(image, cut.sx, cut.sy, cut.sw, cut.sh, 0, 0, cut.width, cut.height);
  return canvas;
}
