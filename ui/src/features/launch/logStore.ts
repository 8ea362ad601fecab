// The page's launch log: every line gets a page-wide id, lines arriving one event at a time are
// appended in one step per 100 ms, and only the last 2000 are kept. A game that prints thousands
// of lines a second thus costs at most ten store changes a second, whatever the rate.
import { createStore, type Store } from "../../state/store";
import { LOG_LIMIT, appendLogLines, type LogEntry } from "./logic";

export const LOG_FLUSH_MS = 100;

export interface LogLineInput {
  cls: string;
  text: string;
}

export interface LogStore {
  lines: Store<LogEntry[]>;
  /** Queues one line; the first queued line starts the 100 ms batch. */
  push(line: LogLineInput): void;
  /** Appends lines at once (the boot snapshot's). */
  append(lines: readonly LogLineInput[]): void;
  /** Empties the store and whatever waits to be added. */
  clear(): void;
  /** Stops the batch timer. */
  stop(): void;
}

export function createLogStore(timers: Pick<Window, "setTimeout" | "clearTimeout"> = window): LogStore {
  const lines = createStore<LogEntry[]>([]);
  let nextId = 1;
  // Only the last LOG_LIMIT waiting lines can reach the store; the ones pushed out before still
  // count for the ids, so a slow timer (a hidden page) never makes the waiting list grow unbounded.
  let pending: LogLineInput[] = [];
  let skipped = 0;
  let timer: number | null = null;

  const append = (added: readonly LogLineInput[]) => {
    if (added.length === 0) return;
    lines.set(appendLogLines(lines.get(), added, nextId));
    nextId += added.length;
  };
  const flush = () => {
    timer = null;
    const batch = pending;
    nextId += skipped;
    pending = [];
    skipped = 0;
    append(batch);
  };
  const stop = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  return {
    lines,
    push(line) {
      pending.push(line);
      if (pending.length > 2 * LOG_LIMIT) {
        skipped += pending.length - LOG_LIMIT;
        pending = pending.slice(-LOG_LIMIT);
      }
      timer ??= timers.setTimeout(flush, LOG_FLUSH_MS);
    },
    append,
    clear() {
      // Waiting lines had no ids yet, so none are used up.
      stop();
      pending = [];
      skipped = 0;
      lines.set([]);
    },
    stop,
  };
}
