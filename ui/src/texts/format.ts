import type { LanguageCode } from "../service/types";
import { languageTag } from "./languages";
import type { Translate } from "./translate";
import { isolate } from "./bidi";

const BYTE_UNITS = ["KB", "MB", "GB"] as const;
const DAY_MS = 86_400_000;

/** 1023 B, 1.5 KB, … in steps of 1024; sizes from 1024 GB on stay in GB. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

export interface Rate {
  /** Bytes per second. */
  perSecond: number;
  secondsLeft: number | null;
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** "1:05" below an hour, "1:02:05" from an hour on. */
export function formatRemaining(seconds: number): string {
  const whole = Math.ceil(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${hours}:${twoDigits(minutes)}:${twoDigits(rest)}` : `${minutes}:${twoDigits(rest)}`;
}

/** The transfer speed, with the time left when it is known. */
export function rateText(t: Translate, rate: Rate): string {
  const speed = `${formatBytes(Math.round(rate.perSecond))}/s`;
  if (rate.secondsLeft === null || !Number.isFinite(rate.secondsLeft)) return speed;
  return t("rate.left", speed, formatRemaining(rate.secondsLeft));
}

export interface CapeEntry {
  key: string;
  name: string;
  group?: string;
}

export function capeLabel(t: Translate, cape: CapeEntry): string {
  if (cape.key === "follow") return t("cape.follow");
  if (cape.key === "none") return t("cape.none");
  if (cape.group === "animated") return t("cape.slot", cape.name);
  return isolate(cape.name);
}

type TimeValue = string | number | Date | null | undefined;

function toTime(value: TimeValue): number | null {
  if (value === null || value === undefined || value === "") return null;
  const time = new Date(value).getTime();
  return Number.isNaN(time) ? null : time;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

/**
 * One formatter per language and options, kept: making one costs far more than formatting with it,
 * and a page of screenshot tiles formats two times for each tile on every render.
 */
export function dateFormatter(language: LanguageCode, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${language} ${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    formatter = new Intl.DateTimeFormat(languageTag(language), options);
    formatters.set(key, formatter);
  }
  return formatter;
}

const DATE: Intl.DateTimeFormatOptions = { year: "numeric", month: "short", day: "numeric" };
const DATE_TIME: Intl.DateTimeFormatOptions = { ...DATE, hour: "numeric", minute: "2-digit" };

/** The date with numeric year, short month and day in the language's locale; empty when unknown. */
export function formatDate(value: TimeValue, language: LanguageCode): string {
  const time = toTime(value);
  return time === null ? "" : dateFormatter(language, DATE).format(time);
}

/** The date as formatDate gives it, with the hour and minute. */
export function formatDateTime(value: TimeValue, language: LanguageCode): string {
  const time = toTime(value);
  return time === null ? "" : dateFormatter(language, DATE_TIME).format(time);
}

/** Whole days until the time, rounded up; null when the time is unknown. */
export function daysUntil(value: TimeValue, now: number = Date.now()): number | null {
  const time = toTime(value);
  return time === null ? null : Math.ceil((time - now) / DAY_MS);
}

export interface TimeUnits {
  h: string;
  m: string;
}

/** "45 min", "2 h", "1 h 30 min" with the language's unit labels. */
export function formatMinutes(minutes: number, units: TimeUnits): string {
  const hours = Math.floor(minutes / 60);
  const rest = Math.round(minutes - hours * 60);
  if (hours === 0) return `${rest} ${units.m}`;
  if (rest === 0) return `${hours} ${units.h}`;
  return `${hours} ${units.h} ${rest} ${units.m}`;
}
