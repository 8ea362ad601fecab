import { DEFAULT_SKIN } from "./defaultSkin";
import homePhoto from "./home-photo.jpg";
import logoMark from "./logo.png";
import windowIcon from "./window-icon.png";

/** The page's own pictures: the home photo, the logo mark and the window icon, served with the page. */
export const PICTURES = { homePhoto, logoMark, windowIcon } as const;

export interface Assets {
  /** The home photo, decoded when the engine could; its address is photo.src. */
  photo: HTMLImageElement;
  defaultSkin: string;
  defaultHead: string;
}

/** A picture, loaded; rejects when it cannot be (the address is left out: it may be a whole data URL). */
export function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("the picture did not load"));
    image.src = src;
  });
}

/** The 8 × 8 head of a skin: the face with the hat layer's face over it, unsmoothed, as a PNG data URL. */
export function headFromSkin(skin: CanvasImageSource): string {
  const canvas = document.createElement("canvas");
  canvas.width = 8;
  canvas.height = 8;
  const context = canvas.getContext("2d");
  if (!context) return "";
  context.imageSmoothingEnabled = false;
  context.drawImage(skin, 8, 8, 8, 8, 0, 0, 8, 8);
  context.drawImage(skin, 40, 8, 8, 8, 0, 0, 8, 8);
  return canvas.toDataURL("image/png");
}

/** Loads the photo and the default skin together; a photo that will not decode is still returned. */
export async function loadAssets(): Promise<Assets> {
  const photo = new Image();
  photo.src = homePhoto;
  const [skin] = await Promise.all([loadImage(DEFAULT_SKIN), photo.decode().catch(() => undefined)]);
  return { photo, defaultSkin: DEFAULT_SKIN, defaultHead: headFromSkin(skin) };
}
