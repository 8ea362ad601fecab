// The community state's rules as plain functions: the status shown without asking, the dismissed
// list of notices and banners, and which announcement to show.
import type { AccountEntry } from "../../service/records/accounts";
import type { Announcement, CommunityStatus } from "../../service/records/community";

export const DISMISSED_KEY = "zorv.dismissed";
export const DISMISSED_LIMIT = 200;
export const ONLINE_COUNT_MS = 60_000;
export const NOTICE_DELAY_MS = 900;

export const OFFLINE_COMMUNITY: CommunityStatus = { mode: "offline", capabilities: [], account: null, supporter: null };
export const UNAVAILABLE_COMMUNITY: CommunityStatus = { mode: "unavailable", capabilities: [], account: null, supporter: null };

/** The account a community reply belongs to: its type and name, or null without an account. */
export function accountKey(account: Pick<AccountEntry, "type" | "name"> | null): string | null {
  return account === null ? null : `${account.type}:${account.name}`;
}

/** The status shown without asking: none without an account, "offline" for a non-Microsoft one; undefined means ask. */
export function communityWithoutRequest(account: Pick<AccountEntry, "type"> | null): CommunityStatus | null | undefined {
  if (account === null) return null;
  return account.type === "MICROSOFT" ? undefined : OFFLINE_COMMUNITY;
}

export function hasCapability(community: CommunityStatus | null, capability: string): boolean {
  return community?.mode === "linked" && community.capabilities.includes(capability);
}

/** Reads the stored list: only its texts, the last 200 of them; anything unreadable is empty. */
export function readDismissed(stored: string | null): string[] {
  if (stored === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is string => typeof entry === "string").slice(-DISMISSED_LIMIT);
}

/** Adds an entry at the end (moving one that is there already) and keeps the last 200. */
export function withDismissed(list: readonly string[], entry: string): string[] {
  return [...list.filter((existing) => existing !== entry), entry].slice(-DISMISSED_LIMIT);
}

export function noticeEntry(announcement: Pick<Announcement, "id" | "popupVersion">): string {
  return `notice:${announcement.id}:${announcement.popupVersion ?? 0}`;
}

export function bannerEntry(account: string | null, banner: string): string {
  return `${account ?? ""}|${banner}`;
}

/** The first announcement not dismissed in its current popup version. */
export function chooseNotice(items: readonly Announcement[], dismissed: readonly string[]): Announcement | null {
  return items.find((item) => !dismissed.includes(noticeEntry(item))) ?? null;
}

/** The full announcement over its list item; the list's popup version is the one dismissed against. */
export function mergeNotice(item: Announcement, answer: Announcement | null): Announcement {
  if (answer === null) return item;
  const merged: Announcement = { ...item, ...answer };
  if (item.popupVersion === undefined) delete merged.popupVersion;
  else merged.popupVersion = item.popupVersion;
  return merged;
}
