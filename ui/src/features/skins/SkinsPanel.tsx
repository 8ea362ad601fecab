// The wardrobe's skins tab: the own skin, the kept skins with their add card, and the wear
// button; on the stage, the shown skin's name panel.
import { useEffect, useRef, useState } from "react";
import { useApp, usePort } from "../../state/provider";
import { useDragKind } from "../../widgets/drop/dragKind";
import { Glyph } from "../../widgets/glyph/Glyph";
import { HoldButton } from "../../widgets/hold/HoldButton";
import { useModeFocus } from "../../widgets/sheet/mode";
import { rowFor } from "../../widgets/sheet/rows";
import { tipProps } from "../../widgets/tip/logic";
import { AddCard, Card, FilePicker, Letters, PanelFrame, RenameField, Section } from "../../widgets/wardrobe/Wardrobe";
import { wardrobeDate } from "../../widgets/wardrobe/logic";
import { skinCardPicture } from "./cardPicture";
import { OWN, SKIN_NAME_LIMIT, shownSkin } from "./logic";
import { useSkins } from "./slice";
import { isolate } from "../../texts/bidi";

export const SKIN_LIMIT = 60;

function SkinPicture({ src, slim }: { src: string; slim: boolean }) {
  const [picture, setPicture] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    setPicture(null);
    setFailed(false);
    skinCardPicture(src, slim).then(
      (drawn) => live && setPicture(drawn),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [src, slim]);
  return (
    <span className="wd-pic-in" data-state={picture !== null ? "ready" : failed ? "empty" : "waiting"}>
      {picture !== null && <img className="crisp" src={picture} alt="" draggable={false} />}
    </span>
  );
}

/** The skins tab's status under its title. */
function statusKey(loading: boolean, hasState: boolean, type: string | null): string {
  if (type === null) return "skin.status.none";
  if (loading && !hasState) return "skin.status.loading";
  return type === "OFFLINE" ? "skin.status.offline" : "skin.status.microsoft";
}

export function SkinsPanel() {
  const app = useApp();
  const { t, account } = app;
  const skins = useSkins();
  const wardrobe = usePort("wardrobe");
  const picker = useRef<HTMLInputElement>(null);
  const { skins: state, loading, pick, busy, wearing } = skins;
  const firstLoad = loading && state === null;
  const own = state?.own ?? account?.skin ?? null;
  const worn = state?.worn ?? null;
  const status = t(statusKey(loading, state !== null, account?.type ?? null));
  const canWear = account !== null && state !== null && pick !== OWN && pick !== worn && !wearing && !busy;
  let index = 2;

  return (
    <PanelFrame
      tab="skin"
      open={app.studio}
      current={skins.tab}
      onTab={skins.setTab}
      onBack={wardrobe.closeStudio}
      t={t}
      title={t("skin.title")}
      subtitle={account === null ? status : `${isolate(account.name)} · ${status}`}
      refresh={{ onClick: () => void skins.reload(), disabled: loading, spinning: loading }}
      footer={
        <button id="skinWear" type="button" className="b p wd-action" disabled={!canWear} onClick={() => void skins.wearSkin()}>
          <Glyph name={wearing ? "refresh" : "check"} className={wearing ? "wd-spin" : undefined} />
          {wearing
            ? t("skin.wearing")
            : account === null
              ? t("skin.status.none")
              : pick === OWN || pick === worn
                ? t("skin.wornNow")
                : t("skin.wear")}
        </button>
      }
    >
      <FilePicker id="skinPick" accept="image/png,.png" pickerRef={picker} onFile={(file) => void skins.addSkin(file)} />
      {account !== null && own !== null && worn === null && (
        <Section id="skinSecOwn" title={t("skin.own")}>
          <Card
            name={OWN}
            data={{ "data-skin": OWN }}
            label={account.name}
            pressed={pick === OWN}
            worn={t("skin.wornNow")}
            tag={state?.ownSlim ? t("skin.slim") : null}
            index={index++}
            onClick={() => skins.pickSkin(OWN)}
            picture={<SkinPicture src={own} slim={state?.ownSlim ?? false} />}
          />
          {state?.own != null && (
            <AddCard name="keep" id="skinKeepOwn" label={t("skin.keepOwn")} hint={t("skin.notKept")} glyph="download" index={index++} disabled={busy} onClick={() => void skins.keepOwn()} />
          )}
        </Section>
      )}
      <Section id="skinSecKept" title={t("skin.kept")} aside={state !== null ? <span className="wd-count">{`${state.items.length} / ${SKIN_LIMIT}`}</span> : null}>
        {(state?.items ?? []).map((item) => (
          <Card
            key={item.id}
            name={item.id}
            data={{ "data-skin": item.id }}
            label={item.name}
            pressed={pick === item.id}
            worn={item.id === worn ? t("skin.wornNow") : null}
            tag={item.slim ? t("skin.slim") : null}
            index={index++}
            onClick={() => skins.pickSkin(item.id)}
            picture={<SkinPicture src={item.image} slim={item.slim} />}
          />
        ))}
        {state?.full ? (
          <AddCard name="add" label={t("skin.full")} hint={t("skin.fullHint")} glyph="lock" index={index++} closed />
        ) : (
          <AddCard name="add" id="skinAdd" label={t("skin.add")} hint={t("skin.addHint")} glyph="plus" index={index++} disabled={busy || firstLoad} onClick={() => picker.current?.click()} />
        )}
      </Section>
      <p className="wd-note">{t("skin.addHint")}</p>
    </PanelFrame>
  );
}

/** The shown skin's name panel and the skins tab's drop hint on the stage. */
export function SkinStage() {
  const app = useApp();
  const { t } = app;
  const skins = useSkins();
  const drag = useDragKind();
  const [renaming, setRenaming] = useState(false);
  const [held, setHeld] = useState(false);
  const active = app.studio && skins.tab === "skin";
  const shown = shownSkin(skins.skins, skins.pick, app.account, app.assets.defaultSkin);

  useEffect(() => {
    setRenaming(false);
    setHeld(false);
  }, [shown.id]);
  const renameStart = useRef<HTMLButtonElement>(null);
  useModeFocus(renaming, { back: () => renameStart.current });

  if (!active) return null;
  const item = skins.skins?.items.find((entry) => entry.id === shown.id) ?? null;
  const wornNow = shown.id === OWN || shown.id === skins.skins?.worn;

  const commit = (text: string) => {
    const name = text.trim();
    setRenaming(false);
    if (item !== null && name !== "" && name !== item.name) void skins.renameSkin(item.id, name);
  };

  const meta = held
    ? t("skin.remove")
    : item !== null
      ? [wardrobeDate(item.addedAt, app.language) && t("skin.addedOn", wardrobeDate(item.addedAt, app.language)), t("skin.armsHint")].filter(Boolean).join(" · ")
      : t("skin.notKept");

  return (
    <div className="wardrobe-stage skin-stage">
      {drag === "studio" && (
        <div className="wd-drop glass" id="skinDrop">
          <strong>{t("skin.dropTitle")}</strong>
          <span>{t("skin.addHint")}</span>
        </div>
      )}
      <div className="wd-editor glass" id="skinEditor" data-shown={shown.id}>
        <div className="wd-eyebrow">
          <span>{t("wardrobe.skins")}</span>
          <span className="wd-chip">{t(wornNow ? "skin.wornNow" : "cape.tryingOn")}</span>
        </div>
        <h2 className="wd-editor-title">
          {renaming && item !== null ? (
            <RenameField
              id="skinRename"
              maxLength={SKIN_NAME_LIMIT}
              label={t("skin.rename")}
              value={item.name}
              disabled={skins.busy}
              onCommit={commit}
              onCancel={() => setRenaming(false)}
            />
          ) : (
            <>
              <Letters text={shown.name} />
              {item !== null && (
                <button ref={renameStart} id="skinRenameStart" type="button" className="b wd-icon-b" {...tipProps(t("skin.rename"), { words: "name" })} onClick={() => setRenaming(true)}>
                  <Glyph name="pencil" />
                </button>
              )}
            </>
          )}
        </h2>
        <div className={`wd-facts${held ? " warn" : ""}`} id="skinFacts">
          {meta}
        </div>
        {item !== null && (
          <div className="wd-tools">
            <button id="skinArms" type="button" className="b" disabled={skins.busy} onClick={() => void skins.setSlim(item.id, !item.slim)}>
              <Glyph name="person" />
              {t(item.slim ? "skin.slim" : "skin.classic")}
            </button>
            <HoldButton
              id="skinDelete"
              className="b"
              data={rowFor(item.id)}
              icon={<Glyph name="trash" />}
              label={t("skin.remove")}
              hint={t("cape.holdHint", "1.4")}
              holdMs={1400}
              disabled={skins.busy}
              onProgress={(progress) => setHeld(progress > 0)}
              onHeld={() => skins.removeSkin(item.id)}
            />
          </div>
        )}
      </div>
    </div>
  );
}
