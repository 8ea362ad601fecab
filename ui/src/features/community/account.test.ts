import { describe, expect, it } from "vitest";
import type { CapeItem } from "../../service/records/capes";
import {
  activityLevel,
  announcementAddress,
  dayStreak,
  hourBars,
  redeemDuration,
  redeemSlot,
  slotRows,
  supporterHint,
  todayMinutes,
  yearGrid,
} from "./account";
import { imageWidth, inlineRuns, scrollEdges } from "./notice";

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 4, 10, 12);

describe("the activity record", () => {
  it.each([
    [-5, 0], [0, 0], [1, 1], [30, 1], [31, 2], [90, 2], [91, 3], [180, 3], [181, 4], [Number.NaN, 0],
  ])("%d minutes is level %d", (minutes, level) => expect(activityLevel(minutes)).toBe(level));

  it.each([
    ["today without play counts from yesterday, over a gap", ["2026-05-09", "2026-05-08", "2026-05-06"], 2],
    ["today with play counts today", ["2026-05-10", "2026-05-09"], 2],
    ["across a month end", ["2026-05-10", "2026-05-01", "2026-04-30"], 1],
    ["no play at all", [], 0],
  ])("streak: %s", (_, dates, streak) => {
    const record = { today: "2026-05-10", days: (dates as string[]).map((date) => ({ date, minutes: 5 })) };
    expect(dayStreak(record)).toBe(streak);
  });

  it("streak runs over the start of March in UTC", () => {
    const days = ["2024-03-01", "2024-02-29", "2024-02-28"].map((date) => ({ date, minutes: 1 }));
    expect(dayStreak({ today: "2024-03-01", days })).toBe(3);
  });

  it("today's minutes are 0 when today is missing", () => {
    expect(todayMinutes({ today: "2026-05-10", days: [{ date: "2026-05-09", minutes: 42 }] })).toBe(0);
    expect(todayMinutes({ today: "2026-05-10", days: [{ date: "2026-05-10", minutes: 42 }] })).toBe(42);
  });

  it("the year grid is 53 Monday-first weeks ending in today's week", () => {
    // 2026-05-10 is a Sunday: weekday 6.
    const grid = yearGrid({ today: "2026-05-10", days: [{ date: "2026-05-10", minutes: 200 }, { date: "2025-05-05", minutes: 20 }] });
    expect(grid).toHaveLength(53);
    expect(grid.every((column) => column.length === 7)).toBe(true);
    expect(grid[0]?.[0]?.date).toBe("2025-05-05");
    expect(grid[0]?.[0]?.className).toBe("l1");
    expect(grid[52]?.[6]).toEqual({ date: "2026-05-10", minutes: 200, className: "l4" });
    // A Wednesday: the last four cells are still to come.
    const midweek = yearGrid({ today: "2026-05-06", days: [] });
    expect(midweek[52]?.map((cell) => cell.className)).toEqual(["l0", "l0", "l0", "future", "future", "future", "future"]);
    expect(yearGrid({ today: "soon", days: [] })).toEqual([]);
  });

  it("hour bars are at least 3 percent, against the busiest hour", () => {
    expect(hourBars(new Array(24).fill(0))).toEqual(new Array(24).fill(3));
    expect(hourBars([0, 50, 100])).toEqual([3, 50, 100]);
    expect(hourBars(undefined)).toEqual([]);
  });
});

describe("the supporter panel", () => {
  it.each([
    ["no supporter object", null, { key: "zorv.supporterUnknown", warn: false }],
    ["not active", { active: false }, { key: "zorv.supporterNone", warn: false }],
    ["permanent with an end", { active: true, permanent: true, expiresAt: "2026-05-12T00:00:00Z" }, { key: "zorv.supporterForever", warn: false }],
    ["no end", { active: true }, { key: "zorv.supporterForever", warn: false }],
    ["3 days left", { active: true, expiresAt: new Date(NOW + 3 * DAY).toISOString() }, { key: "zorv.supporterUntil", until: new Date(NOW + 3 * DAY).toISOString(), warn: true }],
    ["30 days left", { active: true, expiresAt: new Date(NOW + 30 * DAY).toISOString() }, { key: "zorv.supporterUntil", until: new Date(NOW + 30 * DAY).toISOString(), warn: false }],
  ])("%s", (_, supporter, hint) => expect(supporterHint(supporter, NOW)).toEqual(hint));

  it("lists active animated slots with an end, never below 0 days", () => {
    const cape = (key: string, group: CapeItem["group"], active: boolean, expiresAt: string | null): CapeItem =>
      ({ key, group, name: key, slot: { active, expiresAt, retainedUntil: null, periodEndsAt: null, uploadsUsed: 0 } }) as CapeItem;
    const rows = slotRows(
      [
        cape("ended", "animated", true, new Date(NOW - DAY).toISOString()),
        cape("later", "animated", true, new Date(NOW + 40 * DAY).toISOString()),
        cape("inactive", "animated", false, new Date(NOW + DAY).toISOString()),
        cape("open", "animated", true, null),
        cape("custom", "custom", true, new Date(NOW + DAY).toISOString()),
      ],
      NOW,
    );
    expect(rows.map((row) => [row.key, row.daysLeft, row.warn])).toEqual([["ended", 0, true], ["later", 40, false]]);
  });
});

describe("the redeem sheet", () => {
  it.each([
    [{ permanent: true, durationMonths: 3 }, { key: "redeem.forever" }],
    [{ permanent: false, durationMonths: 3 }, { key: "redeem.months", value: 3 }],
    [{ permanent: false, durationMonths: null, durationDays: 31 }, { key: "redeem.days", value: 31 }],
    [{ durationMonths: 0 }, { key: "redeem.days", value: 0 }],
  ])("duration of %j", (preview, duration) => expect(redeemDuration(preview)).toEqual(duration));

  it.each([
    ["CAPE_ADDON", "2", 2],
    ["CAPE_BASE", "auto", null],
    ["SUPPORTER", "2", null],
    [undefined, "3", null],
  ])("%s with the choice %s sends slot %s", (product, choice, slot) => expect(redeemSlot(product, choice)).toBe(slot));
});

describe("announcements", () => {
  it("encodes the id in the website address", () => {
    expect(announcementAddress("a1")).toBe("https://zorvclient.com/announcements/detail/?id=a1");
    expect(announcementAddress("a&b=c#d e")).toBe("https://zorvclient.com/announcements/detail/?id=a%26b%3Dc%23d%20e");
  });

  it("reads inline text with its marks", () => {
    expect(
      inlineRuns(["Hi ", { text: "b", bold: true }, { children: "i", marks: ["italic"] }, { content: { text: "bi", marks: [{ type: "bold" }] }, italic: true }, 7, null]),
    ).toEqual([
      { text: "Hi ", bold: false, italic: false },
      { text: "b", bold: true, italic: false },
      { text: "i", bold: false, italic: true },
      { text: "bi", bold: true, italic: true },
    ]);
  });

  it.each([[10, 25], [50, 50], [150, 100], ["50", 100], [undefined, 100]])("image width %s is %d percent", (width, percent) =>
    expect(imageWidth(width)).toBe(percent),
  );

  it.each([
    ["fits", 0, 300, 300, { above: false, below: false }],
    ["at the top of more", 0, 300, 700, { above: false, below: true }],
    ["in the middle", 200, 300, 700, { above: true, below: true }],
    ["at the end, short by a rounding pixel", 399.5, 300, 700, { above: true, below: false }],
  ])("a scrolled body that %s shows its cut edges", (_case, top, height, full, edges) => expect(scrollEdges(top, height, full)).toEqual(edges));
});
