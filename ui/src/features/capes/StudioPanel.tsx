// The wardrobe's capes tab: the panel's frame with the basic row, the sections of cards, the lock
// note and the one action button.
import { useLayoutEffect, useRef } from "react";
import type { CapeItem } from "../../service/records/capes";
import { useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { capeLabel } from "../../texts/format";
import { SupporterBadge } from "../../widgets/decor/Decor";
import { Glyph } from "../../widgets/glyph/Glyph";
import { useModeFocus } from "../../widgets/sheet/mode";
import { AddCard, FilePicker, PanelFrame, Section } from "../../widgets/wardrobe/Wardrobe";
import { CapeCard } from "./CapeCard";
import { DRAFT_KEY, draftItem, uploadBlock } from "./logic";
import { CAPE_LINKS, capeAction, capeSections, capeStatusKey, mayManage, quotaMarks } from "./panel";
import { shakeLockNote } from "./shake";
import { useCapes } from "./slice";
import { isolate } from "../../texts/bidi";
import { tipProps } from "../../widgets/tip/logic";

export const PNG_ACCEPT = "image/png,.png";
export const GIF_ACCEPT = "image/gif,.gif";

/** The file pickers of the wardrobe's capes: a PNG for the library, a GIF for a slot. */
export function useCapePickers() {
  const { draftCape } = useCapes();
  const png = useRef<HTMLInputElement>(null);
  const gif = useRef<HTMLInputElement>(null);
  const slot = useRef<string | null>(null);
  return {
    pickPng: () => png.current?.click(),
    pickGif: (forSlot: string | null) => {
      slot.current = forSlot;
      gif.current?.click();
    },
    inputs: (prefix: string) => (
      <>
        <FilePicker id={`${prefix}Png`} accept={PNG_ACCEPT} pickerRef={png} onFile={(file) => void draftCape(file)} />
        <FilePicker id={`${prefix}Gif`} accept={GIF_ACCEPT} pickerRef={gif} onFile={(file) => void draftCape(file, slot.current)} />
      </>
    ),
  };
}

export function StudioPanel() {
  const app = useApp();
  const { t } = app;
  const capes = useCapes();
  const skins = usePort("skins");
  const tab = useStore(skins.tab);
  const pickers = useCapePickers();
  const { capes: view, capesLoading: loading, capeManaging: managing, capeDraft: draft, capePick: pick, capeShown: shown } = capes;
  const label = (item: CapeItem) => capeLabel(t, item);
  const open = (url: string) => void app.openUrl(url);
  const management = view?.management ?? null;
  const manage = mayManage(view);
  const sections = capeSections(view);
  const worn = view?.worn ?? null;
  const lock = draft === null ? null : uploadBlock(view, draft);
  const status = t(capeStatusKey(view, loading));
  // A draft left unsent gives the focus back to the card that takes its kind: a slot's, or "Add".
  const draftSlot = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (draft !== null) draftSlot.current = draft.slot;
  }, [draft]);
  useModeFocus(draft !== null, {
    back: () =>
      draftSlot.current === null
        ? document.getElementById("capeAdd")
        : document.querySelector<HTMLElement>(`.wd-card[data-cape="${CSS.escape(draftSlot.current)}"]`),
  });
  let index = 2;

  const card = (item: CapeItem, cardLabel = label(item)) => (
    <CapeCard
      key={item.key}
      item={item}
      label={cardLabel}
      tag={item.key === DRAFT_KEY ? t("cape.notUploaded") : item.animation !== null ? t("cape.animatedTag") : null}
      pressed={shown?.key === item.key}
      worn={item.key === worn ? t("cape.wornNow") : null}
      index={index++}
      capeImage={capes.capeImage}
      onPick={() => capes.pickCape(item.key)}
    />
  );
  const draftCard = draft === null ? null : draftItem(draft);

  const action = capeAction({ view, shown, draft, lock, loading, wearing: capes.capeWearing, managing, pick }, t, label);
  const actionButton = (() => {
    switch (action.kind) {
      case "send":
        return (
          <button
            id="capeSend"
            type="button"
            className="b p wd-action"
            disabled={action.disabled}
            onClick={() => (action.locked ? shakeLockNote() : void capes.sendDraft())}
          >
            <Glyph name={action.icon === "spin" ? "refresh" : action.icon === "lock" ? "lock" : "download"} className={action.icon === "spin" ? "wd-spin" : action.icon === "upload" ? "up" : undefined} />
            {action.label}
          </button>
        );
      case "renew":
        return (
          <button id="capeRenew" type="button" className="b p wd-action" onClick={() => open(CAPE_LINKS.renew)}>
            <Glyph name="external" />
            {t("cape.renewOnline")}
          </button>
        );
      case "uploadGif":
        return (
          <button id="capeUploadGif" type="button" className="b p wd-action" onClick={() => pickers.pickGif(shown?.key ?? null)}>
            <Glyph name="download" className="up" />
            {t("cape.uploadGif")}
          </button>
        );
      case "support":
        return (
          <button id="capeSupport" type="button" className="b p wd-action" onClick={() => open(CAPE_LINKS.supporter)}>
            <Glyph name="star" />
            {t("cape.supportToWear")}
          </button>
        );
      case "wear":
        return (
          <button id="capeWear" type="button" className="b p wd-action" disabled={!action.enabled} onClick={() => void capes.wearPick()}>
            {action.icon !== null && <Glyph name={action.icon === "spin" ? "refresh" : "check"} className={action.icon === "spin" ? "wd-spin" : undefined} />}
            {action.label}
          </button>
        );
    }
  })();

  const addCard = (() => {
    if (!manage || management === null) return null;
    if (management.canWearCustom && management.canUpload)
      return <AddCard name="add" id="capeAdd" label={t("cape.add")} hint={t("cape.addHint")} glyph="plus" index={index++} onClick={pickers.pickPng} />;
    if (management.canWearCustom)
      return (
        <AddCard
          name="add"
          label={t("cape.addFull")}
          hint={management.overLimit ? t("cape.addOverHint", management.used - management.limit + 1) : t("cape.addFullHint")}
          glyph="lock"
          index={index++}
          closed
        />
      );
    return <AddCard name="add" id="capeAdd" label={t("cape.addTry")} hint={t("cape.addTryHint")} glyph="plus" index={index++} onClick={pickers.pickPng} />;
  })();

  const activeSlots = sections.animated.filter((item) => item.slot?.active === true).length;

  return (
    <PanelFrame
      tab="cape"
      open={app.studio}
      current={tab}
      onTab={skins.setTab}
      onBack={capes.closeStudio}
      t={t}
      title={t("cape.title")}
      subtitle={app.accounts.current === null ? status : `${isolate(app.accounts.current)} · ${status}`}
      refresh={{ onClick: () => void capes.reloadCapes(), disabled: loading || managing, spinning: loading }}
      footer={
        <>
          {lock === "support" && (
            <button id="capeLockNote" type="button" className="wd-lock-note" onClick={() => open(CAPE_LINKS.supporter)}>
              <SupporterBadge label="" />
              <span>
                {t("cape.lock.support")}
                <strong>{t("cape.lock.supportGo")}</strong>
              </span>
            </button>
          )}
          {lock === "full" && (
            <div id="capeLockNote" className="wd-lock-note">
              <Glyph name="lock" />
              {t("cape.addFullHint")}
            </div>
          )}
          {actionButton}
        </>
      }
    >
      {pickers.inputs("capePick")}
      {!loading && view?.mode === "unbound" && (
        <button id="capeBindNote" type="button" className="wd-note" onClick={() => app.openSheet("bind")}>
          <Glyph name="key" />
          {t("cape.bindHint")}
        </button>
      )}
      {!loading && view?.mode === "unavailable" && (
        <button id="capeUnavailableNote" type="button" className="wd-note warn" onClick={() => void capes.reloadCapes()}>
          <Glyph name="warning" />
          {t("cape.unavailableHint")}
        </button>
      )}
      {sections.basic.length > 0 && (
        <div className="wd-basics">
          {sections.basic.map((item) => (
            <button key={item.key} type="button" className="b wd-basic" data-cape={item.key} aria-pressed={shown?.key === item.key} onClick={() => capes.pickCape(item.key)}>
              {label(item)}
              {item.key === worn && <Glyph name="check" />}
            </button>
          ))}
        </div>
      )}
      {sections.showCustom && (
        <Section
          id="capeSecCustom"
          title={t("cape.group.custom")}
          aside={
            view?.mode === "library" && management !== null ? (
              <span className="wd-count" {...tipProps(t("cape.quotaHint", management.used, management.limit))}>
                <span className="wd-quota">
                  {quotaMarks(management.used, management.limit).map((mark, i) => (
                    <i key={i} className={[mark.lit && "lit", mark.over && "over"].filter(Boolean).join(" ") || undefined} />
                  ))}
                </span>
                {`${management.used} / ${management.limit}`}
              </span>
            ) : null
          }
        >
          {sections.custom.map((item) => card(item))}
          {draftCard !== null && draft?.slot === null && card(draftCard, draft.name.trim() || t("cape.new"))}
          {addCard}
        </Section>
      )}
      {sections.showAnimated && (
        <Section
          id="capeSecAnimated"
          title={t("cape.group.animated")}
          aside={management !== null && management.maxSlots > 0 ? <span className="wd-count">{`${activeSlots} / ${management.maxSlots}`}</span> : null}
        >
          {sections.animated.map((item) => (draftCard !== null && draft?.slot === item.key ? card(draftCard, label(item)) : card(item)))}
          {management?.animatedEnabled === true && sections.animated.length < management.maxSlots && (
            <AddCard name="addSlot" label={t("cape.addSlot")} hint={t("cape.addSlotHint")} glyph="external" index={index++} onClick={() => open(CAPE_LINKS.slot)} />
          )}
        </Section>
      )}
      {sections.others.map(({ group, items }) => (
        <Section key={group} id={`capeSec-${group}`} title={t(`cape.group.${group}`)}>
          {items.map((item) => card(item))}
        </Section>
      ))}
    </PanelFrame>
  );
}
