// What the capes panel and the cape editor show, as plain functions of the cape state: sections,
// the footer's action, the editor's chip and facts, and the card picture's crop.
import type { CapeAnimation, CapeItem, CapeManagement, CapesView } from "../../service/records/capes";
import type { LanguageCode } from "../../service/types";
import { LINKS } from "../../state/nav";
import { formatBytes } from "../../texts/format";
import { wardrobeDate } from "../../widgets/wardrobe/logic";
import { DRAFT_KEY, canDraft, type CapeDraft } from "./logic";

/** The maker's pages the wardrobe opens in the desktop's browser. */
export const CAPE_LINKS = {
  renew: `${LINKS.website}account/capes/#animated`,
  slot: `${LINKS.website}support/#animated-cape`,
  supporter: `${LINKS.website}support/#plans`,
} as const;

export type Translate = (key: string, ...values: unknown[]) => string;

export function capeStatusKey(view: CapesView | null, loading: boolean): string {
  if (loading || view === null || view.mode === "unread") return "cape.status.loading";
  return `cape.status.${view.mode}`;
}

/** The quota's marks: min(max(limit, used), 12), lit below used, marked over from limit on. */
export function quotaMarks(used: number, limit: number): { lit: boolean; over: boolean }[] {
  const count = Math.min(Math.max(limit, used), 12);
  return Array.from({ length: count }, (_, i) => ({ lit: i < used, over: i >= limit }));
}

/** The account may manage its library: an online library whose management allows it. */
export const mayManage = canDraft;

/** How many uploads the slot has left, or null when that is not known. */
export function uploadsLeft(item: CapeItem | null, management: CapeManagement | null): number | null {
  if (item?.slot == null || management === null || management.uploadsLimit === 0) return null;
  return Math.max(0, management.uploadsLimit - item.slot.uploadsUsed);
}

export const isLapsedSlot = (item: CapeItem | null) => item !== null && item.group === "animated" && item.slot !== null && !item.slot.active;

export type CapeAction =
  | { kind: "send"; label: string; icon: "spin" | "lock" | "upload"; disabled: boolean; locked: boolean }
  | { kind: "renew" }
  | { kind: "uploadGif" }
  | { kind: "support" }
  | { kind: "wear"; label: string; icon: "spin" | "check" | null; enabled: boolean };

export interface ActionInput {
  view: CapesView | null;
  shown: CapeItem | null;
  draft: CapeDraft | null;
  lock: "full" | "support" | null;
  loading: boolean;
  wearing: boolean;
  managing: boolean;
  pick: string | null;
}

/** The footer's one action button: the first rule that applies. */
export function capeAction(input: ActionInput, t: Translate, label: (item: CapeItem) => string): CapeAction {
  const { view, shown, draft, lock, loading, wearing, managing } = input;
  const management = view?.management ?? null;
  if (shown !== null && shown.key === DRAFT_KEY && draft !== null) {
    const slot = draft.slot === null ? null : (view?.items.find((item) => item.key === draft.slot) ?? null);
    const text = managing
      ? t("cape.uploading")
      : draft.slot !== null
        ? t("cape.uploadTo", slot === null ? "" : label(slot))
        : t("cape.uploadToLibrary");
    return {
      kind: "send",
      label: text,
      icon: managing ? "spin" : lock !== null ? "lock" : "upload",
      disabled: managing || (draft.slot === null && draft.name.trim() === ""),
      locked: lock !== null,
    };
  }
  if (view?.mode === "library" && isLapsedSlot(shown)) return { kind: "renew" };
  if (mayManage(view) && shown?.group === "animated" && !shown.hasImage && !shown.blocked && shown.canUpload) return { kind: "uploadGif" };
  if (view?.mode === "library" && shown?.group === "custom" && !shown.blocked && management?.canWearCustom === false) return { kind: "support" };

  const worn = view?.worn ?? "";
  const pickedOther = shown !== null && shown.key !== worn;
  const enabled = pickedOther && shown.wearable && !loading && !wearing && !managing && view?.mode !== "unavailable";
  let text: string;
  let icon: "spin" | "check" | null = "check";
  if (wearing) {
    text = t("cape.wearing");
    icon = "spin";
  } else if (pickedOther) {
    text = t(shown.wearable ? "cape.wear" : "cape.notWearable");
    if (!shown.wearable) icon = null;
  } else if (worn !== "" && view !== null) {
    text = t("cape.wornNow");
  } else if (loading || view === null) {
    text = t("cape.status.loading");
    icon = null;
  } else {
    text = t("cape.status.unavailable");
  }
  return { kind: "wear", label: text, icon, enabled };
}

export type Chip = { key: string; tone: "danger" | "warn" | null } | null;

/** The editor's chip: the first that applies. */
export function editorChip(shown: CapeItem, worn: string): Chip {
  if (shown.key === DRAFT_KEY) return { key: "cape.notUploaded", tone: null };
  if (shown.blocked) return { key: "cape.state.blocked", tone: "danger" };
  if (isLapsedSlot(shown)) return { key: "cape.state.lapsed", tone: "warn" };
  if (shown.key === worn) return { key: "cape.wornNow", tone: null };
  if (shown.hasImage || shown.key === "none") return { key: "cape.tryingOn", tone: null };
  return null;
}

/** The editor's kind line. */
export function editorKind(shown: CapeItem, draft: CapeDraft | null): string {
  if (shown.key === DRAFT_KEY) return draft?.slot != null ? "cape.kind.animated" : "cape.new";
  return `cape.kind.${shown.group}`;
}

/** A date as year, month and day (numeric) in the page's language; empty when unknown. */
export const capeDate = (value: string | number | null | undefined, language: LanguageCode) => wardrobeDate(value, language);

const loopSeconds = (animation: CapeAnimation) => (animation.delays.reduce((sum, delay) => sum + delay, 0) / 100).toFixed(1);

export interface FactsInput {
  view: CapesView | null;
  shown: CapeItem;
  draft: CapeDraft | null;
  lock: "full" | "support" | null;
  /** The delete button is hovered, focused or held. */
  armed: boolean;
  language: LanguageCode;
}

/** The editor's facts line and whether it is a warning. */
export function editorFacts(input: FactsInput, t: Translate): { text: string; warn: boolean } {
  const { view, shown, draft, lock, armed, language } = input;
  const management = view?.management ?? null;
  const join = (parts: (string | null | false)[]) => ({ text: parts.filter((part): part is string => !!part).join(" · "), warn: false });
  if (shown.key === DRAFT_KEY && draft !== null) {
    if (draft.slot === null)
      return join([`${draft.width}×${draft.height}`, formatBytes(draft.bytes), t(lock === "support" ? "cape.meta.previewOnly" : "cape.meta.notAutoWorn")]);
    const slot = view?.items.find((item) => item.key === draft.slot) ?? null;
    const left = uploadsLeft(slot, management);
    return join([
      draft.animation === null ? null : t("cape.meta.frames", draft.animation.frames, loopSeconds(draft.animation)),
      left !== null && t("cape.meta.usesOne", left),
    ]);
  }
  if (armed) return { text: t(shown.key === view?.worn ? "cape.deleteWornHint" : "cape.deleteHint"), warn: true };
  if (shown.blocked) return join([t(shown.group === "custom" ? "cape.meta.blockedOwn" : "cape.meta.blocked")]);
  if (shown.group === "animated") {
    if (isLapsedSlot(shown)) return join([t("cape.meta.lapsed", capeDate(shown.slot?.retainedUntil, language))]);
    const left = uploadsLeft(shown, management);
    return join([
      shown.animation !== null ? t("cape.meta.frames", shown.animation.frames, loopSeconds(shown.animation)) : t("cape.meta.emptySlot"),
      shown.slot?.expiresAt ? t("cape.meta.ends", capeDate(shown.slot.expiresAt, language)) : null,
      shown.canUpload ? left !== null && t("cape.meta.uploadsLeft", left) : t("cape.meta.locked", capeDate(shown.slot?.periodEndsAt, language)),
    ]);
  }
  if (shown.group === "custom") {
    if (management?.canWearCustom === false) return join([t("cape.meta.supporterLapsed")]);
    return join([
      shown.addedAt ? t("cape.meta.uploadedOn", capeDate(shown.addedAt, language)) : t("cape.meta.history"),
      shown.bytes !== null && formatBytes(shown.bytes),
    ]);
  }
  if (shown.group === "granted") return join([shown.addedAt ? t("cape.meta.grantedOn", capeDate(shown.addedAt, language)) : null]);
  if (shown.group === "official") return join([shown.key !== view?.worn && t("cape.officialNote")]);
  if (shown.key === "follow") return join([t(shown.hasImage ? "cape.meta.follow" : "cape.meta.followNone")]);
  return join([]);
}

/** The front face of a cape on its card: where to cut it from the picture and how large to draw it. */
export interface CardCrop {
  scale: number;
  x: number;
  y: number;
  width: number;
  height: number;
  /** The canvas size, reduced so the card never draws wider than 240 pixels. */
  outWidth: number;
  outHeight: number;
  smooth: boolean;
}

export function cardCrop(pictureWidth: number, animation: CapeAnimation | null): CardCrop {
  const s = (animation?.frameWidth ?? pictureWidth) / 64;
  const f = Math.min(1, 240 / (10 * s));
  return {
    scale: s,
    x: s,
    y: s,
    width: 10 * s,
    height: 16 * s,
    outWidth: Math.max(1, Math.round(10 * s * f)),
    outHeight: Math.max(1, Math.round(16 * s * f)),
    smooth: s > 1,
  };
}

/** The sections of the panel below the basic row, in order, with the items each shows. */
export function capeSections(view: CapesView | null) {
  const items = view?.items ?? [];
  const of = (group: CapeItem["group"]) => items.filter((item) => item.group === group);
  const management = view?.management ?? null;
  return {
    basic: of("basic"),
    custom: of("custom"),
    animated: of("animated"),
    showCustom: of("custom").length > 0 || (view?.mode === "library" && management?.canManage === true),
    showAnimated: of("animated").length > 0 || management?.animatedEnabled === true,
    others: (["granted", "official", "builtin"] as const).map((group) => ({ group, items: of(group) })).filter((entry) => entry.items.length > 0),
  };
}

export { DRAFT_KEY };
