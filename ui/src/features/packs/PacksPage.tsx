import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { PackEntry } from "../../service/records/content";
import { useApp } from "../../state/provider";
import { previewRelease } from "../../state/switches";
import { formatBytes } from "../../texts/format";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { tipProps } from "../../widgets/tip/logic";
import { View, useViewShown } from "../../widgets/view/View";
import { handFocusOn } from "../../widgets/sheet/rows";
import { errorText } from "../../texts/errors";
import { Segmented } from "../../widgets/controls/Segmented";
import { Switch } from "../../widgets/controls/Switch";
import { FoldPanel } from "./FoldPanel";
import { inUse, lookKey, newFormat, packDisplayName, readableOnDark, stripSectionCodes, summaryOf, textRuns } from "./packLogic";
import { PackTile, PreviewSummary } from "./PreviewParts";
import { loadPackLook } from "./preview/look";
import { decodePicture, missingTexture, type Look } from "./preview/pictures";
import { TIERS, previewRequest, sheetEntries, type PreviewView, type Tier } from "./preview/scene";
import type { PackPreview } from "./preview/engine";
import { usePacks } from "./slice";
import "./packs.css";
import { isolate } from "../../texts/bidi";

/**
 * Section-sign text as coloured runs; on a dark ground, colours too dark for it are lightened. The
 * text is the pack's own: each of its lines is isolated from the page's direction as a whole, its
 * runs included.
 */
export function PackText({ text, onDark = false }: { text: string; onDark?: boolean }) {
  return (
    <>
      {textRuns(isolate(text)).map((run, index) => (
        <span
          key={index}
          style={{
            ...(run.color !== null && { color: onDark ? readableOnDark(run.color) : run.color }),
            ...(run.bold && { fontWeight: 600 }),
            ...(run.italic && { fontStyle: "italic" }),
          }}
        >
          {run.text}
        </span>
      ))}
    </>
  );
}

interface PackRowProps {
  pack: PackEntry | null;
  on: boolean;
  onPick(): void;
}

/** One row of the list: a pack, or the Default row when there is none. */
export function PackRow({ pack, on, onPick }: PackRowProps) {
  const { t } = useApp();
  const tags = pack !== null && (pack.enabled !== null || pack.folder || newFormat(pack));
  return (
    <button type="button" className={on ? "pack-row on" : "pack-row"} aria-pressed={on} data-pack={pack?.id ?? ""} onClick={onPick}>
      {pack?.icon ? <img className="pack-icon" src={pack.icon} alt="" draggable={false} /> : <span className={pack === null ? "pack-icon vanilla" : "pack-icon"} />}
      <span className="pack-text">
        <b>{pack === null ? t("packs.vanilla") : <PackText text={packDisplayName(pack)} />}</b>
        {pack !== null && pack.description !== "" ? (
          <small className="pack-desc">
            <PackText text={pack.description} onDark />
          </small>
        ) : (
          <small>{pack === null ? t("packs.vanillaHint") : formatBytes(pack.bytes)}</small>
        )}
      </span>
      {tags && (
        <span className="pack-tags">
          {pack.enabled !== null && <span className="badge">{t("packs.inUse")}</span>}
          {newFormat(pack) && (
            <span className="pack-tag warn" {...tipProps(t("packs.newFormatHint"))}>
              {t("packs.newFormat")}
            </span>
          )}
          {pack.folder && <span className="pack-tag">{t("packs.folderPack")}</span>}
        </span>
      )}
    </button>
  );
}

function PacksBody() {
  const app = useApp();
  const { t } = app;
  const requests = usePacks();
  const shown = useViewShown();
  const [list, setList] = useState<PackEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [using, setUsing] = useState(false);
  const [look, setLook] = useState<Look | null>(null);
  const [loading, setLoading] = useState(false);
  const [lookError, setLookError] = useState<unknown>(null);
  const [view, setView] = useState<PreviewView>("world");
  const [tier, setTier] = useState<Tier>("diamond");
  const [burning, setBurning] = useState(false);
  const [comparing, setComparing] = useState(false);
  const [ready, setReady] = useState(false);
  const [noWebgl, setNoWebgl] = useState(false);
  const [canvasKey, setCanvasKey] = useState(0);
  const engine = useRef<PackPreview | null>(null);
  const starting = useRef(false);
  const looks = useRef(new Map<string, Promise<Look>>());
  const lookTicket = useRef(0);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const viewBox = useRef<HTMLDivElement>(null);
  const canvas3d = useRef<HTMLCanvasElement>(null);
  const hudCanvas = useRef<HTMLCanvasElement>(null);
  const crossCanvas = useRef<HTMLCanvasElement>(null);
  // Answers to older requests are dropped when a newer one has started.
  const asked = useRef(0);
  const appRef = useRef(app);
  appRef.current = app;

  const refresh = useCallback(async (): Promise<PackEntry[] | null> => {
    const ticket = ++asked.current;
    try {
      const packs = await requests.list();
      if (ticket !== asked.current) return null;
      setList(packs);
      return packs;
    } catch (error) {
      appRef.current.showError(error);
      return null;
    }
  }, [requests]);

  useEffect(() => {
    if (shown) void refresh();
  }, [shown, refresh]);

  useEffect(() => {
    const installed = (event: Event) => {
      const name = (event as CustomEvent<unknown>).detail;
      void refresh().then((packs) => {
        if (packs && typeof name === "string" && packs.some((pack) => pack.id === name)) setSelected(name);
      });
    };
    window.addEventListener("zorv:pack-installed", installed);
    return () => window.removeEventListener("zorv:pack-installed", installed);
  }, [refresh]);

  // A selected pack that left the folder falls back to Default.
  useEffect(() => {
    if (list !== null && selected !== null && !list.some((pack) => pack.id === selected)) setSelected(null);
  }, [list, selected]);

  const selectedPack = list?.find((pack) => pack.id === selected) ?? null;

  // The engine: made on the first showing, on demand with its libraries.
  useEffect(() => {
    if (!shown || engine.current || starting.current || noWebgl) return;
    const [c3, hud, cross] = [canvas3d.current, hudCanvas.current, crossCanvas.current];
    if (!c3 || !hud || !cross) return;
    starting.current = true;
    import("./preview/engine")
      .then((module) => module.createPackPreview(c3, hud, cross))
      .then(
        (made) => {
          starting.current = false;
          if (!c3.isConnected) {
            made.dispose();
            return;
          }
          engine.current = made;
          setReady(true);
        },
        (error: unknown) => {
          starting.current = false;
          console.warn("The pack preview could not start", error);
          setNoWebgl(true);
        },
      );
  }, [shown, noWebgl, canvasKey]);

  useEffect(() => {
    if (ready) engine.current?.setActive(shown);
  }, [ready, shown]);
  useEffect(() => {
    const box = viewBox.current;
    if (!ready || !box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => engine.current?.resize());
    observer.observe(box);
    engine.current?.resize();
    return () => observer.disconnect();
  }, [ready]);
  useEffect(() => {
    if (ready) engine.current?.setSkin(app.skinOf(app.account)).catch((error: unknown) => console.warn("The preview skin did not load", error));
  }, [ready, app.account]);
  useEffect(() => {
    if (ready) engine.current?.setView(view);
  }, [ready, view]);
  useEffect(() => {
    if (ready) engine.current?.setTier(tier);
  }, [ready, tier]);
  useEffect(() => {
    if (ready) engine.current?.setBurning(burning);
  }, [ready, burning]);

  // Left for 45 s: the engine and its looks go, and the next showing starts on a fresh canvas.
  useEffect(() => {
    if (!ready || shown) return;
    const timer = window.setTimeout(() => {
      engine.current?.dispose();
      engine.current = null;
      looks.current.clear();
      setReady(false);
      setCanvasKey((key) => key + 1);
    }, previewRelease(window.location.search));
    return () => window.clearTimeout(timer);
  }, [ready, shown]);
  useEffect(
    () => () => {
      engine.current?.dispose();
      engine.current = null;
    },
    [],
  );

  const showing = comparing ? null : selectedPack;
  const showingKey = lookKey(showing);
  useEffect(() => {
    if (!shown || !ready || list === null) return;
    if (selected !== null && selectedPack === null) return;
    const ticket = ++lookTicket.current;
    const forPack = comparing;
    setLoading(true);
    setLookError(null);
    let pending = looks.current.get(showingKey);
    if (!pending) {
      const id = showing?.id ?? null;
      const cache = looks.current;
      pending = loadPackLook((paths) => requests.files(id, paths), previewRequest(), decodePicture, missingTexture);
      cache.set(showingKey, pending);
      pending.catch(() => {
        if (cache.get(showingKey) === pending) cache.delete(showingKey);
      });
    }
    pending.then(
      (next) => {
        if (ticket !== lookTicket.current) return;
        engine.current?.show(next);
        if (!forPack) setLook(next);
        setLoading(false);
      },
      (error: unknown) => {
        if (ticket !== lookTicket.current) return;
        setLookError(error);
        setLoading(false);
      },
    );
  }, [shown, ready, list, showingKey]);
  const packInUse = list !== null && inUse(list, selected);
  const useButton = useRef<HTMLButtonElement>(null);
  // Put in use, the pack's button stays disabled: the focus it held while it worked goes on.
  useLayoutEffect(() => {
    if (!using && packInUse && useButton.current !== null) handFocusOn(useButton.current);
  }, [using, packInUse]);
  const summary = summaryOf(selected, look);

  const use = async () => {
    setUsing(true);
    try {
      const packs = await requests.use(selected);
      ++asked.current;
      setList(packs);
      const pack = packs.find((entry) => entry.id === selected);
      app.toast(pack ? t("packs.used", stripSectionCodes(packDisplayName(pack))) : t("packs.usedNone"));
    } catch (error) {
      app.showError(error);
    } finally {
      setUsing(false);
    }
  };

  const openFolder = async () => {
    try {
      await requests.openFolder();
    } catch (error) {
      app.showError(error);
    }
  };

  return (
    <>
      <h1 className="title page-title st">
        <DecodeText text={t("packs.title")} />
      </h1>
      <div className="actions st">
        {list !== null && <span className="pack-count on-photo">{t("packs.count", list.length)}</span>}
        <button id="packsFolder" type="button" className="btn glass b" data-rim onClick={() => void openFolder()}>
          <Glyph name="folder" />
          {t("packs.folder")}
        </button>
      </div>
      <div className="content packs-page">
        <section className="pack-list glass st" data-rim>
          <div className="pack-rows">
            <PackRow pack={null} on={selected === null} onPick={() => setSelected(null)} />
            {list?.map((pack) => <PackRow key={pack.id} pack={pack} on={pack.id === selected} onPick={() => setSelected(pack.id)} />)}
          </div>
          {list?.length === 0 && (
            <div className="pack-empty">
              <b>{t("packs.empty")}</b>
              <small>{t("packs.emptyHint")}</small>
            </div>
          )}
          <Spot />
          <Rim />
        </section>
        <section className="pack-stage glass st" data-rim>
          <div ref={viewBox} className="pack-view">
            {/* The keys 1–9 pick the hotbar slot, so the preview keeps its place in the Tab order. */}
            <canvas
              key={`3d${canvasKey}`}
              ref={canvas3d}
              className="pack-3d"
              tabIndex={0}
              role="application"
              aria-label={t("packs.preview")}
              aria-describedby="packHint"
            />
            <canvas key={`x${canvasKey}`} ref={crossCanvas} className="pack-crosshair" />
            <canvas key={`h${canvasKey}`} ref={hudCanvas} className="pack-hud" />
            {(noWebgl || lookError !== null || loading) && (
              <div className={!noWebgl && lookError === null ? "pack-cover soft" : "pack-cover"}>
                {noWebgl ? t("packs.noWebgl") : lookError !== null ? errorText(t, lookError) : t("packs.loading")}
              </div>
            )}
          </div>
          {look !== null && !look.game && <p className="pack-note">{t(look.gameUnreadable ? "packs.gameUnreadable" : "packs.noGame")}</p>}
          {selectedPack !== null && newFormat(selectedPack) && <p className="pack-note">{t("packs.newFormatHint")}</p>}
          <div className="pack-tools">
            <FoldPanel
              storageKey="zorv.packs.sceneFolded"
              label={t("packs.scene")}
              openLabel={t("packs.sceneOpen")}
              closeLabel={t("packs.sceneClose")}
              summary={<PreviewSummary look={look} view={view} tier={tier} burning={burning} live={shown} />}
              leaves={[
                {
                  key: "view",
                  node: (
                    <Segmented<PreviewView>
                      small
                      value={view}
                      onChange={setView}
                      options={(["world", "hand"] as const).map((value) => ({ value, label: t(`packs.view.${value}`) }))}
                    />
                  ),
                },
                {
                  key: "tier",
                  node: <Segmented<Tier> small value={tier} onChange={setTier} options={TIERS.map((value) => ({ value, label: t(`packs.tier.${value}`) }))} />,
                },
                {
                  key: "fire",
                  node: (
                    <label className="pack-switch">
                      <Switch on={burning} label={t("packs.burning")} onChange={setBurning} />
                      {t("packs.burning")}
                    </label>
                  ),
                },
              ]}
            />
            <span className="pack-acts">
              {selected !== null && (
                <button
                  id="packCompare"
                  type="button"
                  className={comparing ? "mini p" : "mini"}
                  onPointerDown={() => setComparing(true)}
                  onPointerUp={() => setComparing(false)}
                  onPointerLeave={() => setComparing(false)}
                  onPointerCancel={() => setComparing(false)}
                >
                  {t("packs.compare")}
                </button>
              )}
              {list !== null && (
                <button
                  id="packUse"
                  ref={useButton}
                  type="button"
                  className={packInUse ? "mini" : "mini p"}
                  disabled={packInUse || using}
                  onClick={() => void use()}
                >
                  {packInUse ? (
                    <>
                      <Glyph name="check" />
                      {t("packs.using")}
                    </>
                  ) : (
                    t(selected === null ? "packs.useNone" : "packs.use")
                  )}
                </button>
              )}
            </span>
          </div>
          <p id="packHint" className="pack-hint">{t(view === "world" ? "packs.hint.world" : "packs.hint.hand")}</p>
          {look !== null && (
            <div className="pack-sheet">
              <div className="pack-sheet-head">
                <b>{t("packs.sheet")}</b>
                {summary !== null && (
                  <>
                    {" "}
                    {t(...summary)}
                    {look.changed > 0 && selected !== null && (
                      <>
                        {" · "}
                        <span className="pack-dot" />
                        {t("packs.sheetHint")}
                      </>
                    )}
                  </>
                )}
              </div>
              {sheetEntries().map((entry) => (
                <PackTile key={entry.model ?? entry.picture} look={look} entry={entry} marked={selected !== null} />
              ))}
            </div>
          )}
          <Spot />
          <Rim />
        </section>
      </div>
    </>
  );
}

/** The game's resource packs: the list, the choice the game starts with, the pack folder. */
export function PacksPage() {
  return (
    <View name="packs">
      <PacksBody />
    </View>
  );
}
