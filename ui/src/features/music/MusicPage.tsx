import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import type { Track } from "../../service/records/media";
import { useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { onTracksAdded } from "../../widgets/drop/tracksAdded";
import { Glyph } from "../../widgets/glyph/Glyph";
import { useNearPicture } from "../../widgets/lazy/useNearPicture";
import { focusLost, useModeFocus } from "../../widgets/sheet/mode";
import { rowProps, rowsProps } from "../../widgets/sheet/rows";
import { tipProps } from "../../widgets/tip/logic";
import { View } from "../../widgets/view/View";
import {
  ARM_MS,
  FLASH_MS,
  INITIAL_DOWNLOAD,
  LINK_MAX,
  NAME_MAX,
  applyMusicEvent,
  barPercent,
  clockTime,
  downloadPercent,
  infoLine,
  mergeTracks,
  playLength,
  progressText,
  seekTime,
  songHue,
  type Download,
} from "./musicLogic";
import { useMusic } from "./slice";
import "./music.css";
import { isolate } from "../../texts/bidi";

/** The song's cover, asked for the first time its row comes near the visible area. */
function Cover({ track, load }: { track: Track; load(path: string): Promise<string> }) {
  const box = useRef<HTMLSpanElement>(null);
  const [src, setSrc] = useNearPicture(box, () => load(track.path), "200px", [track.path, track.addedAt, load]);
  return (
    <span ref={box} className="music-cover-art">
      {src ? <img src={src} alt="" draggable={false} onError={() => setSrc(null)} /> : <Glyph name="music" />}
    </span>
  );
}

/** The name field of a row being renamed: Enter or leaving commits once, Escape cancels. */
function NameField(props: { name: string; onCommit(text: string): void; onCancel(): void }) {
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const commit = () => {
    if (done.current) return;
    done.current = true;
    props.onCommit(field.current?.value ?? "");
  };
  const keys = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      // The focus goes back to the rename button at once: the key's press must not reach it.
      event.preventDefault();
      commit();
    } else if (event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      done.current = true;
      props.onCancel();
    }
  };
  return (
    <input
      ref={field}
      className="music-name-field"
      defaultValue={props.name}
      maxLength={NAME_MAX}
      onKeyDown={keys}
      onBlur={commit}
    />
  );
}

/** The songs the game's music player plays: playing, covers, favourites, files and downloads. */
export function MusicPage() {
  const { t, shownPage, showError, toast } = useApp();
  const music = useMusic();
  const launch = usePort("launch");
  useStore(launch.current);
  const running = !launch.idle();
  const isShown = shownPage === "music";

  const [list, setList] = useState<Track[] | null>(null);
  const [current, setCurrent] = useState<{ path: string; url: string } | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const [armed, setArmed] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [flashed, setFlashed] = useState<string | null>(null);
  const [link, setLink] = useState("");
  const [download, setDownload] = useState<Download | null>(null);
  const [player] = useState(() => document.createElement("audio"));
  const loads = useRef(0);
  const currentRef = useRef(current);
  currentRef.current = current;
  const downloadRef = useRef(download);
  downloadRef.current = download;
  const armTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const rows = useRef<HTMLDivElement>(null);
  // The song last renamed, and the one whose new row takes the focus back when it comes.
  const edited = useRef<string | null>(null);
  const refocus = useRef<string | null>(null);
  const renameButton = (path: string) =>
    rows.current?.querySelector<HTMLElement>(`.music-row[data-path="${CSS.escape(path)}"] .music-rename`) ?? null;

  const reload = useCallback(() => {
    music.list().then(setList, showError);
  }, [music, showError]);
  const cover = useCallback((path: string) => music.cover(path), [music]);

  const stop = useCallback(() => {
    loads.current++;
    player.pause();
    player.removeAttribute("src");
    player.load();
    const was = currentRef.current;
    if (was) URL.revokeObjectURL(was.url);
    currentRef.current = null;
    setCurrent(null);
    setPlaying(false);
    setPosition(0);
    setDuration(0);
  }, [player]);

  /** New songs on top, the first flashed for a moment and scrolled into view. */
  const merge = useCallback((added: Track[]) => {
    if (added.length === 0) return;
    setList((list) => mergeTracks(list ?? [], added));
    const first = added[0]!.path;
    setFlashed(first);
    if (flashTimer.current) clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setFlashed(null), FLASH_MS);
    queueMicrotask(() =>
      rows.current
        ?.querySelector<HTMLElement>(`.music-row[data-path="${CSS.escape(first)}"]`)
        ?.scrollIntoView?.({ block: "nearest" }),
    );
  }, []);

  // The player's own state drives the page.
  useEffect(() => {
    const playingNow = () => setPlaying(true);
    const stopped = () => setPlaying(false);
    const time = () => setPosition(player.currentTime);
    const length = () => setDuration(player.duration);
    const failed = () => {
      if (!player.getAttribute("src")) return;
      setPlaying(false);
      toast(t("music.playFailed"), "error");
    };
    const events: Array<[string, () => void]> = [
      ["play", playingNow],
      ["pause", stopped],
      ["ended", stopped],
      ["emptied", stopped],
      ["timeupdate", time],
      ["durationchange", length],
      ["error", failed],
    ];
    for (const [name, listener] of events) player.addEventListener(name, listener);
    return () => {
      for (const [name, listener] of events) player.removeEventListener(name, listener);
    };
  }, [player, t, toast]);

  // Downloads start only here, so their reports are listened for from the page's first showing (not
  // at start, when the frame listens only once the window is shown); songs dropped anywhere come
  // here from the start.
  const [everShown, setEverShown] = useState(isShown);
  useEffect(() => {
    if (isShown) setEverShown(true);
  }, [isShown]);
  useEffect(() => onTracksAdded(merge), [merge]);
  useEffect(() => {
    if (!everShown) return;
    return music.follow((event) => {
      downloadRef.current = applyMusicEvent(downloadRef.current, event);
      setDownload(downloadRef.current);
      if (event.type === "finished") {
        if (event.track) {
          merge([event.track]);
          toast(t(event.existed ? "music.existed" : "music.fetched", event.track.name));
        } else reload();
      } else if (event.type === "failed") showError({ code: event.code, detail: event.detail });
      else if (event.type === "cancelled") toast(t("music.cancelled"));
    });
  }, [everShown, music, merge, reload, showError, toast, t]);

  useEffect(() => {
    if (isShown) reload();
    else stop();
  }, [isShown, reload, stop]);
  useEffect(() => {
    if (running) stop();
  }, [running, stop]);
  useEffect(
    () => () => {
      stop();
      if (armTimer.current) clearTimeout(armTimer.current);
      if (flashTimer.current) clearTimeout(flashTimer.current);
    },
    [stop],
  );

  const play = async (track: Track) => {
    if (current?.path === track.path) {
      if (playing) player.pause();
      else await player.play().catch(() => {});
      return;
    }
    const mine = ++loads.current;
    player.pause();
    let url: string;
    try {
      url = await music.audio(track.path);
    } catch (error) {
      showError(error);
      return;
    }
    if (mine !== loads.current) {
      URL.revokeObjectURL(url);
      return;
    }
    if (currentRef.current) URL.revokeObjectURL(currentRef.current.url);
    currentRef.current = { path: track.path, url };
    setCurrent(currentRef.current);
    setPosition(0);
    setDuration(0);
    player.src = url;
    await player.play().catch(() => {});
  };

  const favorite = (track: Track) => {
    const on = !track.favorite;
    setList((list) => list?.map((each) => (each.path === track.path ? { ...each, favorite: on } : each)) ?? null);
    music.favorite(track.name, on).catch((error: unknown) => {
      showError(error);
      reload();
    });
  };

  const rename = (track: Track, text: string) => {
    setEditing(null);
    const name = text.trim();
    if (!name || name === track.name) return;
    music.rename(track.path, name).then((renamed) => {
      if (document.activeElement === renameButton(track.path)) refocus.current = renamed.path;
      if (edited.current === track.path) edited.current = renamed.path;
      setList((list) => list?.map((each) => (each.path === track.path ? renamed : each)) ?? null);
      if (currentRef.current?.path === track.path) {
        currentRef.current = { ...currentRef.current, path: renamed.path };
        setCurrent(currentRef.current);
      }
    }, showError);
  };

  // The name field gives the focus back to its row's rename button, also once the row is renamed.
  useModeFocus(editing !== null, { back: () => (edited.current === null ? null : renameButton(edited.current)) });
  useLayoutEffect(() => {
    const path = refocus.current;
    refocus.current = null;
    if (path !== null && focusLost()) renameButton(path)?.focus({ preventScroll: true });
  }, [list]);

  const disarm = () => {
    if (armTimer.current) clearTimeout(armTimer.current);
    armTimer.current = null;
    setArmed(null);
  };
  const remove = (track: Track) => {
    if (armed !== track.path) {
      disarm();
      setArmed(track.path);
      armTimer.current = setTimeout(() => setArmed(null), ARM_MS);
      return;
    }
    disarm();
    if (current?.path === track.path) stop();
    music.remove(track.path).then(() => {
      setList((list) => list?.filter((each) => each.path !== track.path) ?? null);
      toast(t("music.deleted", track.name));
    }, showError);
  };

  const pick = () => {
    music.pick().then((picked) => {
      if (!picked) return;
      merge(picked.tracks);
      const [only] = picked.tracks;
      if (picked.tracks.length === 1 && only) toast(t("music.added", only.name));
      else if (picked.tracks.length > 1) toast(t("music.addedSome", picked.tracks.length));
      if (picked.skipped > 0) toast(t("music.skipped", picked.skipped), "error");
    }, showError);
  };

  const startDownload = () => {
    const url = link.trim();
    if (!url || downloadRef.current) return;
    downloadRef.current = INITIAL_DOWNLOAD;
    setDownload(INITIAL_DOWNLOAD);
    music.download(url).then(
      () => setLink(""),
      (error: unknown) => {
        downloadRef.current = null;
        setDownload(null);
        showError(error);
      },
    );
  };

  const seek = (event: PointerEvent<HTMLDivElement>, track: Track) => {
    const length = playLength(player.duration, track.seconds);
    const box = event.currentTarget.getBoundingClientRect();
    const time = seekTime(event.clientX, { left: box.left, width: box.width }, length);
    if (time === null) return;
    player.currentTime = time;
    setPosition(time);
  };

  const percent = download ? downloadPercent(download) : null;
  return (
    <View name="music">
      <h1 className="title st">
        <DecodeText text={t("music.title")} />
      </h1>
      <div className="music-bar">
        {list && <span className="music-count">{t("music.count", list.length)}</span>}
        <button id="musicAdd" type="button" className="btn" onClick={pick}>
          <Glyph name="plus" />
          {t("music.add")}
        </button>
        <button type="button" className="btn" onClick={() => void music.openFolder()}>
          <Glyph name="folder" />
          {t("music.folder")}
        </button>
      </div>
      <p className="music-hint">{t(running ? "music.running" : "music.hint")}</p>

      <div className="music-fetch">
        {download ? (
          <div id="musicFetching" className="music-fetching">
            <span className="music-cover busy">
              <Glyph name="download" />
            </span>
            <div className="music-fetch-main">
              <div className="music-name">{download.title === null || download.title === undefined ? t("music.reading") : isolate(download.title)}</div>
              <div className={percent === null || download.converting ? "music-progress waiting" : "music-progress"}>
                <i style={{ width: `${percent ?? 0}%` }} />
              </div>
              <small className="music-fetch-text">
                {download.converting ? t("music.converting") : progressText(download) || t("music.reading")}
              </small>
            </div>
            <button type="button" className="btn" onClick={() => void music.cancelDownload()}>
              {t("common.cancel")}
            </button>
          </div>
        ) : (
          <>
            <input
              id="musicLink"
              className="music-link"
              value={link}
              maxLength={LINK_MAX}
              placeholder={t("music.link")}
              aria-label={t("music.linkLabel")}
              onChange={(event) => setLink(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") startDownload();
              }}
            />
            <button id="musicDownload" type="button" className="btn" disabled={!link.trim()} onClick={startDownload}>
              <Glyph name="download" />
              {t("music.download")}
            </button>
          </>
        )}
      </div>

      <div className="music-list" ref={rows} {...rowsProps}>
        {list === null ? (
          <div className="music-loading muted">{t("zorv.loading")}</div>
        ) : list.length === 0 ? (
          <div className="music-empty">
            <span className="music-empty-tile">
              <Glyph name="music" />
            </span>
            <strong>{t("music.empty")}</strong>
            <p>{t("music.emptyHint")}</p>
          </div>
        ) : (
          list.map((track) => {
            const isCurrent = current?.path === track.path;
            const length = isCurrent ? playLength(duration, track.seconds) : 0;
            const classes = ["music-row", isCurrent && "current", flashed === track.path && "flash"].filter(Boolean).join(" ");
            const closeFirst = running ? t("music.closeFirst") : null;
            const deleteLabel = armed === track.path ? t("music.deleteAgain") : t("music.delete");
            return (
              <div key={track.path} className={classes} data-path={track.path} {...rowProps}>
                <button
                  type="button"
                  className="music-cover"
                  style={{ "--hue": songHue(track.name) } as CSSProperties}
                  aria-label={isCurrent && playing ? t("music.pause") : t("music.play")}
                  onClick={() => void play(track)}
                >
                  <Cover track={track} load={cover} />
                  <span className="music-play">
                    <Glyph name={isCurrent && playing ? "pause" : "play"} />
                  </span>
                </button>
                <div className="music-main">
                  {editing === track.path ? (
                    <NameField name={track.name} onCommit={(text) => rename(track, text)} onCancel={() => setEditing(null)} />
                  ) : (
                    <div className="music-name">{isolate(track.name)}</div>
                  )}
                  {isCurrent ? (
                    <div className="music-time">
                      <div className="music-seek" onPointerDown={(event) => seek(event, track)}>
                        <i style={{ width: `${barPercent(position, length)}%` }} />
                      </div>
                      <small>
                        {clockTime(position)} / {clockTime(length)}
                      </small>
                    </div>
                  ) : (
                    <small className="music-info">{infoLine(track)}</small>
                  )}
                </div>
                <button
                  type="button"
                  className={track.favorite ? "icon-btn fav" : "icon-btn"}
                  disabled={running}
                  {...tipProps(closeFirst ?? t(track.favorite ? "music.unfavorite" : "music.favorite"), { words: "name" })}
                  onClick={() => favorite(track)}
                >
                  <Glyph name={track.favorite ? "starFill" : "star"} />
                </button>
                <button
                  type="button"
                  className="icon-btn music-rename"
                  disabled={running}
                  {...tipProps(closeFirst ?? t("music.rename"), { words: "name" })}
                  onClick={() => {
                    edited.current = track.path;
                    setEditing(track.path);
                  }}
                >
                  <Glyph name="pencil" />
                </button>
                <button
                  type="button"
                  className={armed === track.path ? "icon-btn danger" : "icon-btn"}
                  disabled={running}
                  {...tipProps(closeFirst ?? deleteLabel, { words: "name" })}
                  onClick={() => remove(track)}
                >
                  <Glyph name="trash" />
                </button>
              </div>
            );
          })
        )}
      </div>
    </View>
  );
}
