import { useLayoutEffect, useRef } from "react";
import { useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { Chevron } from "../../widgets/decor/Decor";
import { Glyph } from "../../widgets/glyph/Glyph";
import { LanguageRows } from "../../widgets/language/LanguageRows";
import { cannotKeepFocus, focusLost } from "../../widgets/sheet/mode";
import { Sheet } from "../../widgets/sheet/Sheet";
import { fetchNote, shownStep, stepNumber, stepTitle } from "./logic";
import { useGuide } from "./slice";
import "./guide.css";

const MICROSOFT_SQUARES = ["#f74e1e", "#7fba00", "#00a4ef", "#ffb900"];

/** The first-run guide: language, sign-in, link to the community site. */
export function GuideSheet() {
  const app = useApp();
  const { t } = app;
  const { community } = useStore(usePort("community").state);
  const launchPort = usePort("launch");
  const launch = launchPort.describe(useStore(launchPort.current), t);
  const accounts = usePort("accounts");
  const { prepareGame } = useGuide();
  const step = shownStep(app.guide);
  const note = step === "language" ? null : fetchNote(launch);

  // A step that takes the place of the one whose button was pressed starts on its first control.
  const stepLine = useRef<HTMLParagraphElement>(null);
  const shown = useRef(step);
  useLayoutEffect(() => {
    if (shown.current === step) return;
    shown.current = step;
    const first = stepLine.current?.parentElement?.querySelector<HTMLElement>(".guide-step ~ button, .guide-step ~ * button");
    if (focusLost()) first?.focus({ preventScroll: true });
  }, [step]);

  // The Microsoft sheet takes the guide's place while the player signs in; when the sign-in is
  // cancelled or fails, the guide comes back with the focus on the button that started it.
  const signIn = useRef<HTMLButtonElement | null>(null);
  const open = app.sheet === "guide";
  useLayoutEffect(() => {
    const button = signIn.current;
    if (!open || button === null) return;
    signIn.current = null;
    if (!cannotKeepFocus(button)) button.focus({ preventScroll: true });
  }, [open]);
  const signInMicrosoft = (button: HTMLButtonElement) => {
    signIn.current = button;
    void accounts.loginMicrosoft(null);
  };

  const next = () => {
    // The game files start downloading while the player signs in; failures show at launch.
    if (launch.state === "idle") prepareGame();
    app.setGuide("account");
  };
  const playOffline = () => {
    app.finishGuide();
    accounts.addOfflineAccount();
  };
  const linkNow = () => {
    app.finishGuide();
    app.openSheet("bind");
  };

  return (
    <Sheet name="guide" width={480} title={t(stepTitle(step))}>
      <p ref={stepLine} className="guide-step">
        {t("guide.step", stepNumber(step))}
      </p>

      {step === "language" && (
        <>
          <p className="guide-body">{t("guide.languageBody")}</p>
          <div className="guide-langs">
            <LanguageRows t={t} current={app.language} pick={app.setLanguage} />
          </div>
          <div className="guide-actions">
            <button id="guideNext" type="button" className="b p" onClick={next}>
              {t("guide.next")}
            </button>
          </div>
        </>
      )}

      {step === "account" && (
        <>
          <p className="guide-body">{t("guide.accountBody")}</p>
          <button id="guideMs" type="button" className="row tall guide-ms" onClick={(event) => signInMicrosoft(event.currentTarget)}>
            <span className="guide-ms-logo" aria-hidden="true">
              {MICROSOFT_SQUARES.map((colour) => (
                <i key={colour} style={{ background: colour }} />
              ))}
            </span>
            <span className="row-text">
              <strong>{t("add.microsoft")}</strong>
            </span>
            <Glyph name="external" />
          </button>
          <button id="guideOffline" type="button" className="row guide-offline" onClick={playOffline}>
            <span className="row-text">{t("guide.offline")}</span>
            <Chevron />
          </button>
          <p className="hint guide-note">{t("guide.offlineHint")}</p>
        </>
      )}

      {step === "link" &&
        (community?.mode === "linked" ? (
          <>
            <p className="guide-body">{t("guide.linked")}</p>
            <div className="guide-actions">
              <button id="guideDone" type="button" className="b p" onClick={app.closeSheet}>
                {t("guide.done")}
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="guide-body">{t("guide.linkBody")}</p>
            <div className="guide-actions">
              <button id="guideLater" type="button" className="b" onClick={app.closeSheet}>
                {t("guide.later")}
              </button>
              <button id="guideLink" type="button" className="b p" onClick={linkNow}>
                {t("guide.linkNow")}
              </button>
            </div>
          </>
        ))}

      {note !== null && (
        <p id="guideFetch" className="hint guide-note" role="status">
          {note}
        </p>
      )}
    </Sheet>
  );
}
