import { useState } from "react";
import { usePort, useApp } from "../../state/provider";
import { errorText } from "../../texts/errors";
import { formatDate } from "../../texts/format";
import { Segmented } from "../../widgets/controls/Segmented";
import { Tile } from "../../widgets/decor/Decor";
import { Glyph } from "../../widgets/glyph/Glyph";
import { Sheet } from "../../widgets/sheet/Sheet";
import { isCapeProduct, productLabel, redeemDuration, redeemSlot } from "./account";
import { useCommunity } from "./slice";

type SlotChoice = "auto" | "1" | "2" | "3";

/** What a code grants, the slot for a cape product, and the redemption. */
export function RedeemSheet() {
  const { t, closeSheet, toast, language } = useApp();
  const community = useCommunity();
  const capes = usePort("capes");
  const [slot, setSlot] = useState<SlotChoice>("auto");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const redeem = community.redeem;
  const product = redeem?.preview.product;
  const cape = isCapeProduct(product);
  const duration = redeem === null ? null : redeemDuration(redeem.preview);

  const go = async () => {
    if (busy || redeem === null) return;
    setFailure(null);
    setBusy(true);
    try {
      const answer = await community.redeemCode(redeem.code, redeemSlot(product, slot));
      closeSheet();
      const granted = answer.redemption;
      const label = t(productLabel(granted?.product));
      const until = granted?.benefitExpiresAt;
      toast(typeof until === "string" && until !== "" ? t("redeem.doneUntil", label, formatDate(until, language)) : t("redeem.done", label));
      void community.reloadCommunity();
      void capes.reload();
    } catch (error) {
      setFailure(errorText(t, error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Sheet
      name="redeem"
      width={460}
      title={t("redeem.title")}
      onClosed={() => {
        community.clearRedeem();
        setSlot("auto");
        setFailure(null);
      }}
    >
      {redeem !== null && duration !== null && (
        <div className="redeem-card">
          <Tile
            large
            glyph={cape ? "layout" : "starFill"}
            background={cape ? "linear-gradient(135deg,#7b5cff,#e2558a)" : "linear-gradient(135deg,#f7c948,#f08a24)"}
          />
          <span className="row-text">
            <strong>{t(productLabel(product))}</strong>
            <span className="hint">{duration.value === undefined ? t(duration.key) : t(duration.key, duration.value)}</span>
          </span>
        </div>
      )}
      {cape && (
        <div className="redeem-slot">
          <span className="label">{t("redeem.slot")}</span>
          <Segmented<SlotChoice>
            value={slot}
            onChange={setSlot}
            label={t("redeem.slot")}
            options={[
              { value: "auto", label: t("redeem.slotAuto") },
              { value: "1", label: t("cape.slot", 1) },
              { value: "2", label: t("cape.slot", 2) },
              { value: "3", label: t("cape.slot", 3) },
            ]}
          />
        </div>
      )}
      <p className={`note form-note${failure === null ? "" : " bad"}`}>{failure ?? t("redeem.note")}</p>
      <div className="btns">
        <button type="button" className="b" onClick={closeSheet}>
          {t("common.cancel")}
        </button>
        <button
          id="redeemGo"
          type="button"
          className={`b p${busy || redeem === null ? " off" : ""}`}
          onClick={() => void go()}
        >
          {busy ? <Glyph name="refresh" className="spin" /> : t("redeem.go")}
        </button>
      </div>
    </Sheet>
  );
}
