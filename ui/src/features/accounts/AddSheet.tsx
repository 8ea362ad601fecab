import { useLayoutEffect, useRef, useState } from "react";
import type { PickedSkin } from "../../service/records/accounts";
import { useApp } from "../../state/provider";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { offlineName } from "./logic";
import { useAccounts } from "./slice";

/** The four squares of the Microsoft sign-in button. */
function MicrosoftMark() {
  return (
    <svg className="ms-mark" width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
      <rect x="0" y="0" width="9" height="9" fill="#f74e1e" />
      <rect x="11" y="0" width="9" height="9" fill="#7fba00" />
      <rect x="0" y="11" width="9" height="9" fill="#00a4ef" />
      <rect x="11" y="11" width="9" height="9" fill="#ffb900" />
    </svg>
  );
}

/** A new account: a Microsoft sign-in, or an offline account with an optional skin. */
export function AddSheet() {
  const app = useApp();
  const { t } = app;
  const { loginMicrosoft, pickSkin, addOffline, takeNameFirst } = useAccounts();
  const [name, setName] = useState("");
  const [skin, setSkin] = useState<PickedSkin | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const open = app.sheet === "add";

  // Opened for an offline account (the guide's "Play offline"), the sheet starts in its name field.
  useLayoutEffect(() => {
    if (open && takeNameFirst()) nameField.current?.focus({ preventScroll: true });
  }, [open, takeNameFirst]);

  const pick = async () => {
    const picked = await pickSkin();
    if (picked !== null) setSkin(picked);
  };
  const submit = () => {
    const valid = offlineName(name);
    if (valid === null) {
      app.showError({ code: "login.invalidName", detail: null });
      return;
    }
    void addOffline(valid, skin?.path ?? null);
  };

  return (
    <Sheet
      name="add"
      width={480}
      title={t("add.title")}
      onClosed={() => {
        setName("");
        setSkin(null);
      }}
    >
      <div className="inset">
        <button id="addMicrosoft" type="button" className="row" onClick={() => void loginMicrosoft(null)}>
          <MicrosoftMark />
          <span className="row-text">
            <strong>{t("add.microsoft")}</strong>
          </span>
          <Glyph name="external" />
        </button>
      </div>
      <p className="add-label">{t("add.offline")}</p>
      <div className="inset">
        <div className="row">
          <input
            ref={nameField}
            id="addName"
            className="field"
            type="text"
            maxLength={16}
            spellCheck={false}
            autoComplete="off"
            placeholder={t("add.nickname")}
            aria-label={t("add.nicknameLabel")}
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") submit();
            }}
          />
        </div>
        <button id="addSkin" type="button" className="row" onClick={() => void pick()}>
          <Glyph name="person" />
          <span className="row-text">
            <strong>{t("add.skin")}</strong>
          </span>
          <span id="addSkinName" className="value">
            {skin === null ? t("add.skinNone") : skin.name}
          </span>
        </button>
      </div>
      <div className="btns">
        <button id="addLogin" type="button" className="b p" onClick={submit}>
          {t("add.login")}
        </button>
      </div>
    </Sheet>
  );
}
