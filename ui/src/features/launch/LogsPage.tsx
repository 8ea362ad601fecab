import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useApp } from "../../state/provider";
import { useStore, type Store } from "../../state/store";
import { Segmented } from "../../widgets/controls/Segmented";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { View, useViewShown } from "../../widgets/view/View";
import {
  LOG_TOOLTIP_AFTER,
  firstErrorLine,
  followsEnd,
  logBadges,
  logCopyText,
  narrowed,
  shownLogLines,
  visibleRows,
  type LogEntry,
  type LogFilter,
} from "./logic";
import { useLaunch } from "./slice";
import "./logs.css";
import { isolate } from "../../texts/bidi";
import { tipProps } from "../../widgets/tip/logic";

/** Every row is one line of this height, so only the rows in view need to be in the document. */
export const LOG_ROW_PX = 22;
export const FLASH_MS = 1_800;
export const COPY_LABEL_MS = 1_400;

const NONE: readonly LogEntry[] = [];
const IGNORE = () => () => {};

/** The lines while the page is shown; a hidden page neither follows nor filters them. */
function useLinesWhileShown(store: Store<LogEntry[]>, shown: boolean): readonly LogEntry[] {
  const subscribe = useCallback((listener: () => void) => (shown ? store.subscribe(listener) : IGNORE()), [store, shown]);
  const read = useCallback(() => (shown ? store.get() : NONE), [store, shown]);
  return useSyncExternalStore(subscribe, read, read);
}

/** The index of a line by its id in a list ordered by id, or -1. */
function indexOfId(lines: readonly LogEntry[], id: number): number {
  let low = 0;
  let high = lines.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const at = (lines[middle] as LogEntry).id;
    if (at === id) return middle;
    if (at < id) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

type CopyState = "idle" | "copied" | "failed";

function LogsBody() {
  const app = useApp();
  const { t } = app;
  const { stores, diagnostics } = useLaunch();
  const shown = useViewShown();
  const lines = useLinesWhileShown(stores.logLines, shown);
  const exporting = useStore(diagnostics.busy);
  const [filter, setFilter] = useState<LogFilter>("all");
  const [search, setSearch] = useState("");
  const [flash, setFlash] = useState<number | null>(null);
  const [copy, setCopy] = useState<CopyState>("idle");
  const [view, setView] = useState({ top: 0, height: 0 });
  const box = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  // The first line in view and how far it is scrolled, kept in place while lines come and go.
  const anchor = useRef<{ id: number; offset: number } | null>(null);

  const isNarrowed = narrowed(filter, search);
  const shownLines = useMemo(() => (shown ? shownLogLines(lines, filter, search) : NONE), [shown, lines, filter, search]);
  const badges = useMemo(() => logBadges(lines), [lines]);
  const firstError = useMemo(() => firstErrorLine(lines), [lines]);

  const measure = () => {
    const element = box.current;
    if (!element) return;
    setView((previous) =>
      previous.top === element.scrollTop && previous.height === element.clientHeight ? previous : { top: element.scrollTop, height: element.clientHeight },
    );
  };
  const remember = () => {
    const element = box.current;
    if (!element) return;
    const index = Math.floor(element.scrollTop / LOG_ROW_PX);
    const line = shownLines[index];
    anchor.current = line ? { id: line.id, offset: element.scrollTop - index * LOG_ROW_PX } : null;
  };

  // New lines: follow the end, or keep the line that was in view where it was.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || !shown) return;
    if (follow.current) {
      element.scrollTop = element.scrollHeight;
    } else if (anchor.current !== null) {
      const index = indexOfId(shownLines, anchor.current.id);
      if (index >= 0) element.scrollTop = index * LOG_ROW_PX + anchor.current.offset;
    }
    measure();
    remember();
    // `remember` and `measure` read only refs and the lines of this render.
  }, [shownLines, shown]);

  useEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (follow.current) element.scrollTop = element.scrollHeight;
      measure();
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  useEffect(() => {
    if (copy === "idle") return;
    const timer = setTimeout(() => setCopy("idle"), COPY_LABEL_MS);
    return () => clearTimeout(timer);
  }, [copy]);

  const onScroll = () => {
    const element = box.current;
    if (!element) return;
    follow.current = followsEnd(element);
    measure();
    remember();
  };

  const jumpToFirstError = () => {
    if (firstError === null) return;
    setFilter("all");
    setSearch("");
    follow.current = false;
    const element = box.current;
    // With the filter and search gone every line is shown, so the line's place is its index.
    const index = indexOfId(lines, firstError.id);
    if (element && index >= 0) {
      const top = Math.max(0, index * LOG_ROW_PX - (element.clientHeight - LOG_ROW_PX) / 2);
      anchor.current = { id: lines[Math.floor(top / LOG_ROW_PX)]?.id ?? firstError.id, offset: top % LOG_ROW_PX };
      element.scrollTop = top;
    }
    setFlash(firstError.id);
  };

  const copyLines = async () => {
    try {
      await navigator.clipboard.writeText(logCopyText(stores.logLines.get(), shownLines, isNarrowed));
      setCopy("copied");
    } catch {
      setCopy("failed");
    }
  };

  const copyLabel = copy === "copied" ? t("logs.copied") : copy === "failed" ? t("logs.copyFailed") : t(isNarrowed ? "logs.copyShown" : "logs.copy");
  const rows = visibleRows(view.top, view.height || 600, LOG_ROW_PX, shownLines.length);

  return (
    <>
      <header className="logs-head st">
        <h1 className="title">
          <DecodeText text={t("logs.title")} />
        </h1>
        <span id="logCount" className="log-count">
          {isNarrowed ? t("logs.shown", shownLines.length, lines.length) : t("logs.count", lines.length)}
        </span>
      </header>
      <div className="logs-bar st">
        <Segmented<LogFilter>
          small
          label={t("logs.title")}
          value={filter}
          onChange={setFilter}
          options={[
            { value: "all", label: t("logs.filter.all") },
            { value: "warn", label: t("logs.filter.warn"), ...(badges.warn > 0 && { badge: badges.warn }) },
            { value: "error", label: t("logs.filter.error"), ...(badges.error > 0 && { badge: badges.error }) },
          ]}
        />
        <label className="log-search">
          <Glyph name="search" />
          <input
            id="logSearch"
            type="search"
            spellCheck={false}
            placeholder={t("logs.search")}
            aria-label={t("logs.search")}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Escape" || search === "") return;
              event.preventDefault();
              event.stopPropagation();
              setSearch("");
            }}
          />
        </label>
        <span className="spacer" />
        {firstError !== null && (
          <button id="firstError" type="button" className="b" onClick={jumpToFirstError}>
            <Glyph name="warning" />
            {t("logs.firstError")}
          </button>
        )}
        <button id="exportDiag" type="button" className="b" disabled={exporting} onClick={() => void diagnostics.run()}>
          {t(exporting ? "diag.exporting" : "diag.export")}
        </button>
        <button id="copyLog" type="button" className="b" onClick={() => void copyLines()}>
          <Glyph name={copy === "copied" ? "check" : "copy"} />
          <span id="copyLabel">{copyLabel}</span>
        </button>
      </div>
      <section className="logbox st">
        <div id="logs" ref={box} className="logscroll" onScroll={onScroll}>
          {lines.length === 0 ? (
            <p className="log-empty">{t("logs.empty")}</p>
          ) : shownLines.length === 0 ? (
            <p className="log-empty">{t("logs.noMatch")}</p>
          ) : (
            <div className="log-rows" style={{ height: shownLines.length * LOG_ROW_PX }}>
              {shownLines.slice(rows.first, rows.end).map((line, offset) => (
                <div
                  key={line.id}
                  className={line.id === flash ? `${line.cls} flash` : line.cls}
                  data-id={line.id}
                  style={{ top: (rows.first + offset) * LOG_ROW_PX }}
                  {...tipProps(line.text.length > LOG_TOOLTIP_AFTER ? line.text : null, { words: "repeat" })}
                >
                  {isolate(line.text)}
                </div>
              ))}
            </div>
          )}
        </div>
      </section>
    </>
  );
}

/** The launch log of the current session, with filters, search, copying and the diagnostics export. */
export function LogsPage() {
  return (
    <View name="logs">
      <LogsBody />
    </View>
  );
}
