// The wardrobe's stage: the place of the player figure, the drop hint, and the cape editor with
// the shown cape's name, state, facts and tools.
import { useEffect, useRef, useState } from "react";
import type { CapeItem } from "../../service/records/capes";
import { Slot, useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { capeLabel } from "../../texts/format";
import { useDragKind } from "../../widgets/drop/dragKind";
import { breakCape, erodeCape } from "../../widgets/figure";
import { Glyph } from "../../widgets/glyph/Glyph";
import { HoldButton } from "../../widgets/hold/HoldButton";
import { useModeFocus } from "../../widgets/sheet/mode";
import { rowFor } from "../../widgets/sheet/rows";
import { tipProps } from "../../widgets/tip/logic";
import { Letters, RenameField, isComposing } from "../../widgets/wardrobe/Wardrobe";
import { DRAFT_KEY, DRAFT_NAME_LENGTH, uploadBlock } from "./logic";
import { CAPE_LINKS, editorChip, editorFacts, editorKind, isLapsedSlot, mayManage } from "./panel";
import { shakeLockNote } from "./shake";
import { useCapePickers } from "./StudioPanel";
import { useCapes } from "./slice";

/** The stage while the wardrobe is open: the figure's place for every tab, the capes' own parts on theirs. */
export function WardrobeStage() {
  const app = useApp();
  const tab = useStore(usePort("skins").tab);
  const { capes } = useCapes();
  const drag = useDragKind();
  const onCapes = tab === "cape";
  return (
    <div className="wardrobe-stage" hidden={!app.studio}>
      <div className="figure-place" id="figurePlace">
        <Slot name="studio.figure" />
      </div>
      {onCapes && drag === "studio" && mayManage(capes) && (
        <div className="wd-drop glass" id="capeDrop">
          <strong>{app.t("cape.dropTitle")}</strong>
          <span>{app.t("cape.dropHint")}</span>
        </div>
      )}
      {onCapes && <CapeEditor />}
    </div>
  );
}

function CapeEditor() {
  const app = useApp();
  const { t } = app;
  const capes = useCapes();
  const pickers = useCapePickers();
  const { capes: view, capeDraft: draft, capeShown: shown, capeManaging: managing } = capes;
  const [renaming, setRenaming] = useState(false);
  const [armed, setArmed] = useState(false);
  const nameInput = useRef<HTMLInputElement>(null);
  const shownKey = shown === null ? null : `${shown.key}@${shown.version}`;

  // Switching the shown cape ends renaming and the armed state.
  useEffect(() => {
    setRenaming(false);
    setArmed(false);
  }, [shownKey]);

  const renameStart = useRef<HTMLButtonElement>(null);
  useModeFocus(renaming, { back: () => renameStart.current });

  // A new library draft's name is ready to be typed over.
  useEffect(() => {
    if (draft === null || draft.slot !== null) return;
    nameInput.current?.focus();
    nameInput.current?.select();
  }, [draft?.id]);

  if (shown === null) return <div className="wd-editor glass" id="capeEditor" hidden />;

  const label = (item: CapeItem) => capeLabel(t, item);
  const manage = mayManage(view);
  const isDraft = shown.key === DRAFT_KEY && draft !== null;
  const lock = isDraft ? uploadBlock(view, draft) : null;
  const slotItem = isDraft && draft.slot !== null ? (view?.items.find((item) => item.key === draft.slot) ?? null) : null;
  const chip = editorChip(shown, view?.worn ?? "");
  const facts = editorFacts({ view, shown, draft, lock, armed, language: app.language }, t);
  const customManaged = manage && shown.group === "custom" && shown.key !== DRAFT_KEY;

  const send = () => (lock !== null ? shakeLockNote() : void capes.sendDraft());

  const commitRename = async (text: string) => {
    const name = text.trim();
    if (name === "" || name === shown.name) {
      setRenaming(false);
      return true;
    }
    const renamed = await capes.renameCape(shown.key, name);
    if (renamed) setRenaming(false);
    return renamed;
  };

  let title;
  if (isDraft && draft.slot === null) {
    title = (
      <input
        ref={nameInput}
        id="capeName"
        maxLength={DRAFT_NAME_LENGTH}
        placeholder={t("cape.namePlaceholder")}
        value={draft.name}
        onChange={(event) => capes.nameDraft(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !isComposing(event)) {
            event.preventDefault();
            send();
          }
        }}
      />
    );
  } else if (renaming) {
    title = (
      <RenameField
        id="capeRename"
        maxLength={DRAFT_NAME_LENGTH}
        label={t("cape.rename")}
        value={shown.name}
        disabled={managing}
        onCommit={commitRename}
        onCancel={() => setRenaming(false)}
      />
    );
  } else {
    title = (
      <>
        <Letters text={slotItem !== null ? label(slotItem) : label(shown)} />
        {customManaged && shown.hasImage && (
          <button ref={renameStart} id="capeRenameStart" type="button" className="b wd-icon-b" {...tipProps(t("cape.rename"), { words: "name" })} onClick={() => setRenaming(true)}>
            <Glyph name="pencil" />
          </button>
        )}
      </>
    );
  }

  const openUrl = (url: string) => void app.openUrl(url);
  const tools = [];
  if (isDraft) {
    tools.push(
      <button key="another" id="capeChooseAnother" type="button" className="b" onClick={() => (draft.slot !== null ? pickers.pickGif(draft.slot) : pickers.pickPng())}>
        <Glyph name="image" />
        {t("cape.chooseAnother")}
      </button>,
      <button key="discard" id="capeDiscard" type="button" className="b" onClick={capes.discardDraft}>
        <Glyph name="close" />
        {t("cape.cancel")}
      </button>,
    );
  } else if (customManaged) {
    if (shown.hasImage)
      tools.push(
        <button key="download" id="capeDownload" type="button" className="b" onClick={() => void capes.downloadCape(shown.key)}>
          <Glyph name="download" />
          {t("cape.download")}
        </button>,
      );
    tools.push(
      <HoldButton
        key="delete"
        id="capeDelete"
        className="b"
        data={rowFor(shown.key)}
        icon={<Glyph name="trash" />}
        label={t("cape.holdToDelete")}
        doneLabel={t("cape.deleting")}
        hint={t("cape.holdHint", "1.4")}
        holdMs={1400}
        disabled={managing}
        onArmed={setArmed}
        onProgress={(progress) => erodeCape(progress ** 1.4 * 0.85)}
        onHeld={() => {
          breakCape();
          return capes.deleteCape(shown.key);
        }}
      />,
    );
  } else if (manage && shown.group === "animated" && !isLapsedSlot(shown)) {
    if (shown.hasImage || shown.blocked)
      tools.push(
        <button key="replace" id="capeReplaceGif" type="button" className="b" disabled={!shown.canUpload} onClick={() => pickers.pickGif(shown.key)}>
          <Glyph name="image" />
          {t("cape.replaceGif")}
        </button>,
      );
    tools.push(
      <button key="renew" id="capeRenewSlot" type="button" className="b" onClick={() => openUrl(CAPE_LINKS.renew)}>
        <Glyph name="external" />
        {t("cape.renew")}
      </button>,
    );
  }

  return (
    <div className="wd-editor glass" id="capeEditor" data-shown={shown.key}>
      {pickers.inputs("capeEditorPick")}
      <div className="wd-eyebrow">
        <span>{t(editorKind(shown, draft))}</span>
        {chip !== null && <span className={`wd-chip${chip.tone ? ` ${chip.tone}` : ""}`}>{t(chip.key)}</span>}
      </div>
      <h2 className="wd-editor-title">{title}</h2>
      <div className={`wd-facts${facts.warn ? " warn" : ""}`} id="capeFacts">
        {facts.text}
      </div>
      {tools.length > 0 && <div className="wd-tools">{tools}</div>}
    </div>
  );
}
