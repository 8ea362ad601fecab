// The community account page's rules as plain functions: the site's addresses, activity levels,
// the day streak, the year grid, the hour bars, the supporter hint and the animated-cape slots.
// Dates of the activity record are calendar days in UTC.
import type { CapeItem } from "../../service/records/capes";
import type { CommunityActivity, RedeemPreview, SupporterState } from "../../service/records/community";
import { daysUntil } from "../../texts/format";

export const SITE = "https://zorvclient.com";
export const SITE_ADDRESS = {
  account: `${SITE}/account/`,
  plans: `${SITE}/support/#plans`,
  animatedCapes: `${SITE}/account/capes/#animated`,
} as const;

/** The announcement on the site; the id is encoded, so it cannot change the address. */
export function announcementAddress(id: string): string {
  return `${SITE}/announcements/detail/?id=${encodeURIComponent(id)}`;
}

const DAY_MS = 86_400_000;
const WARN_DAYS = 7;

/** 0 for no play, then 1 to 4 by the minutes of the day. */
export function activityLevel(minutes: number): number {
  if (!(minutes > 0)) return 0;
  if (minutes <= 30) return 1;
  if (minutes <= 90) return 2;
  if (minutes <= 180) return 3;
  return 4;
}

/** Milliseconds of a "year-month-day" text at UTC midnight, or null. */
export function utcDay(date: string | undefined): number | null {
  if (typeof date !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(date)) return null;
  const time = Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
  return Number.isNaN(time) ? null : time;
}

export function dayText(time: number): string {
  return new Date(time).toISOString().slice(0, 10);
}

/** Minutes per day from the record; a day listed twice adds up. */
export function minutesByDay(activity: CommunityActivity): Map<string, number> {
  const days = new Map<string, number>();
  for (const day of Array.isArray(activity.days) ? activity.days : []) {
    if (day === null || typeof day !== "object" || typeof day.date !== "string") continue;
    const minutes = typeof day.minutes === "number" && Number.isFinite(day.minutes) ? day.minutes : 0;
    days.set(day.date, (days.get(day.date) ?? 0) + minutes);
  }
  return days;
}

export function todayMinutes(activity: CommunityActivity): number {
  return typeof activity.today === "string" ? (minutesByDay(activity).get(activity.today) ?? 0) : 0;
}

/** Consecutive days with play back from today, or from yesterday when today has none yet. */
export function dayStreak(activity: CommunityActivity): number {
  const today = utcDay(activity.today);
  if (today === null) return 0;
  const days = minutesByDay(activity);
  const played = (time: number) => (days.get(dayText(time)) ?? 0) > 0;
  let day = played(today) ? today : today - DAY_MS;
  let streak = 0;
  while (played(day)) {
    streak++;
    day -= DAY_MS;
  }
  return streak;
}

export interface GridCell {
  date: string;
  minutes: number;
  /** "future", or "l0" to "l4". */
  className: string;
}

/** 53 weeks of 7 days, Monday first, ending in the week of today. */
export function yearGrid(activity: CommunityActivity): GridCell[][] {
  const today = utcDay(activity.today);
  if (today === null) return [];
  const days = minutesByDay(activity);
  const weekday = (new Date(today).getUTCDay() + 6) % 7;
  const first = today - (weekday + 364) * DAY_MS;
  const columns: GridCell[][] = [];
  for (let week = 0; week < 53; week++) {
    const column: GridCell[] = [];
    for (let day = 0; day < 7; day++) {
      const time = first + (week * 7 + day) * DAY_MS;
      const date = dayText(time);
      const minutes = days.get(date) ?? 0;
      column.push({ date, minutes, className: time > today ? "future" : `l${activityLevel(minutes)}` });
    }
    columns.push(column);
  }
  return columns;
}

/** Each hour's bar height in percent: at least 3, against the busiest hour (at least 1 minute). */
export function hourBars(hours: readonly unknown[] | undefined): number[] {
  const values = (Array.isArray(hours) ? hours : []).map((value) => (typeof value === "number" && Number.isFinite(value) ? value : 0));
  const most = Math.max(1, ...values);
  return values.map((minutes) => Math.max(3, (minutes / most) * 100));
}

export type SupporterHint =
  | { key: "zorv.supporterUnknown" | "zorv.supporterForever" | "zorv.supporterNone"; warn: false }
  | { key: "zorv.supporterUntil"; until: string; warn: boolean };

export function supporterHint(supporter: SupporterState | null, now: number = Date.now()): SupporterHint {
  if (supporter === null) return { key: "zorv.supporterUnknown", warn: false };
  if (supporter.active !== true) return { key: "zorv.supporterNone", warn: false };
  if (supporter.permanent === true || typeof supporter.expiresAt !== "string" || supporter.expiresAt === "")
    return { key: "zorv.supporterForever", warn: false };
  const left = daysUntil(supporter.expiresAt, now);
  return { key: "zorv.supporterUntil", until: supporter.expiresAt, warn: left !== null && left <= WARN_DAYS };
}

export interface SlotRow {
  key: string;
  name: string;
  expiresAt: string;
  daysLeft: number;
  warn: boolean;
}

/** The active animated-cape slots with an end. */
export function slotRows(items: readonly CapeItem[] | undefined, now: number = Date.now()): SlotRow[] {
  const rows: SlotRow[] = [];
  for (const item of items ?? []) {
    const slot = item.slot;
    if (item.group !== "animated" || slot === null || slot.active !== true || typeof slot.expiresAt !== "string") continue;
    const left = Math.max(0, daysUntil(slot.expiresAt, now) ?? 0);
    rows.push({ key: item.key, name: item.name, expiresAt: slot.expiresAt, daysLeft: left, warn: left <= WARN_DAYS });
  }
  return rows;
}

// The redeem sheet.

export const CAPE_PRODUCTS = ["CAPE_BASE", "CAPE_ADDON"];

export function isCapeProduct(product: unknown): boolean {
  return typeof product === "string" && CAPE_PRODUCTS.includes(product);
}

export function productLabel(product: unknown): string {
  if (product === "SUPPORTER") return "redeem.supporter";
  if (product === "CAPE_BASE") return "redeem.capeBase";
  if (product === "CAPE_ADDON") return "redeem.capeAddon";
  return "redeem.benefit";
}

/** The duration's text key and number. */
export function redeemDuration(preview: RedeemPreview): { key: string; value?: number } {
  if (preview.permanent === true) return { key: "redeem.forever" };
  if (typeof preview.durationMonths === "number" && preview.durationMonths !== 0)
    return { key: "redeem.months", value: preview.durationMonths };
  return { key: "redeem.days", value: typeof preview.durationDays === "number" ? preview.durationDays : 0 };
}

/** The slot to send: a chosen number for a cape product, otherwise none. */
export function redeemSlot(product: unknown, choice: string): number | null {
  if (!isCapeProduct(product) || choice === "auto") return null;
  const slot = Number(choice);
  return slot >= 1 && slot <= 3 ? slot : null;
}
