// The skins panel's rules: the page's own check of an added file, the name it suggests, which
// skin is shown, and the rectangles of a card's front view.
import type { SkinItem, SkinState } from "../../service/records/capes";
import type { AppError } from "../../service/types";

export const SKIN_FILE_LIMIT = 1_048_576;
export const SKIN_NAME_LIMIT = 32;
/** The page-side id of the account's own skin picture; never sent. */
export const OWN = "own";

export const skinInvalid = (): AppError => ({ code: "skin.invalid", detail: null });

/** The file name without its last extension, trimmed, at most 32 UTF-16 code units. */
export function skinNameFromFile(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const base = dot >= 0 ? fileName.slice(0, dot) : fileName;
  return base.trim().slice(0, SKIN_NAME_LIMIT);
}

/** Whether a file may be a skin before it is read: at most 1 MiB, a PNG by name or type. */
export function skinFileAllowed(file: { name: string; type: string; size: number }): boolean {
  if (file.size > SKIN_FILE_LIMIT) return false;
  return file.name.toLowerCase().endsWith(".png") || file.type === "image/png";
}

export const isSkinSize = (width: number, height: number) => width === 64 && (height === 64 || height === 32);

export function base64Of(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** The pick after an addition: the first item that is new, else the answer's first item. */
export function pickAfterAdd(next: SkinState, previous: SkinState | null): string | null {
  const before = new Set(previous?.items.map((item) => item.id) ?? []);
  return next.items.find((item) => !before.has(item.id))?.id ?? next.items[0]?.id ?? null;
}

export interface ShownSkin {
  id: string;
  name: string;
  src: string;
  slim: boolean;
  kept: boolean;
}

/** The skin the stage shows on the skins tab: the picked library skin, else the own one. */
export function shownSkin(
  skins: SkinState | null,
  pick: string,
  account: { name: string; skin: string | null } | null,
  defaultSkin: string,
): ShownSkin {
  const item: SkinItem | undefined = skins?.items.find((entry) => entry.id === pick);
  if (item) return { id: item.id, name: item.name, src: item.image, slim: item.slim, kept: true };
  return {
    id: OWN,
    name: account?.name ?? "",
    src: skins?.own ?? account?.skin ?? defaultSkin,
    slim: skins?.ownSlim ?? false,
    kept: false,
  };
}

export interface CardCopy {
  from: [x: number, y: number, width: number, height: number];
  to: [x: number, y: number];
  mirrored?: boolean;
}

/** The copies that draw a skin's front view on a 16 × 32 canvas, in drawing order. */
export function cardCopies(slim: boolean, height: number): CardCopy[] {
  const w = slim ? 3 : 4;
  const tall = height >= 64;
  const copies: CardCopy[] = [
    { from: [8, 8, 8, 8], to: [4, 0] },
    { from: [20, 20, 8, 12], to: [4, 8] },
    { from: [44, 20, w, 12], to: [4 - w, 8] },
    tall ? { from: [36, 52, w, 12], to: [12, 8] } : { from: [44, 20, w, 12], to: [12, 8], mirrored: true },
    { from: [4, 20, 4, 12], to: [4, 20] },
    tall ? { from: [20, 52, 4, 12], to: [8, 20] } : { from: [4, 20, 4, 12], to: [8, 20], mirrored: true },
    { from: [40, 8, 8, 8], to: [4, 0] },
  ];
  if (tall)
    copies.push(
      { from: [20, 36, 8, 12], to: [4, 8] },
      { from: [44, 36, w, 12], to: [4 - w, 8] },
      { from: [52, 52, w, 12], to: [12, 8] },
      { from: [4, 36, 4, 12], to: [4, 20] },
      { from: [4, 52, 4, 12], to: [8, 20] },
    );
  return copies;
}
