import { useApp } from "../../state/provider";
import { versionLabel } from "../../state/nav";
import { useStore } from "../../state/store";
import { formatBytes, rateText } from "../../texts/format";
import { PICTURES } from "../../widgets/assets/assets";
import { TypeTag } from "../../widgets/decor/Decor";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { changeLine, sheetView } from "./logic";
import { useUpdate } from "./slice";
import "./update.css";
import { isolate } from "../../texts/bidi";

/** The update on offer: what it brings, and the update itself as it downloads, verifies and restarts. */
export function UpdateSheet() {
  const app = useApp();
  const { t } = app;
  return (
    <Sheet name="update" width={600} title={t("update.title")}>
      <UpdateContent />
    </Sheet>
  );
}

function UpdateContent() {
  const app = useApp();
  const { t } = app;
  const { update, stores, startUpdate, cancelUpdate, openInstaller } = useUpdate();
  const progress = useStore(stores.progress);
  const rate = useStore(stores.rate);
  const offer = update.offer;
  if (offer === null) return null;
  const { run } = update;
  const view = sheetView(offer, run, progress?.percent ?? null);
  const size = formatBytes(offer.installerSize ?? offer.size ?? 0);
  const showRate = run.phase === "downloading" && progress !== null;

  return (
    <>
      <div className="up-head">
        <span className="mark" aria-hidden="true">
          <img src={PICTURES.logoMark} alt="" draggable={false} />
        </span>
        <div>
          <h3>{t("update.newVersion", versionLabel(offer.latestVersion, offer.channel))}</h3>
          <span className="hint">{t("update.current", versionLabel(offer.currentVersion, offer.currentChannel), size)}</span>
        </div>
      </div>
      {!view.busy && !view.failed && (
        <p id="upNote" className="note body">
          {t(offer.required ? "update.required" : "update.optional")}
        </p>
      )}
      {run.phase === "failed" && (
        <p id="upError" className="note bad" role="alert">
          {run.message}
        </p>
      )}
      {view.busy && (
        <div id="upProg" className="inset prog">
          <div className="prog-top">
            <Glyph name="download" />
            <span className="prog-title">{t(view.progressTitle!)}</span>
            <span id="upPct">{view.percent}%</span>
          </div>
          <div className="bar">
            <i id="upBar" style={{ width: `${view.percent}%` }} />
          </div>
          {showRate && (
            <div className="prog-rate">
              {`${formatBytes(progress.done)} / ${formatBytes(progress.total)}`}
              {rate !== null && ` · ${rateText(t, rate)}`}
            </div>
          )}
        </div>
      )}
      {run.phase === "downloading" && <p className="note">{t("update.backgroundHint")}</p>}
      <div className="label">{t("update.changes")}</div>
      <div className="inset up-notes">
        {offer.changelog.length === 0 ? (
          <div className="row muted-row">{t("update.noChanges")}</div>
        ) : (
          offer.changelog.map((line, index) => {
            const change = changeLine(line);
            return (
              <div key={index} className="row">
                <TypeTag type={change.type} t={t} />
                <span className="row-text">{isolate(change.text)}</span>
              </div>
            );
          })
        )}
      </div>
      <div className="btns">
        {view.cancel !== null && (
          <button
            id="upCancel"
            type="button"
            className={view.cancel.enabled ? "b" : "b off"}
            disabled={!view.cancel.enabled}
            onClick={() => void cancelUpdate()}
          >
            {t("common.cancel")}
          </button>
        )}
        {view.later && (
          <button id="upLater" type="button" className="b" onClick={app.closeSheet}>
            {t("update.later")}
          </button>
        )}
        {view.installer && (
          <button id="upInstaller" type="button" className="b" onClick={() => void openInstaller()}>
            {t("update.installer")}
          </button>
        )}
        {view.hide && (
          <button id="upHide" type="button" className="b p" onClick={app.closeSheet}>
            {t("update.background")}
          </button>
        )}
        {view.go !== null && (
          <button
            id="upGo"
            type="button"
            className={view.go.enabled ? "b p" : "b p off"}
            disabled={!view.go.enabled}
            onClick={() => void startUpdate()}
          >
            <Glyph name="download" className="b-ic" />
            <span id="upGoT">{t(view.go.label)}</span>
          </button>
        )}
      </div>
    </>
  );
}
