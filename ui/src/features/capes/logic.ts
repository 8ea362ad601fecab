// The cape state's rules as plain functions: drafts, the picture checks, which cape the wardrobe
// shows, and when an upload may reuse its request id.
import type { CapeAnimation, CapeItem, CapesView } from "../../service/records/capes";
import type { AppError } from "../../service/types";

/** A cape picture that has not been sent yet. */
export interface CapeDraft {
  /** The picture as a data URL. */
  src: string;
  animation: CapeAnimation | null;
  pngBase64: string;
  width: number;
  height: number;
  /** The file's size in bytes. */
  bytes: number;
  id: string;
  /** The key of the animated slot it is meant for, or null for the library. */
  slot: string | null;
  name: string;
}

/** The last upload try: a retry of the same draft under the same name sends the same request id. */
export interface UploadAttempt {
  draftId: string;
  name: string;
  requestId: string;
  revision: number;
}

export const DRAFT_KEY = "draft";
export const PNG_LIMIT = 2_097_152;
export const PNG_MIN_WIDTH = 64;
export const PNG_MAX_WIDTH = 4096;
export const DRAFT_NAME_LENGTH = 40;
/** How old the view may be before opening the wardrobe or focusing the window reloads it. */
export const CAPES_STALE_MS = 30_000;

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

export function capeError(code: string, detail: string | null = null): AppError {
  return { code, detail };
}

/** The name a PNG's file name suggests: no extension, no control characters or section signs, at most 40 characters. */
export function draftName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const stem = dot >= 0 ? fileName.slice(0, dot) : fileName;
  const clean = stem.replace(/[\u0000-\u001f\u007f§]/g, "").trim();
  return [...clean].slice(0, DRAFT_NAME_LENGTH).join("");
}

/** A draft as a cape item the wardrobe can show. */
export function draftItem(draft: CapeDraft): CapeItem {
  return {
    key: DRAFT_KEY,
    group: draft.slot === null ? "custom" : "animated",
    name: draft.name,
    version: draft.id,
    hasImage: true,
    animation: draft.animation,
    wearable: false,
    revision: null,
    canUpload: false,
    blocked: false,
    bytes: draft.bytes,
    addedAt: null,
    slot: null,
  };
}

export function findCape(view: CapesView | null, key: string | null): CapeItem | null {
  if (view === null || key === null) return null;
  return view.items.find((item) => item.key === key) ?? null;
}

/** The cape the wardrobe shows: the draft when picked, else the picked cape, else the worn one. */
export function capeShown(view: CapesView | null, pick: string | null, draft: CapeDraft | null): CapeItem | null {
  if (pick === DRAFT_KEY && draft !== null) return draftItem(draft);
  return findCape(view, pick) ?? findCape(view, view?.worn ?? null);
}

/** Why a draft cannot go to the library, or null when nothing stands in its way. */
export function uploadBlock(view: CapesView | null, draft: CapeDraft | null): "full" | "support" | null {
  if (draft === null || draft.slot !== null) return null;
  if (view === null || view.mode !== "library") return null;
  const management = view.management;
  if (management === null || management.canUpload) return null;
  return management.canWearCustom ? "full" : "support";
}

/** Whether drafts can be made at all: an online library the account may manage. */
export function canDraft(view: CapesView | null): boolean {
  return view !== null && view.mode === "library" && view.management?.canManage === true;
}

export function isGifFile(file: { name: string; type: string }): boolean {
  return file.type === "image/gif" || file.name.toLowerCase().endsWith(".gif");
}

const takesUploads = (item: CapeItem | null): item is CapeItem => item !== null && item.group === "animated" && item.canUpload;

/** The animated slot a GIF goes to: the given one, else the picked slot, else the first that takes uploads. */
export function gifSlot(view: CapesView | null, pick: string | null, given: string | null): string | null {
  if (given !== null) return given;
  const picked = findCape(view, pick);
  if (takesUploads(picked)) return picked.key;
  return view?.items.find((item) => takesUploads(item))?.key ?? null;
}

/** Refusals that need no reading of the file. */
export function draftRefusal(view: CapesView | null, file: { name: string; type: string; size: number }, slot: string | null): AppError | null {
  if (isGifFile(file)) return slot === null ? capeError("cape.gif.noSlot") : null;
  const management = view?.management;
  if (management?.canWearCustom === true && !management.canUpload) return capeError("cape.limit");
  // Checked before reading, so a huge file is never read whole.
  if (file.size > PNG_LIMIT) return capeError("cape.png.tooLarge");
  return null;
}

export function hasPngSignature(bytes: Uint8Array): boolean {
  return PNG_SIGNATURE.every((value, index) => bytes[index] === value);
}

/** The size problem of a decoded cape PNG, with the detail "W×H". */
export function pngDimensionError(width: number, height: number): AppError | null {
  const detail = `${width}×${height}`;
  if (width !== 2 * height) return capeError("cape.png.ratio", detail);
  if (width < PNG_MIN_WIDTH || width > PNG_MAX_WIDTH) return capeError("cape.png.size", detail);
  return null;
}

/**
 * The attempt an upload goes out with. The previous one is reused for the same draft and name, so
 * the service can tell a retry from a second upload.
 */
export function uploadAttempt(
  previous: UploadAttempt | null,
  draft: CapeDraft,
  name: string,
  revision: number,
  newRequestId: () => string,
): UploadAttempt {
  if (previous !== null && previous.draftId === draft.id && previous.name === name) return previous;
  return { draftId: draft.id, name, requestId: newRequestId(), revision };
}

/** After a failed upload: only a service that could not be reached keeps the request id. */
export function attemptAfterFailure(attempt: UploadAttempt | null, error: unknown): UploadAttempt | null {
  return errorCode(error) === "cape.unavailable" ? attempt : null;
}

/** Codes that mean the view is stale and must be read again. */
export function isStaleView(error: unknown): boolean {
  const code = errorCode(error);
  return code === "cape.conflict" || code === "cape.gone";
}

export function errorCode(error: unknown): string | null {
  if (typeof error !== "object" || error === null) return null;
  const code = (error as { code?: unknown }).code;
  return typeof code === "string" ? code : null;
}

/** The toast after an upload: its key and the label argument's cape (or the name when missing). */
export function uploadedToast(view: CapesView, draft: CapeDraft, name: string): { key: string; item: CapeItem | null; name: string } {
  const uploaded = view.uploaded;
  const key = uploaded?.deduplicated === true && draft.slot === null ? "cape.deduplicated" : "cape.uploaded";
  return { key, item: findCape(view, uploaded?.key ?? null), name };
}

/** The key of a picture in the cache: a new version of a cape is a new picture. */
export function pictureKey(item: Pick<CapeItem, "key" | "version">): string {
  return `${item.key}@${item.version}`;
}
