import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useApp } from "../../state/provider";
import { formatBytes } from "../../texts/format";
import { Tile } from "../../widgets/decor/Decor";
import { Glyph, type GlyphName } from "../../widgets/glyph/Glyph";
import { useMotion } from "../../widgets/motion/motion";
import { Sheet } from "../../widgets/sheet/Sheet";
import {
  COUNT_UP_MS,
  asCheckReport,
  asProgress,
  backFromDiag,
  backFromFiles,
  countUpValue,
  doneView,
  grouped,
  metaLines,
  platformLabel,
  repairFailureText,
  repairStateText,
  resultNotes,
  runView,
  scanView,
  startNotes,
} from "./logic";
import { useRepair } from "./slice";
import "./repair.css";
import { isolate } from "../../texts/bidi";
import { tipProps } from "../../widgets/tip/logic";

export const COPIED_MS = 1_400;

interface CountUpProps {
  target: number;
  label: string;
  kind: string;
  active: boolean;
}

/** A number that counts up to its target over 700 ms while active and motion is on. */
export function CountUp({ target, label, kind, active }: CountUpProps) {
  const motion = useMotion();
  const animated = active && motion && target !== 0;
  const [shown, setShown] = useState(animated ? 0 : target);
  useLayoutEffect(() => {
    if (!animated) {
      setShown(target);
      return;
    }
    setShown(0);
    const start = performance.now();
    let frame = requestAnimationFrame(function step(now: number) {
      setShown(countUpValue(target, now - start));
      if (now - start < COUNT_UP_MS) frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [animated, target]);
  return (
    <div className={`count-c ${kind}`}>
      <b data-count={target}>{grouped(shown)}</b>
      <span>{label}</span>
    </div>
  );
}

function ButtonGlyph({ name }: { name: GlyphName }) {
  return <Glyph name={name} className="b-ic" />;
}

export function StartSheet() {
  const app = useApp();
  const { t } = app;
  const { repair, startCheck, cancelCheck } = useRepair();
  const checking = repair.phase === "checking";
  const scan = scanView(t, repair);
  return (
    <Sheet name="repair-start" width={620} title={t("repair.title")} closable={false}>
      <div className="rep-inset">
        <div className="row">
          <span className="row-text">{t("repair.gameDir")}</span>
          <span className="end path" {...tipProps(app.gameRoot, { words: "repeat" })}>
            {isolate(app.gameRoot)}
          </span>
        </div>
        <div className="row">
          <span className="row-text">{t("repair.platform")}</span>
          <span className="end">{platformLabel(app.platform)}</span>
        </div>
      </div>
      {checking ? (
        <div id="scanProg" className="rep-prog" role="status">
          <div className="rep-prog-line">
            <Glyph name="search" />
            <span id="scanT">{scan.text}</span>
            {scan.percent !== "" && <b>{scan.percent}</b>}
          </div>
          <div className="rep-bar">
            <i style={{ width: `${scan.fill}%` }} />
          </div>
        </div>
      ) : (
        startNotes(repair).map((note) =>
          note.key === "failure" ? (
            <p key="failure" id={note.id} className="note bad">
              {repairFailureText(t, note.code ?? "unknown")}
            </p>
          ) : (
            <p key={note.key} className="note">
              {t(note.key)}
            </p>
          ),
        )
      )}
      <div className="rep-acts">
        {checking ? (
          <button id="scanCancel" type="button" className="b" onClick={() => void cancelCheck()}>
            {t("common.cancel")}
          </button>
        ) : (
          <>
            <button type="button" className="b" onClick={app.closeSheet}>
              {t("common.close")}
            </button>
            <button id="startCheck" type="button" className="b p" onClick={() => void startCheck()}>
              <ButtonGlyph name="search" />
              {t("repair.startCheck")}
            </button>
          </>
        )}
      </div>
    </Sheet>
  );
}

export function ResultSheet() {
  const app = useApp();
  const { t } = app;
  const { repair, startCheck } = useRepair();
  const check = asCheckReport(repair.check);
  const open = app.sheet === "repair-result";
  const fixable = check === null ? 0 : check.missing + check.mismatched;
  const warn = (value: number) => (value > 0 ? "warn" : "zero");
  return (
    <Sheet name="repair-result" width={680} title={t("repair.title")}>
      <div className="rep-counts">
        <CountUp target={check?.ok ?? 0} label={t("repair.intact")} kind="ok" active={open} />
        <CountUp target={check?.missing ?? 0} label={t("repair.missing")} kind={warn(check?.missing ?? 0)} active={open} />
        <CountUp target={check?.mismatched ?? 0} label={t("repair.mismatched")} kind={warn(check?.mismatched ?? 0)} active={open} />
        <CountUp target={check?.uncheckable ?? 0} label={t("repair.uncheckable")} kind={warn(check?.uncheckable ?? 0)} active={open} />
      </div>
      {check !== null &&
        resultNotes(t, check, repair.notice).map((note) => (
          <p key={note.text} id={note.id} className="note">
            {note.text}
          </p>
        ))}
      {check !== null && (
        <p className="rep-meta">
          {metaLines(t, check).map((line) => (
            <span key={line}>{line}</span>
          ))}
        </p>
      )}
      <div className="rep-acts">
        <button id="repFiles" type="button" className="b ghost" onClick={() => app.openSheet("repair-files")}>
          <ButtonGlyph name="list" />
          {t("repair.files")}
        </button>
        <button id="repDiag" type="button" className="b ghost" onClick={() => app.openSheet("repair-diag")}>
          <ButtonGlyph name="diagnostics" />
          {t("repair.diagnostics")}
        </button>
        <span className="spacer" />
        <button id="repRecheck" type="button" className="b" onClick={() => void startCheck()}>
          <ButtonGlyph name="refresh" />
          {t("repair.recheck")}
        </button>
        {fixable > 0 && (
          <button id="repFix" type="button" className="b p" onClick={() => app.openSheet("repair-confirm")}>
            <ButtonGlyph name="wrench" />
            {t("repair.fix")}
          </button>
        )}
      </div>
    </Sheet>
  );
}

export function ConfirmSheet() {
  const app = useApp();
  const { t } = app;
  const { repair, startRepair } = useRepair();
  const check = asCheckReport(repair.check);
  const known = (value: string | null | undefined) => value ?? "?";
  return (
    <Sheet name="repair-confirm" width={560} title={t("repair.title")} closable={false}>
      <div className="rep-lead">
        <Tile glyph="warning" background="var(--warn)" />
        <span className="row-text">
          <strong>{t("repair.replaceCount", grouped(check === null ? 0 : check.missing + check.mismatched))}</strong>
          <small>{t("repair.replaceSize", formatBytes(check?.downloadBytes ?? 0))}</small>
        </span>
      </div>
      <ul className="rep-points">
        {check?.changesVersion === true && (
          <li>
            <Glyph name="warning" />
            {t("repair.versionChange", known(check.receipt.version), known(check.version))}
          </li>
        )}
        <li>
          <Glyph name="shield" />
          {t("repair.safe")}
        </li>
        <li>
          <Glyph name="info" />
          {t("repair.rollback")}
        </li>
      </ul>
      <div className="rep-acts">
        <button type="button" className="b" onClick={() => app.openSheet("repair-result")}>
          {t("common.back")}
        </button>
        <span className="spacer" />
        <button id="repConfirm" type="button" className="b p" onClick={() => void startRepair()}>
          {t("repair.confirm")}
        </button>
      </div>
    </Sheet>
  );
}

export function RunSheet() {
  const { t } = useApp();
  const { repair, cancelRepair } = useRepair();
  const view = runView(t, asProgress(repair.progress));
  return (
    <Sheet name="repair-run" width={560} title={t("repair.title")} closable={false}>
      <div className="rep-prog" role="status">
        <div className="rep-prog-line">
          <Glyph name="refresh" className="spin" />
          <span id="repT">{view.text}</span>
          <b id="repPct">{view.percent}%</b>
        </div>
        <div className="rep-bar">
          <i id="repBar" style={{ width: `${view.percent}%` }} />
        </div>
      </div>
      {view.bytes !== null && (
        <p id="repSize" className="note">
          {view.bytes}
        </p>
      )}
      <p className="note">{t("repair.rollback")}</p>
      <div className="rep-acts">
        <span className="spacer" />
        <button
          id="repCancel"
          type="button"
          className={repair.cancelling ? "b off" : "b"}
          disabled={repair.cancelling}
          onClick={() => void cancelRepair()}
        >
          {t(repair.cancelling ? "common.cancelling" : "common.cancel")}
        </button>
      </div>
    </Sheet>
  );
}

export function DoneSheet() {
  const app = useApp();
  const { t } = app;
  const { repair, startCheck, startRepair } = useRepair();
  const view = doneView(t, repair.result);
  return (
    <Sheet name="repair-done" width={560} title={t("repair.title")} closable={false}>
      <div className="rep-lead">
        <Tile glyph={view.glyph} background={view.tile} />
        <span className="row-text">
          <strong id="repDoneTitle">{view.title}</strong>
          {view.sub !== null && <small>{view.sub}</small>}
        </span>
      </div>
      {view.disk !== null && <p className="note bad">{view.disk}</p>}
      <p id="repSummary" className="note">
        {view.summary}
      </p>
      {view.note !== null && <p className="note">{view.note}</p>}
      <div className="rep-acts">
        {!view.success && (
          <>
            <button id="repDoneFiles" type="button" className="b ghost" onClick={() => app.openSheet("repair-files")}>
              <ButtonGlyph name="list" />
              {t("repair.files")}
            </button>
            <button id="repDoneDiag" type="button" className="b ghost" onClick={() => app.openSheet("repair-diag")}>
              <ButtonGlyph name="diagnostics" />
              {t("repair.diagnostics")}
            </button>
            <span className="spacer" />
            <button
              id="repAgain"
              type="button"
              className="b"
              onClick={() => void (view.retry === "repair" ? startRepair() : startCheck())}
            >
              <ButtonGlyph name="refresh" />
              {t("repair.retry")}
            </button>
          </>
        )}
        {view.success && <span className="spacer" />}
        <button id="repDone" type="button" className={view.success ? "b p" : "b"} onClick={app.closeSheet}>
          {t(view.success ? "common.done" : "common.close")}
        </button>
      </div>
    </Sheet>
  );
}

export function FilesSheet() {
  const app = useApp();
  const { t } = app;
  const { repair } = useRepair();
  const report = repair.check;
  const issues = useMemo(() => asCheckReport(report)?.issues ?? [], [report]);
  // A list of many thousand rows is made once per report, not on every render of the page.
  const rows = useMemo(
    () =>
      issues.map((issue, index) => (
        <li key={`${index}:${issue.path}`} className="row">
          <span className="path" {...tipProps(issue.path, { words: "repeat" })}>
            {isolate(issue.path)}
          </span>
          <span className="end">{repairStateText(t, issue.state)}</span>
        </li>
      )),
    [issues, t],
  );
  return (
    <Sheet name="repair-files" width={760} title={t("repair.filesTitle")} closable={false}>
      {/* A list that scrolls is a stop of the keyboard both ways, not only the browser's Tab. */}
      <ul id="fileList" className="rep-files" tabIndex={0}>
        {rows.length === 0 ? <li className="row empty">{t("repair.noFiles")}</li> : rows}
      </ul>
      <div className="rep-acts">
        <button type="button" className="b" onClick={() => app.openSheet(backFromFiles(repair.phase))}>
          {t("common.back")}
        </button>
      </div>
    </Sheet>
  );
}

export function DiagSheet() {
  const app = useApp();
  const { t } = app;
  const { repair, diagnostics } = useRepair();
  const open = app.sheet === "repair-diag";
  const [lines, setLines] = useState<string[]>([]);
  const [copied, setCopied] = useState(false);
  const asked = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    if (!open) return;
    // Asked afresh each time the sheet opens; an answer to an earlier opening is dropped.
    const generation = ++asked.current;
    diagnostics()
      .then((reply) => {
        if (generation === asked.current) setLines(reply);
      })
      .catch(app.showError);
  }, [open, diagnostics, app.showError]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((timer) => clearTimeout(timer));
  }, []);

  const text = lines.join("\n");
  const copy = () => {
    navigator.clipboard?.writeText(text).catch(() => {});
    setCopied(true);
    // Every copy ends the label on its own schedule, so an earlier one may end it sooner.
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied(false);
    }, COPIED_MS);
    timers.current.add(timer);
  };

  return (
    <Sheet name="repair-diag" width={760} title={t("repair.diagTitle")} closable={false}>
      <p className="note">{t("repair.diagNote")}</p>
      <pre id="diagText" className="rep-diag" tabIndex={0}>
        {text}
      </pre>
      <div className="rep-acts">
        <button type="button" className="b" onClick={() => app.openSheet(backFromDiag(repair.phase))}>
          {t("common.back")}
        </button>
        <span className="spacer" />
        <button id="diagCopy" type="button" className="b p" onClick={copy}>
          <ButtonGlyph name="copy" />
          {t(copied ? "common.copied" : "common.copy")}
        </button>
      </div>
    </Sheet>
  );
}
