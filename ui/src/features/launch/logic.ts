// The launch's rules as plain functions: the launch log and when the crash sheet opens.
import type { SessionSummary } from "../../service/records/launch";

export interface LogEntry {
  id: number;
  cls: string;
  text: string;
}

export const LOG_LIMIT = 2000;

/** Appends a batch of lines with ids from `firstId` on, keeping the last 2000. */
export function appendLogLines(current: readonly LogEntry[], lines: readonly { cls: string; text: string }[], firstId: number): LogEntry[] {
  const added = lines.map((line, index) => ({ id: firstId + index, cls: line.cls, text: line.text }));
  return [...current, ...added].slice(-LOG_LIMIT);
}

/** Whether a session's crash sheet is due: a crash not shown before, with no other sheet open. */
export function crashDue(session: SessionSummary | null, shownFor: number | null, sheetOpen: boolean): boolean {
  return session !== null && session.crash !== null && session.crash !== undefined && session.endedAt !== shownFor && !sheetOpen;
}
