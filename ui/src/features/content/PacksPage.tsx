import { useCallback, useEffect, useRef, useState } from "react";
import type { PackEntry } from "../../service/records/content";
import { useApp } from "../../state/provider";
import { formatBytes } from "../../texts/format";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { View, useViewShown } from "../../widgets/view/View";
import { inUse, newFormat, packDisplayName, stripSectionCodes, textRuns } from "./packLogic";
import "./packs.css";

/** Section-sign text as coloured runs. */
export function PackText({ text }: { text: string }) {
  return (
    <>
      {textRuns(text).map((run, index) => (
        <span
          key={index}
          style={{
            ...(run.color !== null && { color: run.color }),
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
        <small>{pack === null ? t("packs.vanillaHint") : pack.description !== "" ? <PackText text={pack.description} /> : formatBytes(pack.bytes)}</small>
      </span>
      {tags && (
        <span className="pack-tags">
          {pack.enabled !== null && <span className="badge">{t("packs.inUse")}</span>}
          {newFormat(pack) && (
            <span className="pack-tag warn" title={t("packs.newFormatHint")}>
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
  const { t, service } = app;
  const shown = useViewShown();
  const [list, setList] = useState<PackEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [using, setUsing] = useState(false);
  // Answers to older requests are dropped when a newer one has started.
  const asked = useRef(0);
  const appRef = useRef(app);
  appRef.current = app;

  const refresh = useCallback(async (): Promise<PackEntry[] | null> => {
    const ticket = ++asked.current;
    try {
      const packs = await service.packList();
      if (ticket !== asked.current) return null;
      setList(packs);
      return packs;
    } catch (error) {
      appRef.current.showError(error);
      return null;
    }
  }, [service]);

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
  const packInUse = list !== null && inUse(list, selected);

  const use = async () => {
    setUsing(true);
    try {
      const packs = await service.packUse(selected);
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
      await service.openPacksFolder();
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
          {/* The 3D preview takes this place. */}
          <div className="pack-view" />
          {selectedPack !== null && newFormat(selectedPack) && <p className="pack-note">{t("packs.newFormatHint")}</p>}
          <div className="pack-tools">
            <span className="pack-acts">
              {list !== null && (
                <button
                  id="packUse"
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
