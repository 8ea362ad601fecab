import { describe, expect, it, vi } from "vitest";
import { capeLabel, daysUntil, formatBytes, formatDate, formatDateTime, formatMinutes, formatRemaining, rateText } from "./format";
import { makeTranslator } from "./translate";

const en = makeTranslator("en_us");
const KB = 1024;

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [KB ** 2 * 25.8, "25.8 MB"],
    [KB ** 3, "1.0 GB"],
    [3 * KB ** 4, "3072.0 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("rateText", () => {
  it.each([
    [{ perSecond: 1536.4, secondsLeft: null }, "1.5 KB/s"],
    [{ perSecond: 1023.6, secondsLeft: Number.POSITIVE_INFINITY }, "1.0 KB/s"],
    [{ perSecond: 2048, secondsLeft: 59.2 }, "2.0 KB/s · 1:00 left"],
    [{ perSecond: 2048, secondsLeft: 3600 }, "2.0 KB/s · 1:00:00 left"],
    [{ perSecond: 2048, secondsLeft: 3725 }, "2.0 KB/s · 1:02:05 left"],
    [{ perSecond: 500, secondsLeft: 65 }, "500 B/s · 1:05 left"],
  ])("%j reads %s", (rate, text) => {
    expect(rateText(en, rate)).toBe(text);
  });

  it.each([
    [0.2, "0:01"],
    [5, "0:05"],
    [600, "10:00"],
    [3599.5, "1:00:00"],
    [36_000, "10:00:00"],
  ])("%d seconds left read %s", (seconds, text) => {
    expect(formatRemaining(seconds)).toBe(text);
  });
});

describe("capeLabel", () => {
  it.each([
    [{ key: "follow", name: "Follow" }, "Follow Minecraft"],
    [{ key: "none", name: "None" }, "No cape"],
    [{ key: "slot:2", name: "2", group: "animated" }, "Slot 2"],
    [{ key: "custom:1", name: "My {0} cape", group: "custom" }, "My {0} cape"],
  ])("%j reads %s", (cape, text) => {
    expect(capeLabel(en, cape)).toBe(text);
  });
});

describe("dates and durations", () => {
  const noonUtc = Date.UTC(2024, 0, 5, 12);

  it.each([
    [noonUtc, "en_us", "Jan 5, 2024"],
    [new Date(noonUtc).toISOString(), "ja_jp", "2024年1月5日"],
    [noonUtc, "zh_cn", "2024年1月5日"],
    [null, "en_us", ""],
    ["", "en_us", ""],
    ["not a date", "en_us", ""],
  ] as const)("formatDate(%j, %s) reads %j", (value, language, text) => {
    expect(formatDate(value, language)).toBe(text);
  });

  it("makes one date formatter per language and options, however many times it formats", () => {
    const Made = Intl.DateTimeFormat;
    const made = vi.spyOn(Intl, "DateTimeFormat").mockImplementation(function (this: unknown, ...args) {
      return new Made(...args);
    } as typeof Made);
    try {
      const round = () =>
        (["en_us", "zh_cn"] as const).flatMap((language) =>
          Array.from({ length: 5 }, (_, day) => [formatDate(noonUtc + day * 86_400_000, language), formatDateTime(noonUtc, language)]),
        );
      const first = round();
      const madeFirst = made.mock.calls.length;
      expect(madeFirst).toBeLessThanOrEqual(4);
      expect(round()).toEqual(first);
      expect(made.mock.calls.length).toBe(madeFirst);
    } finally {
      made.mockRestore();
    }
  });

  it.each([
    [noonUtc + 5 * 86_400_000, 5],
    [noonUtc + 1, 1],
    [noonUtc, 0],
    [noonUtc - 86_400_000 * 1.5, -1],
    [null, null],
    ["never", null],
  ])("daysUntil(%j) is %j", (value, days) => {
    expect(daysUntil(value, noonUtc)).toBe(days);
  });

  it.each([
    [0, "0 min"],
    [45, "45 min"],
    [60, "1 h"],
    [90, "1 h 30 min"],
    [605, "10 h 5 min"],
  ])("%d minutes read %s", (minutes, text) => {
    expect(formatMinutes(minutes, { h: "h", m: "min" })).toBe(text);
  });
});
