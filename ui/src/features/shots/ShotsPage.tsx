import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import type { Shot } from "../../service/records/media";
import { useApp, usePort } from "../../state/provider";
import { formatBytes, formatDate, formatDateTime } from "../../texts/format";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { useNearPicture } from "../../widgets/lazy/useNearPicture";
import { holdFocus, releaseFocus, setOpener } from "../../widgets/sheet/modal";
import { useModeFocus } from "../../widgets/sheet/mode";
import { rowProps, rowsProps } from "../../widgets/sheet/rows";
import { View } from "../../widgets/view/View";
import {
  groupShotsByDay,
  indexAfterDelete,
  moveAfterDelete,
  neighbourIndexes,
  within,
  type MoveKind,
} from "./shotsLogic";
import { useShots } from "./slice";
import "./shots.css";
import { isolate } from "../../texts/bidi";

const OPEN_WAIT_MS = 400;
const MOVE_WAIT_MS = 250;

interface ShownPicture {
  path: string;
  url: string;
  late: boolean;
}

/** The decoded picture of a data URL; a picture that fails to decode is still answered. */
async function decoded(url: string): Promise<string> {
  const image = new Image();
  image.src = url;
  await image.decode().catch(() => {});
  return url;
}

let transitions = 0;

/**
 * Applies a change of the viewer, inside an animated view transition where the page allows them:
 * the tile grows into the viewer's picture on opening and the picture shrinks back on closing.
 */
function runTransition(kind: MoveKind, apply: () => void, tile: HTMLElement | null) {
  const root = document.documentElement;
  const start = (document as Document & { startViewTransition?(update: () => void): { finished: Promise<void> } })
    .startViewTransition;
  if (!root.hasAttribute("data-vt") || root.hasAttribute("data-lowspec") || !start) {
    apply();
    return;
  }
  const token = ++transitions;
  root.setAttribute("data-move", kind);
  if (kind === "open" && tile) {
    tile.style.viewTransitionName = "shot-pic";
    tile.classList.add("flying");
  }
  const transition = start.call(document, () => {
    if (tile) tile.style.viewTransitionName = kind === "close" ? "shot-pic" : "";
    if (kind === "close") tile?.classList.add("flying");
    flushSync(apply);
  });
  void transition.finished.finally(() => {
    if (tile) {
      tile.classList.remove("flying");
      tile.style.viewTransitionName = "";
    }
    if (token === transitions) root.removeAttribute("data-move");
  });
}

function ShotTile(props: {
  shot: Shot;
  index: number;
  picking: boolean;
  picked: boolean;
  dateText: string;
  /** The tile's name: its picture's time and file, as tiles of one day share the date they show. */
  label: string;
  load(path: string): Promise<string>;
  onClick(index: number): void;
}) {
  const { shot, index, picking, picked } = props;
  const button = useRef<HTMLButtonElement>(null);
  const [ready, setReady] = useState(false);
  const load = props.load;
  const [src, setSrc] = useNearPicture(button, () => load(shot.path), "300px", [shot.path, load]);

  const classes = ["shot", ready && "ready", picking && "picking", picked && "picked"].filter(Boolean).join(" ");
  return (
    <button
      ref={button}
      type="button"
      className={classes}
      data-index={index}
      data-path={shot.path}
      {...rowProps}
      data-tip={isolate(shot.name)}
      aria-label={props.label}
      aria-pressed={picking ? picked : undefined}
      onClick={() => props.onClick(index)}
    >
      {src && (
        <img
          src={src}
          alt=""
          draggable={false}
          onLoad={() => setReady(true)}
          onError={() => {
            setSrc(null);
            setReady(false);
          }}
        />
      )}
      <span className="shot-date">{props.dateText}</span>
      {picking && (
        <span className="shot-check">
          <Glyph name="check" />
        </span>
      )}
    </button>
  );
}

/** The game's screenshots by day, the full-size viewer, and deleting one or several. */
export function ShotsPage() {
  const { t, language, showError, toast, shownPage, openSheet, window: shellWindow } = useApp();
  const shots = useShots();
  const media = usePort("media");
  const [list, setList] = useState<Shot[] | null>(null);
  const [index, setIndex] = useState<number | null>(null);
  const [shown, setShown] = useState<ShownPicture | null>(null);
  const [armed, setArmed] = useState(false);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [batchArmed, setBatchArmed] = useState(false);
  const [batchRunning, setBatchRunning] = useState(false);
  const sequence = useRef(0);
  const pictures = useRef(new Map<string, Promise<string>>());
  const listRef = useRef(list);
  listRef.current = list;
  const indexRef = useRef(index);
  indexRef.current = index;
  const grid = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const pick = useRef<HTMLButtonElement>(null);
  const isShown = shownPage === "shots";

  const tileAt = (i: number | null) =>
    i === null ? null : (grid.current?.querySelector<HTMLElement>(`.shot[data-index="${i}"]`) ?? null);

  const fullPicture = useCallback(
    (path: string) => {
      const cached = pictures.current.get(path);
      if (cached) return cached;
      const request = shots.full(path).then(decoded);
      pictures.current.set(path, request);
      request.catch(() => {
        if (pictures.current.get(path) === request) pictures.current.delete(path);
      });
      return request;
    },
    [shots],
  );
  const thumbnail = useCallback((path: string) => shots.thumbnail(path), [shots]);

  const reload = useCallback(() => {
    shots.list().then(setList, showError);
  }, [shots, showError]);

  const leaveSelect = () => {
    setSelecting(false);
    setSelected([]);
    setBatchArmed(false);
  };

  // Each showing lists afresh; leaving closes the viewer at once and ends select mode.
  useEffect(() => {
    if (isShown) {
      reload();
      return;
    }
    sequence.current++;
    setIndex(null);
    setShown(null);
    leaveSelect();
  }, [isShown, reload]);

  // The shown picture and its neighbours are kept ready; everything else is let go.
  useEffect(() => {
    if (index === null || !list) {
      pictures.current.clear();
      return;
    }
    const keep = new Set(neighbourIndexes(index, list.length).map((i) => list[i]!.path));
    for (const path of [...pictures.current.keys()]) if (!keep.has(path)) pictures.current.delete(path);
    keep.forEach((path) => void fullPicture(path).catch(() => {}));
    tileAt(index)?.scrollIntoView?.({ block: "nearest" });
  }, [index, list, fullPicture]);

  useEffect(() => setArmed(false), [index, shown?.path]);

  /** Shows the picture once it comes, when the viewer still shows that screenshot. */
  const showWhenLoaded = (path: string, waited: number) => {
    fullPicture(path).then(
      (url) => {
        const current = listRef.current?.[indexRef.current ?? -1];
        if (current?.path === path && sequence.current === waited) setShown({ path, url, late: true });
      },
      (error) => {
        if (sequence.current === waited) showError(error);
      },
    );
  };

  const open = async (i: number) => {
    const shot = list?.[i];
    if (!shot) return;
    const mine = ++sequence.current;
    const url = await within(fullPicture(shot.path), OPEN_WAIT_MS);
    if (mine !== sequence.current) return;
    runTransition(
      "open",
      () => {
        setShown(url === null ? null : { path: shot.path, url, late: false });
        setIndex(i);
      },
      tileAt(i),
    );
    if (url === null) showWhenLoaded(shot.path, mine);
  };

  const move = async (step: number) => {
    if (index === null || !list) return;
    const next = Math.min(list.length - 1, Math.max(0, index + step));
    if (next === index) return;
    const shot = list[next]!;
    const mine = ++sequence.current;
    const url = await within(fullPicture(shot.path), MOVE_WAIT_MS);
    if (mine !== sequence.current) return;
    runTransition(
      step > 0 ? "next" : "prev",
      () => {
        setShown(url === null ? null : { path: shot.path, url, late: false });
        setIndex(next);
      },
      null,
    );
    if (url === null) showWhenLoaded(shot.path, mine);
  };

  const close = () => {
    const from = index;
    sequence.current++;
    runTransition(
      "close",
      () => {
        setIndex(null);
        setShown(null);
      },
      tileAt(from),
    );
  };

  const closeNow = () => {
    sequence.current++;
    setIndex(null);
    setShown(null);
  };

  // Keys while the viewer is open or in select mode, before anything else sees them.
  const keys = useRef<(event: KeyboardEvent) => void>(() => {});
  keys.current = (event) => {
    if (index !== null) {
      if (event.key === "ArrowRight") void move(1);
      else if (event.key === "ArrowLeft") void move(-1);
      else if (event.key === "Escape") {
        event.stopPropagation();
        event.preventDefault();
        close();
      }
    } else if (selecting && event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      leaveSelect();
    }
  };
  const listening = isShown && (index !== null || selecting);
  useEffect(() => {
    if (!listening) return;
    const listener = (event: KeyboardEvent) => keys.current(event);
    window.addEventListener("keydown", listener, true);
    return () => window.removeEventListener("keydown", listener, true);
  }, [listening]);

  const deleteShown = async () => {
    if (index === null || !list) return;
    if (!armed) {
      setArmed(true);
      return;
    }
    const path = list[index]!.path;
    try {
      await shots.remove(path);
    } catch (error) {
      showError(error);
      return;
    }
    toast(t("shots.deleted"));
    const remaining = list.filter((shot) => shot.path !== path);
    const after = indexAfterDelete(index, remaining.length);
    const mine = ++sequence.current;
    const url = after === null ? null : await within(fullPicture(remaining[after]!.path), MOVE_WAIT_MS);
    if (mine !== sequence.current) return;
    runTransition(
      moveAfterDelete(index, after),
      () => {
        setList(remaining);
        setShown(after === null || url === null ? null : { path: remaining[after]!.path, url, late: false });
        setIndex(after);
      },
      null,
    );
    if (after !== null && url === null) showWhenLoaded(remaining[after]!.path, mine);
  };

  const copy = async () => {
    if (!shown) return;
    try {
      const image = new Image();
      image.src = shown.url;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      canvas.getContext("2d")?.drawImage(image, 0, 0);
      const blob = await new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((made) => (made ? resolve(made) : reject(new Error("the picture could not be drawn"))), "image/png"),
      );
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      toast(t("shots.copied"));
    } catch (error) {
      showError(error);
    }
  };

  const useAsBackdrop = async () => {
    if (index === null || !list) return;
    try {
      if (!(await media.setBackdrop(list[index]!.path))) return;
      closeNow();
      openSheet("backdrop");
    } catch (error) {
      showError(error);
    }
  };

  const reveal = () => {
    if (index === null || !list) return;
    void shots.reveal(list[index]!.path);
  };

  const tileClick = (i: number) => {
    if (!selecting) {
      void open(i);
      return;
    }
    const path = list?.[i]?.path;
    if (path === undefined) return;
    setBatchArmed(false);
    setSelected((now) => (now.includes(path) ? now.filter((p) => p !== path) : [...now, path]));
  };

  const deleteSelected = async () => {
    if (selected.length === 0 || batchRunning) return;
    if (!batchArmed) {
      setBatchArmed(true);
      return;
    }
    setBatchRunning(true);
    let deleted = 0;
    let firstError: unknown = null;
    for (const path of selected) {
      try {
        await shots.remove(path);
        deleted++;
      } catch (error) {
        firstError ??= error;
      }
    }
    setBatchRunning(false);
    if (deleted > 0) toast(t("shots.deletedSome", deleted));
    if (firstError !== null) showError(firstError);
    leaveSelect();
    reload();
  };

  // Select mode starts on the first picture and gives the focus back to "Select" when it ends.
  useModeFocus(selecting, {
    first: () => grid.current?.querySelector<HTMLElement>(".shot") ?? null,
    back: () => pick.current ?? bar.current?.querySelector("button") ?? null,
    holds: (element) => bar.current?.contains(element) === true || grid.current?.contains(element) === true,
  });

  const groups = useMemo(() => groupShotsByDay(list ?? [], new Date(), language), [list, language]);
  const viewed = index !== null ? list?.[index] : undefined;

  // The open viewer holds the keyboard as a sheet does.
  const viewer = useRef<HTMLDivElement>(null);
  const viewing = viewed !== undefined;
  useLayoutEffect(() => {
    const element = viewer.current;
    if (!viewing || !element) return;
    holdFocus(element, { layer: true });
    return () => releaseFocus(element);
  }, [viewing]);
  // Closed, it gives the focus to the tile of the picture it shows, also after moving or deleting.
  useLayoutEffect(() => {
    if (viewing && viewer.current) setOpener(viewer.current, tileAt(index));
  }, [viewing, index, list]);

  const backgroundClick = (event: MouseEvent) => {
    if (event.target === event.currentTarget) close();
  };

  return (
    <View name="shots">
      <h1 className="title st">
        <DecodeText text={t("shots.title")} />
      </h1>
      <div ref={bar} className="shots-bar st">
        {selecting ? (
          <>
            <span className="shots-count">{t("shots.selected", selected.length)}</span>
            <button
              id="shotsDelete"
              type="button"
              className={batchArmed ? "danger-b" : undefined}
              disabled={selected.length === 0 || batchRunning}
              onClick={() => void deleteSelected()}
            >
              {batchArmed ? t("shots.deleteSelectedAgain", selected.length) : t("shots.deleteSelected")}
            </button>
            <button id="shotsDone" type="button" onClick={leaveSelect}>
              {t("shots.selectDone")}
            </button>
          </>
        ) : (
          <>
            {list && <span className="shots-count">{t("shots.count", list.length)}</span>}
            {list && list.length > 0 && (
              <button
                ref={pick}
                id="shotsPick"
                type="button"
                onClick={() => {
                  setSelected([]);
                  setBatchArmed(false);
                  setSelecting(true);
                }}
              >
                {t("shots.select")}
              </button>
            )}
            <button type="button" onClick={() => void shots.openFolder()}>
              <Glyph name="folder" />
              {t("shots.folder")}
            </button>
          </>
        )}
      </div>
      {list && list.length === 0 ? (
        <div className="shots-empty st">
          <span className="shots-empty-tile" style={{ background: "#c2477a" }}>
            <Glyph name="camera" />
          </span>
          <strong>{t("shots.empty")}</strong>
          <span>{t("shots.emptyHint")}</span>
        </div>
      ) : (
        <div className="shots-grid" ref={grid} {...rowsProps}>
          {groups.map((group) => (
            <section key={group.key} className="shots-group">
              <h2 className="shots-day">
                <span>{group.labelKey ? t(group.labelKey) : group.label}</span>
                <span className="shots-day-count">{group.indexes.length}</span>
              </h2>
              <div className="shots-tiles">
                {group.indexes.map((i) => {
                  const shot = list![i]!;
                  return (
                    <ShotTile
                      key={shot.path}
                      shot={shot}
                      index={i}
                      picking={selecting}
                      picked={selected.includes(shot.path)}
                      dateText={formatDate(shot.takenAt, language)}
                      label={`${formatDateTime(shot.takenAt, language)} · ${isolate(shot.name)}`}
                      load={thumbnail}
                      onClick={tileClick}
                    />
                  );
                })}
              </div>
            </section>
          ))}
        </div>
      )}
      {viewed && index !== null && (
        <div
          ref={viewer}
          className="viewer"
          role="dialog"
          aria-modal="true"
          aria-label={isolate(viewed.name)}
          tabIndex={-1}
          onClick={backgroundClick}
        >
          <div
            className="viewer-drag"
            onPointerDown={(event) => event.button === 0 && void shellWindow.startDragging()}
          />
          <button type="button" className="viewer-close" aria-label={t("common.close")} onClick={close}>
            <Glyph name="close" />
          </button>
          <button
            type="button"
            className="viewer-prev"
            aria-label={t("shots.prev")}
            disabled={index === 0}
            onClick={() => void move(-1)}
          >
            <Glyph name="caret" />
          </button>
          {shown && shown.path === viewed.path ? (
            <img
              className={shown.late ? "viewer-pic late" : "viewer-pic"}
              style={{ viewTransitionName: "shot-pic" }}
              src={shown.url}
              alt={isolate(viewed.name)}
            />
          ) : (
            <span className="viewer-wait" style={{ viewTransitionName: "shot-pic" }}>
              <Glyph name="refresh" className="spin" />
            </span>
          )}
          <button
            type="button"
            className="viewer-next"
            aria-label={t("shots.next")}
            disabled={index === list!.length - 1}
            onClick={() => void move(1)}
          >
            <Glyph name="caret" />
          </button>
          <div className="viewer-bar">
            <span className="viewer-info">
              {[isolate(viewed.name), formatDate(viewed.takenAt, language), formatBytes(viewed.bytes)].join(" · ")}
            </span>
            <button type="button" onClick={() => void copy()}>
              <Glyph name="copy" />
              {t("common.copy")}
            </button>
            <button type="button" onClick={reveal}>
              <Glyph name="folder" />
              {t("shots.reveal")}
            </button>
            <button type="button" onClick={() => void useAsBackdrop()}>
              <Glyph name="image" />
              {t("shots.backdrop")}
            </button>
            <button type="button" className={armed ? "viewer-delete danger-b" : "viewer-delete"} onClick={() => void deleteShown()}>
              <Glyph name="trash" />
              {armed ? t("shots.deleteAgain") : t("shots.delete")}
            </button>
            <button type="button" aria-label={t("common.close")} onClick={close}>
              <Glyph name="close" />
            </button>
          </div>
        </div>
      )}
    </View>
  );
}
