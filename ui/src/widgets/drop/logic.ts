export type DragKind = "none" | "window" | "studio";

interface Named {
  name: string;
  type: string;
}

export const isSong = (file: Named) => /\.(mp3|wav|ogg)$/i.test(file.name);
export const isPicture = (file: Named) => /\.(png|gif)$/i.test(file.name) || file.type === "image/png" || file.type === "image/gif";
export const isGif = (file: Named) => file.type.endsWith("gif") || /\.gif$/i.test(file.name);
export const isZip = (file: Named) => /\.zip$/i.test(file.name) || file.type.includes("zip");

/** Only drags that carry files count. */
export function carriesFiles(types: readonly string[]): boolean {
  return types.includes("Files");
}

/** The drag kind while files are dragged over the window. */
export function dragKindOver(items: readonly { kind: string; type: string }[], studioOpen: boolean): DragKind {
  const picture = items.some((item) => item.kind === "file" && item.type.startsWith("image/"));
  return studioOpen && picture ? "studio" : "window";
}

export type DropPlan<F extends Named> =
  | { kind: "nothing" }
  | { kind: "songs"; files: F[] }
  | { kind: "picture" | "zip" | "unknown"; file: F; several: boolean };

/** What a drop does: every file a song, or else the first file by its kind. */
export function planDrop<F extends Named>(files: readonly F[]): DropPlan<F> {
  const [first] = files;
  if (first === undefined) return { kind: "nothing" };
  if (files.every(isSong)) return { kind: "songs", files: [...files] };
  const several = files.length > 1;
  if (isPicture(first)) return { kind: "picture", file: first, several };
  if (isZip(first)) return { kind: "zip", file: first, several };
  return { kind: "unknown", file: first, several };
}

/** Where a picture dropped with the wardrobe closed goes, by its size. */
export function pictureTarget(width: number, height: number): "skin" | "cape" | null {
  if (width === 64 && height === 64) return "skin";
  if ((width === 22 && height === 17) || (width >= 64 && width === 2 * height)) return "cape";
  return null;
}

/** A PNG larger than the cape limit can be neither a skin nor a cape: refused before it is decoded. */
export const PICTURE_LIMIT = 2_097_152;

export function withoutExtension(name: string, pattern: RegExp): string {
  return name.replace(pattern, "");
}

/** The overlay's title while busy: the file's name less a final .zip, .mp3, .wav or .ogg. */
export function busyTitle(name: string): string {
  return withoutExtension(name, /\.(zip|mp3|wav|ogg)$/i);
}
