import { useState } from "react";
import type { DirectoryMode, DirectoryPlan } from "../../service/records/game";
import { useApp } from "../../state/provider";
import type { Translate } from "../../texts/translate";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import "./dir.css";
import { directoryOptions, progressView, selectionFor, type DirectoryState } from "./logic";
import { useDirectory } from "./slice";
import { isolate } from "../../texts/bidi";
import { tipProps } from "../../widgets/tip/logic";

export interface DirectorySheetProps {
  t: Translate;
  plan: DirectoryPlan | null;
  directory: DirectoryState;
  apply(mode: DirectoryMode): void;
  cancel(): void;
  close(): void;
}

function PathText({ id, path }: { id?: string; path: string }) {
  return (
    <span id={id} className="end path" {...tipProps(path, { words: "repeat" })}>
      {isolate(path)}
    </span>
  );
}

/** The folder change: the plan's two folders, the three ways of changing, then the change's progress. */
export function DirectorySheet({ t, plan, directory, apply, cancel, close }: DirectorySheetProps) {
  const options = directoryOptions(plan ?? {});
  const [selected, setSelected] = useState<DirectoryMode>("move");
  const [plannedTarget, setPlannedTarget] = useState<string | null>(null);
  const target = plan?.target ?? null;
  if (target !== plannedTarget) {
    setPlannedTarget(target);
    if (target !== null) setSelected(selectionFor(options, selected));
  }
  const chosen = options.find((option) => option.mode === selected);
  const progress = progressView(directory);

  return (
    <Sheet name="dir" width={640} title={t("dir.title")} closable={directory.phase !== "moving"}>
      <div className="dir-inset">
        <div className="row">
          <span className="row-text">{t("dir.current")}</span>
          <PathText path={plan?.current ?? ""} />
        </div>
        <div className="row">
          <span className="row-text">{t("dir.new")}</span>
          <PathText id="dirTarget" path={target ?? ""} />
        </div>
      </div>

      {progress !== null ? (
        <div id="dirProgress" className="dir-inset dir-progress" role="status">
          <div className="dir-progress-head">
            <Glyph name="refresh" className="spin" />
            <span className="dir-progress-label">{t(progress.label)}</span>
            {progress.percent !== null && (
              <span className="dir-percent">
                <b>{progress.percent}</b>%
              </span>
            )}
          </div>
          <div className="dir-bar" aria-hidden="true">
            <i style={{ width: `${progress.bar}%` }} />
          </div>
        </div>
      ) : (
        <div id="dirOpts" className="dir-inset" role="radiogroup" aria-label={t("dir.title")}>
          {options.map((option) => {
            const on = option.mode === selected;
            return (
              <button
                key={option.mode}
                type="button"
                role="radio"
                aria-checked={on}
                aria-disabled={option.disabled}
                data-mode={option.mode}
                className={`row opt${on ? " on" : ""}${option.disabled ? " dis" : ""}`}
                onClick={() => !option.disabled && setSelected(option.mode)}
              >
                <span className="dir-dot" aria-hidden="true" />
                <span className="row-text">
                  <strong>{t(option.title)}</strong>
                  <small className="hint">{t(option.detail)}</small>
                </span>
              </button>
            );
          })}
        </div>
      )}

      {directory.phase === "failed" && (
        <p id="dirError" className="note bad" role="alert">
          {directory.message}
        </p>
      )}
      <p className="note">{t("dir.note")}</p>

      <div className="dir-actions">
        {directory.phase === "moving" ? (
          <button id="dirCancel" type="button" className="b" onClick={cancel}>
            {t("common.cancel")}
          </button>
        ) : (
          <>
            <button type="button" className="b" onClick={close}>
              {t("common.cancel")}
            </button>
            <button
              id="dirConfirm"
              type="button"
              className={`b p${chosen?.disabled !== false ? " off" : ""}`}
              aria-disabled={chosen?.disabled !== false}
              onClick={() => chosen?.disabled === false && apply(chosen.mode)}
            >
              {t("dir.confirm")}
            </button>
          </>
        )}
      </div>
    </Sheet>
  );
}

/** The sheet "dir" on the page's state. */
export function DirSheet() {
  const app = useApp();
  const { directory, applyDirectory, cancelDirectory } = useDirectory();
  return (
    <DirectorySheet
      t={app.t}
      plan={directory.plan}
      directory={directory.run}
      apply={(mode) => void applyDirectory(mode)}
      cancel={() => void cancelDirectory()}
      close={app.closeSheet}
    />
  );
}
