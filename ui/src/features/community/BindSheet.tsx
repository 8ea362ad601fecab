import { useEffect, useRef, useState } from "react";
import type { LinkAnswer } from "../../service/records/community";
import { useApp } from "../../state/provider";
import { errorText } from "../../texts/errors";
import { Segmented } from "../../widgets/controls/Segmented";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { SITE_ADDRESS } from "./account";
import { codeOf, linkCodeComplete, type BindPhase, type BindTab } from "./bind";
import { useCommunity } from "./slice";

/** Links the current game account to a website account: on the site's own page, or with a link code. */
export function BindSheet() {
  const { t, sheet, closeSheet, account, openUrl } = useApp();
  const { linked, bind } = useCommunity();
  const [phase, setPhase] = useState<BindPhase>("starting");
  const [tab, setTab] = useState<BindTab>("site");
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [noteError, setNoteError] = useState("");
  const [code, setCode] = useState("");
  const [target, setTarget] = useState<string | null>(null);
  const [result, setResult] = useState<LinkAnswer | null>(null);
  const [failure, setFailure] = useState("");
  const finished = useRef(false);
  const running = useRef(false);
  const open = sheet === "bind";

  const finish = (answer: LinkAnswer) => {
    if (finished.current) return;
    finished.current = true;
    setResult(answer);
    setPhase("done");
    linked(answer);
  };

  useEffect(() => {
    if (!open) return;
    let live = true;
    finished.current = false;
    setPhase("starting");
    setNoteError("");
    bind.begin().then(
      (begun) => {
        if (!live) return;
        if (begun.state === "linked") finish({ linked: true });
        else setPhase(begun.state === "unsupported" ? "unsupported" : "form");
      },
      (error: unknown) => {
        if (!live) return;
        setFailure(errorText(t, error));
        setPhase("failed");
      },
    );
    return () => {
      live = false;
    };
    // Starts once each time the sheet opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const run = async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setNoteError("");
    try {
      await action();
    } catch (error) {
      const failed = codeOf(error);
      if (failed !== "bind.siteClosed") {
        // A dropped link starts a new one at once, so the next press goes to it.
        if (failed === "bind.closed") await bind.begin().catch(() => {});
        setNoteError(errorText(t, error));
      }
    } finally {
      running.current = false;
      setBusy(false);
      setWaiting(false);
    }
  };

  const signIn = (register: boolean) =>
    void run(async () => {
      setWaiting(true);
      finish(await bind.site(register));
    });
  const next = () =>
    void run(async () => {
      if (!linkCodeComplete(code)) throw { code: "bind.linkCodeInvalid" };
      const preview = await bind.previewCode(code);
      setTarget(typeof preview.accountHint === "string" ? preview.accountHint : "");
    });
  const confirm = () => void run(async () => finish(await bind.confirmCode()));
  const choose = (chosen: BindTab) => {
    if (busy) return;
    setTab(chosen);
    setNoteError("");
  };

  const closed = () => {
    if (!finished.current) void bind.cancel().catch(() => {});
    setTab("site");
    setCode("");
    setTarget(null);
    setNoteError("");
    setResult(null);
  };

  const primary = (label: string, action: (() => void) | null) => (
    <button
      id="bindGo"
      type="button"
      className={`b p${busy || action === null ? " off" : ""}`}
      onClick={action ?? undefined}
    >
      {busy || action === null ? <Glyph name="refresh" className="spin" /> : label}
    </button>
  );

  const name = account?.name ?? "";
  const hint = typeof result?.accountHint === "string" ? result.accountHint : "";
  const note = noteError !== "" ? noteError : t(tab === "site" ? "bind.siteNote" : target === null ? "bind.codeNote" : "bind.codeConfirmNote");

  return (
    <Sheet name="bind" width={500} title={t("bind.title")} onClosed={closed}>
      {phase === "starting" && (
        <div className="center bind-starting">
          <Glyph name="refresh" className="spinner spin" />
          <p className="note">{t("bind.starting")}</p>
        </div>
      )}
      {phase === "failed" && (
        <>
          <p className="note">{failure}</p>
          <div className="btns">
            <button type="button" className="b" onClick={closeSheet}>
              {t("common.close")}
            </button>
          </div>
        </>
      )}
      {phase === "unsupported" && (
        <>
          <p className="note">{t("bind.unsupported")}</p>
          <div className="btns">
            <button type="button" className="b" onClick={closeSheet}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="b p"
              onClick={() => void openUrl(SITE_ADDRESS.account)}
            >
              {t("bind.website")} <Glyph name="external" />
            </button>
          </div>
        </>
      )}
      {phase === "form" && (
        <>
          <p className="note bind-lead">{t("bind.lead", name)}</p>
          <div className="bind-tabs">
            <Segmented<BindTab>
              value={tab}
              onChange={choose}
              label={t("bind.title")}
              options={[
                { value: "site", label: t("bind.tabSite") },
                { value: "code", label: t("bind.tabCode") },
              ]}
            />
          </div>
          <div className="inset">
            {tab === "site" && (
              <div className="row info">
                <Glyph name={waiting ? "refresh" : "web"} className={waiting ? "spin" : undefined} />
                <span className="row-text">{t(waiting ? "bind.siteWaiting" : "bind.siteSteps")}</span>
              </div>
            )}
            {tab === "code" && target === null && (
              <div className="row">
                <Glyph name="key" />
                <input
                  id="bindCode"
                  className="field"
                  type="text"
                  maxLength={20}
                  spellCheck={false}
                  autoComplete="off"
                  placeholder={t("bind.linkCode")}
                  aria-label={t("bind.linkCode")}
                  value={code}
                  onChange={(event) => setCode(event.target.value.toUpperCase())}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") next();
                  }}
                />
              </div>
            )}
            {tab === "code" && target !== null && (
              <div className="row info">
                <Glyph name="user" />
                <span className="row-text">{t("bind.codeTarget", target)}</span>
              </div>
            )}
          </div>
          <p className={`note form-note${noteError === "" ? "" : " bad"}`}>{note}</p>
          <div className="btns">
            {tab === "site" && !waiting && (
              <>
                <button type="button" className={`b${busy ? " off" : ""}`} onClick={() => signIn(true)}>
                  {t("bind.siteRegister")}
                </button>
                {primary(t("bind.siteGo"), () => signIn(false))}
              </>
            )}
            {tab === "site" && waiting && (
              <>
                <button type="button" className="b" onClick={() => void bind.cancelSite().catch(() => {})}>
                  {t("common.cancel")}
                </button>
                {primary(t("bind.siteGo"), null)}
              </>
            )}
            {tab === "code" && (
              <>
                {target !== null ? (
                  <button type="button" className={`b${busy ? " off" : ""}`} onClick={() => !busy && setTarget(null)}>
                    {t("common.back")}
                  </button>
                ) : (
                  <span className="spacer" />
                )}
                {target === null ? primary(t("bind.next"), next) : primary(t("bind.confirm"), confirm)}
              </>
            )}
          </div>
        </>
      )}
      {phase === "done" && (
        <>
          <div className="center bind-done">
            <span className="done-mark">
              <Glyph name="check" />
            </span>
            <h3>{t("bind.linkedTitle")}</h3>
            <p className="note">{t("bind.linkedBody", name, hint)}</p>
          </div>
          <div className="btns">
            <button type="button" className="b p" onClick={closeSheet}>
              {t("common.done")}
            </button>
          </div>
        </>
      )}
    </Sheet>
  );
}
