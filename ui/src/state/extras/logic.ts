// The extras' rules as plain functions: the dismissed list, which announcement to show, when the
// crash sheet opens and whether the website's home scene still shows.
import type { AccountEntry, Announcement, CommunityStatus, SceneInfo, SessionSummary } from "../../service/types";

export const DISMISSED_KEY = "zorv.dismissed";
export const DISMISSED_LIMIT = 200;
export const ONLINE_COUNT_MS = 60_000;
export const SCENE_REFRESH_MS = 30 * 60_000;
export const NOTICE_DELAY_MS = 900;
/** The longest delay a browser timer holds; a longer one fires at once. */
export const LONGEST_TIMER_MS = 2_147_483_647;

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

/** Whether a session's crash sheet is due: a crash not shown before, with no other sheet open. */
export function crashDue(session: SessionSummary | null, shownFor: number | null, sheetOpen: boolean): boolean {
  return session !== null && session.crash !== null && session.crash !== undefined && session.endedAt !== shownFor && !sheetOpen;
}

/** The home scene the pages show: only with siteScene on, and only before its end. */
export function visibleScene(scene: SceneInfo | null, siteScene: boolean, now: number, endedMark: number): SceneInfo | null {
  if (scene === null || !siteScene) return null;
  const endsAt = scene.endsAt;
  if (typeof endsAt !== "number") return scene;
  return endsAt > now && endsAt > endedMark ? scene : null;
}

/**
 * How long to wait before looking at a scene's end again: the time left, at once when it has
 * passed, and at most the longest delay a timer holds, after which it is looked at again.
 */
export function sceneTimerDelay(endsAt: number | undefined, now: number): number | null {
  if (typeof endsAt !== "number" || !Number.isFinite(endsAt)) return null;
  return Math.min(Math.max(0, endsAt - now), LONGEST_TIMER_MS);
}
