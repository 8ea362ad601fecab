// Community site. Most answers come from the site or the online service and are passed on as they
// were sent; their types name the members the page reads.
import type { Json, SiteRecord } from "../types";
import { replyShapes } from "../shapes";

/** The linked website account's summary, as the online service sent it. */
export interface CommunityAccount extends SiteRecord {
  /** A masked e-mail address. */
  emailHint?: string;
  /** When the link was made (date-time text). */
  linkedAt?: string;
}

/** The supporter state, as the online service sent it. */
export interface SupporterState extends SiteRecord {
  active: boolean;
  permanent?: boolean;
  /** The end of the plan (date-time text). */
  expiresAt?: string;
}

/** The reply of "community_status". */
export interface CommunityStatus {
  mode: "offline" | "busy" | "unlinked" | "unavailable" | "linked";
  capabilities: string[];
  account: CommunityAccount | null;
  supporter: SupporterState | null;
}

/** The reply of "community_activity": the linked account's play-time record. */
export interface CommunityActivity extends SiteRecord {
  /** The service's current day (year-month-day). */
  today?: string;
  days?: { date: string; minutes: number }[];
  totalMinutes?: number;
  activeDays?: number;
  /** Minutes per hour of the day, hour 0 first. */
  hours?: number[];
  since?: string;
}

/** The reply of "bind_begin". */
export interface BindBegun {
  state: "linked" | "unlinked" | "unsupported";
}

/** The service's preview of a link code: whose site account it is. */
export interface LinkCodePreview extends SiteRecord {
  accountHint?: string;
}

/** A link that was made: the service's "link_result" message, or {"linked": true}. */
export interface LinkAnswer extends SiteRecord {
  linked?: boolean;
  accountHint?: string | null;
}

/** What a code would give. `product` is "SUPPORTER", "CAPE_BASE", "CAPE_ADDON" or another product. */
export interface RedeemPreview extends SiteRecord {
  product?: string;
  permanent?: boolean;
  durationMonths?: number | null;
  durationDays?: number | null;
}

/** A code that was redeemed, with the benefit it granted. */
export interface Redemption extends SiteRecord {
  redemption?: { product: string; benefitExpiresAt?: string | null; [key: string]: unknown };
}

/** One announcement; "popupVersion" (absent means 0) is raised to show it again. */
export interface Announcement extends SiteRecord {
  id: string;
  popupVersion?: number;
  title?: string;
  /** The rich body. */
  blocks?: Json[];
  /** Plain bodies, used without blocks ("body" first). */
  body?: string;
  summary?: string;
}

/** The reply of "announcements": the pop-up announcements in the order to offer them. */
export interface AnnouncementList extends SiteRecord {
  items?: Announcement[];
}

export interface CommunityReplies {
  community_status: CommunityStatus;
  community_activity: CommunityActivity;
  bind_begin: BindBegun;
  bind_cancel: null;
  bind_site: LinkAnswer;
  bind_site_cancel: null;
  bind_code_preview: LinkCodePreview;
  bind_code_confirm: LinkAnswer;
  unlink_site: { unlinked: true };
  redeem_preview: RedeemPreview;
  redeem_code: Redemption;
  online_count: number;
  announcements: AnnouncementList;
  announcement: Announcement;
  /** The picture as a data URL. */
  announcement_image: string;
}

/** The shapes of the replies above, checked against their types. */
export const COMMUNITY_SHAPES = replyShapes<CommunityReplies>()({
  community_status: ["record"],
  community_activity: ["record"],
  bind_begin: ["record"],
  bind_cancel: ["null"],
  bind_site: ["record"],
  bind_site_cancel: ["null"],
  bind_code_preview: ["record"],
  bind_code_confirm: ["record"],
  unlink_site: ["record"],
  redeem_preview: ["record"],
  redeem_code: ["record"],
  online_count: ["number"],
  announcements: ["record"],
  announcement: ["record"],
  announcement_image: ["text"],
});
