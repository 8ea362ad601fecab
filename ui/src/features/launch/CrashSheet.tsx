import { useApp } from "../../state/provider";
import { useStore } from "../../state/store";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { crashCopyText, crashFix, crashLook, crashSeconds, recommendedMemory } from "./logic";
import { useLaunch } from "./slice";
import "./crash.css";
import { isolate } from "../../texts/bidi";

export const CRASH_TILE = "#c2473a";

/** Opens by itself after a crash: the cause in plain words, a fix where there is one, the report and the log. */
export function CrashSheet() {
  const app = useApp();
  const { t } = app;
  const launch = useLaunch();
  const { session, machine } = useStore(launch.session.state);
  const exporting = useStore(launch.diagnostics.busy);
  const crash = session?.crash ?? null;
  const look = crashLook(crash?.cause);
  const fix = crash === null ? null : crashFix(crash.cause, app.config.memoryGb, recommendedMemory(machine));

  const copy = async () => {
    if (crash === null) return;
    try {
      await navigator.clipboard.writeText(crashCopyText(t(look.title), crash));
      app.toast(t("common.copied"));
    } catch (error) {
      app.showError(error);
    }
  };
  const runFix = () => {
    if (fix?.kind === "memory") launch.fixMemory(fix.gb);
    else if (fix?.kind === "repair") void launch.fixFiles();
  };

  return (
    // However the sheet closes, the session is dismissed with it.
    <Sheet name="crash" width={500} title={t("crash.title")} onClosed={launch.session.dismissSession}>
      {crash !== null && session !== null && (
        <>
          <div className="crash-lead">
            <span className="crash-tile" style={{ background: CRASH_TILE }} aria-hidden="true">
              <Glyph name={look.glyph} />
            </span>
            <div>
              <h3 id="crashCause">{t(look.title)}</h3>
              <span className="hint">{t("crash.after", crashSeconds(session.seconds))}</span>
            </div>
          </div>
          <p className="note body">{t(look.body)}</p>
          {crash.detail !== null && crash.detail !== "" && <pre className="crash-line">{isolate(crash.detail)}</pre>}
          <div className="inset">
            {crash.report !== null && crash.report !== "" && (
              <button id="crashReport" type="button" className="row" onClick={() => void launch.openCrashReport()}>
                <Glyph name="document" />
                <span className="row-text">{t("crash.openReport")}</span>
              </button>
            )}
            <button
              id="crashLogs"
              type="button"
              className="row"
              onClick={() => {
                app.closeSheet();
                app.go("logs");
              }}
            >
              <Glyph name="terminal" />
              <span className="row-text">{t("crash.openLogs")}</span>
            </button>
            <button id="crashCopy" type="button" className="row" onClick={() => void copy()}>
              <Glyph name="copy" />
              <span className="row-text">{t("crash.copy")}</span>
            </button>
            <button id="crashExport" type="button" className="row" disabled={exporting} onClick={() => void launch.diagnostics.run()}>
              <Glyph name="archive" />
              <span className="row-text">{t(exporting ? "diag.exporting" : "diag.export")}</span>
            </button>
          </div>
          <div className="btns">
            <button id="crashClose" type="button" className="b" onClick={app.closeSheet}>
              {t(fix === null ? "common.done" : "common.close")}
            </button>
            {fix !== null && (
              <button id="crashFix" type="button" className="b p" onClick={runFix}>
                {fix.kind === "memory" ? t("crash.fixMemory", fix.gb) : t("crash.fixRepair")}
              </button>
            )}
          </div>
        </>
      )}
    </Sheet>
  );
}
