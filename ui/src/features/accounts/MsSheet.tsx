import { useApp } from "../../state/provider";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { useAccounts } from "./slice";

/** Shown while the Microsoft sign-in waits in its own window; closing it cancels the sign-in. */
export function MsSheet() {
  const app = useApp();
  const { t } = app;
  const { loginTarget } = useAccounts();
  return (
    <Sheet name="ms" width={460} title={t("ms.title")} closable={false}>
      <div className="ms-wait">
        <Glyph name="refresh" className="spinner spin" />
        <h3 id="msHeading">{loginTarget === null ? t("ms.heading") : t("ms.relogin", loginTarget)}</h3>
        <p className="note body">{t("ms.body")}</p>
        <ul className="ms-notes">
          <li>{t("ms.note1")}</li>
          <li>{t("ms.note2")}</li>
        </ul>
      </div>
      <div className="btns">
        <button id="msCancel" type="button" className="b" onClick={app.closeSheet}>
          {t("ms.cancel")}
        </button>
      </div>
    </Sheet>
  );
}
