// The screenshots page's rules: day groups, the viewer's place after a change, the backdrop placer.
import type { Shot } from "../../service/records/media";
import type { LanguageCode } from "../../service/types";
import { dateFormatter } from "../../texts/format";

const DAY_MS = 86_400_000;

export interface ShotGroup {
  key: string;
  /** A text key ("shots.group.today" …), or null when `label` is the month's own name. */
  labelKey: string | null;
  label: string;
  /** Indexes into the whole list, in list order. */
  indexes: number[];
}

function groupKey(takenAt: number, now: Date): [key: string, labelKey: string | null] {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  if (takenAt >= midnight) return ["today", "shots.group.today"];
  if (takenAt >= midnight - DAY_MS) return ["yesterday", "shots.group.yesterday"];
  if (takenAt >= midnight - 6 * DAY_MS) return ["week", "shots.group.week"];
  const taken = new Date(takenAt);
  if (taken.getFullYear() === now.getFullYear() && taken.getMonth() === now.getMonth()) return ["month", "shots.group.month"];
  return [`${taken.getFullYear()}-${taken.getMonth() + 1}`, null];
}

/** The list (newest first) in runs of equal day keys, in local time. */
export function groupShotsByDay(list: readonly Shot[], now: Date, language: LanguageCode): ShotGroup[] {
  const groups: ShotGroup[] = [];
  const monthName = dateFormatter(language, { month: "long", year: "numeric" });
  list.forEach((shot, index) => {
    const [key, labelKey] = groupKey(shot.takenAt, now);
    const last = groups[groups.length - 1];
    if (last && last.key === key) {
      last.indexes.push(index);
      return;
    }
    groups.push({ key, labelKey, label: labelKey ?? monthName.format(shot.takenAt), indexes: [index] });
  });
  return groups;
}

export type MoveKind = "open" | "close" | "next" | "prev";

/** Where the viewer stands after the screenshot at `index` left a list now `length` long. */
export function indexAfterDelete(index: number, length: number): number | null {
  return length === 0 ? null : Math.min(index, length - 1);
}

export function moveAfterDelete(before: number, after: number | null): MoveKind {
  if (after === null) return "close";
  return after < before ? "prev" : "next";
}

/** The screenshots whose full pictures are kept: the shown one and its neighbours. */
export function neighbourIndexes(index: number, length: number): number[] {
  return [index - 1, index, index + 1].filter((i) => i >= 0 && i < length);
}

/** A pointer's place on the placer as fractions, kept off the edges. */
export function placerPoint(x: number, y: number, rect: { left: number; top: number; width: number; height: number }) {
  const clamp = (value: number) => Math.min(0.95, Math.max(0.05, Number.isFinite(value) ? value : 0.5));
  return { x: clamp((x - rect.left) / rect.width), y: clamp((y - rect.top) / rect.height) };
}

/** Resolves to the promise's value, or null when it takes longer than `ms` or fails. */
export function within<T>(promise: Promise<T>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}
