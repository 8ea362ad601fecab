// The pills above the home page's greeting: a known launcher update, an unlinked website account,
// a supporter plan and an animated cape's slot about to end. Each but the update can be dismissed
// for good.
import type { CapeItem } from "../../service/records/capes";
import type { CommunityStatus } from "../../service/records/community";
import { LINKS } from "../../state/nav";
import type { Ports } from "../../state/ports";
import type { Translate } from "../../texts/translate";

type UpdateNotice = NonNullable<ReturnType<Ports["update"]["notice"]>>;

export type NoticeAction = { kind: "sheet"; sheet: "update" | "bind" } | { kind: "url"; url: string };

export interface HomeNotice {
  id: string;
  text: string;
  action: NoticeAction;
  /** The key it is dismissed under, or null when it cannot be dismissed. */
  dismissKey: string | null;
}

export interface NoticeFacts {
  update: UpdateNotice | null;
  community: CommunityStatus | null;
  /** The current account's capes. */
  capes: readonly CapeItem[];
  /** Whether the notice of this key was dismissed. */
  hidden(key: string): boolean;
  now: number;
}

const DAY_MS = 86_400_000;
/** A plan ending within this many days is announced. */
export const ENDING_DAYS = 7;

/** Whole days left until `end` (rounded up, 0 at least) when it is within a week of `now`, else null. */
export function daysLeft(end: string | undefined, now: number): number | null {
  const at = end === undefined ? Number.NaN : Date.parse(end);
  if (!Number.isFinite(at) || at - now > ENDING_DAYS * DAY_MS) return null;
  return Math.max(0, Math.ceil((at - now) / DAY_MS));
}

function updateText(t: Translate, update: UpdateNotice): string {
  switch (update.phase) {
    case "downloading":
      return t("home.updateDownloading", update.percent);
    case "verifying":
      return t("home.updateVerifying");
    case "restarting":
      return t("home.updateRestarting");
    default:
      return t("home.updateFound", update.version);
  }
}

/** The home page's notices, in the order they are shown. */
export function homeNotices(facts: NoticeFacts, t: Translate): HomeNotice[] {
  const notices: HomeNotice[] = [];
  if (facts.update !== null) {
    notices.push({ id: "update", text: updateText(t, facts.update), action: { kind: "sheet", sheet: "update" }, dismissKey: null });
  }
  const community = facts.community;
  if (community?.mode === "unlinked" && !facts.hidden("bind")) {
    notices.push({ id: "bind", text: t("home.bindNote"), action: { kind: "sheet", sheet: "bind" }, dismissKey: "bind" });
  }
  const supporter = community?.mode === "linked" ? community.supporter : null;
  if (supporter?.active === true && supporter.permanent !== true && supporter.expiresAt !== undefined) {
    const days = daysLeft(supporter.expiresAt, facts.now);
    const key = `expiry:supporter:${supporter.expiresAt}`;
    if (days !== null && !facts.hidden(key)) {
      notices.push({ id: "supporter", text: t("home.supporterEnds", days), action: { kind: "url", url: LINKS.support }, dismissKey: key });
    }
  }
  for (const cape of facts.capes) {
    if (cape.group !== "animated" || cape.slot?.active !== true || cape.slot.expiresAt === null) continue;
    const days = daysLeft(cape.slot.expiresAt, facts.now);
    if (days === null) continue;
    // Only the first ending slot is named.
    const key = `expiry:${cape.key}:${cape.slot.expiresAt}`;
    if (!facts.hidden(key)) {
      notices.push({ id: "slot", text: t("home.slotEnds", cape.name, days), action: { kind: "url", url: LINKS.capeAccount }, dismissKey: key });
    }
    break;
  }
  return notices;
}
