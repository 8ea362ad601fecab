import { useEffect, useRef, useState, type CSSProperties } from "react";
import type { CommunityActivity, CommunityStatus } from "../../service/records/community";
import { usePort, useApp } from "../../state/provider";
import { useStore } from "../../state/store";
import { formatDate, formatMinutes } from "../../texts/format";
import { Chevron, SupporterBadge, Tile } from "../../widgets/decor/Decor";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Odometer } from "../../widgets/effects/Odometer";
import { Glyph } from "../../widgets/glyph/Glyph";
import { View } from "../../widgets/view/View";
import {
  SITE_ADDRESS,
  dayStreak,
  hourBars,
  slotRows,
  supporterHint,
  todayMinutes,
  utcDay,
  yearGrid,
} from "./account";
import { useCommunity } from "./slice";
import "./community.css";
import { tipProps } from "../../widgets/tip/logic";

/** How the current game account stands with the community site, and what follows from that. */
export function ZorvPage() {
  const { t } = useApp();
  const community = useCommunity();
  const linked = community.community?.mode === "linked";

  return (
    <View name="zorv">
      <h1 className="title page-title st">
        <DecodeText text={t("zorv.title")} />
      </h1>
      <div className="content cols scroll">
        <div className="col">
          <h2 className="sec st">{t("zorv.websiteAccount")}</h2>
          <section className="block glass st">
            <WebsiteAccountBlock />
          </section>
          {linked && <ActivityPanel />}
        </div>
        <div className="col">
          {linked && <SupporterPanel supporter={community.community?.supporter ?? null} />}
          {community.can("redemption_v1") && <RedeemBox />}
          <h2 className="sec gap st">{t("zorv.shortcuts")}</h2>
          <Shortcuts />
        </div>
      </div>
    </View>
  );
}

function useOpen() {
  const { openUrl } = useApp();
  return (url: string) => void openUrl(url);
}

function WebsiteAccountBlock() {
  const { t, account, openSheet, language } = useApp();
  const community = useCommunity();
  const status: CommunityStatus | null = community.community;
  const open = useOpen();

  if (account === null || status?.mode === "offline") {
    return (
      <div className="row tall tile-row">
        <Tile glyph="lock" background="#6b7a72" />
        <span className="row-text">
          <strong>{t(account === null ? "zorv.noAccountTitle" : "zorv.offlineTitle")}</strong>
          <span className="hint">{t("zorv.offlineHint")}</span>
        </span>
        <button type="button" className="b mini p" onClick={() => openSheet("add")}>
          {t("zorv.addMicrosoft")}
        </button>
      </div>
    );
  }
  if (status === null || community.communityLoading) return <div className="row muted">{t("zorv.loading")}</div>;
  if (status.mode === "busy") return <div className="row muted">{t("zorv.busy")}</div>;
  if (status.mode === "unavailable") {
    return (
      <button type="button" className="row tall tile-row" onClick={() => void community.reloadCommunity()}>
        <Tile glyph="cloudBolt" background="#b4573f" />
        <span className="row-text">
          <strong>{t("zorv.unavailable")}</strong>
          <span className="hint">{t("zorv.unavailableHint")}</span>
        </span>
        <Glyph name="refresh" />
      </button>
    );
  }
  if (status.mode === "unlinked") {
    return (
      <div className="row tall tile-row link-row">
        <Tile glyph="user" background="linear-gradient(135deg,#f5a524,#e2558a)" />
        <span className="row-text">
          <strong>{t("zorv.unlinkedTitle")}</strong>
          <span className="hint">{t("zorv.unlinkedHint")}</span>
        </span>
        <button type="button" id="zorvBind" className="b mini p" onClick={() => openSheet("bind")}>
          {t("zorv.bind")}
        </button>
      </div>
    );
  }
  const hint = status.account?.emailHint;
  const since = status.account?.linkedAt;
  return (
    <>
      <div className="row tall tile-row">
        <Tile glyph="user" background="linear-gradient(135deg,#59c173,#5d26c1)" />
        <span className="row-text">
          <strong>{typeof hint === "string" && hint !== "" ? t("zorv.linkedTo", hint) : t("zorv.linked")}</strong>
          <span className="hint">
            {typeof since === "string" && since !== ""
              ? t("zorv.linkedSince", account.name, formatDate(since, language))
              : t("zorv.linkedHint", account.name)}
          </span>
        </span>
        <button type="button" className="b mini" onClick={() => open(SITE_ADDRESS.account)}>
          {t("zorv.website")} <Glyph name="external" />
        </button>
      </div>
      <UnlinkRow />
    </>
  );
}

function UnlinkRow() {
  const { t, showError, toast } = useApp();
  const community = useCommunity();
  const capes = usePort("capes");
  const [waiting, setWaiting] = useState(false);
  const click = async () => {
    if (waiting) {
      await community.bind.cancelSite().catch(() => {});
      return;
    }
    setWaiting(true);
    try {
      const reply = await community.unlink();
      if (reply !== null && typeof reply === "object" && (reply as { unlinked?: unknown }).unlinked === true)
        toast(t("unlink.done"));
      void community.reloadCommunity();
      void capes.reload();
    } catch (error) {
      const code = (error as { code?: unknown } | null)?.code;
      if (code !== "bind.siteClosed" && code !== "bind.siteOpen") showError(error);
    } finally {
      setWaiting(false);
    }
  };
  return (
    <button type="button" className="row action" onClick={() => void click()}>
      <span>{t(waiting ? "zorv.unlinkWaiting" : "zorv.unlink")}</span>
      <Glyph name={waiting ? "close" : "external"} />
    </button>
  );
}

function ActivityPanel() {
  const { t, shownPage, language } = useApp();
  const community = useCommunity();
  const { activity } = community;
  const allowed = community.can("activity_v1");
  const [record, setRecord] = useState<CommunityActivity | null>(null);
  const [failed, setFailed] = useState(false);
  const visit = useRef(0);

  useEffect(() => {
    if (shownPage !== "zorv" || !allowed) {
      visit.current++;
      return;
    }
    const mine = ++visit.current;
    setFailed(false);
    activity().then(
      (answer) => {
        if (visit.current === mine) setRecord(answer);
      },
      () => {
        if (visit.current === mine) setFailed(true);
      },
    );
  }, [shownPage, allowed, activity]);

  if (!allowed) return null;
  const units = { h: t("unit.hours"), m: t("unit.minutes") };
  const duration = (minutes: number) => formatMinutes(minutes, units);
  const localDate = (date: string) => {
    const time = utcDay(date);
    return time === null ? "" : formatDate(date, language);
  };

  let body;
  if (record === null) {
    body = <div className="row muted">{t(failed ? "zorv.activityFailed" : "zorv.loading")}</div>;
  } else {
    const bars = hourBars(record.hours);
    const hours = Array.isArray(record.hours) ? record.hours : [];
    body = (
      <>
        <div className="stat-row">
          {(
            [
            [duration(todayMinutes(record)), "zorv.today"],
            [duration(typeof record.totalMinutes === "number" ? record.totalMinutes : 0), "zorv.total"],
            [String(typeof record.activeDays === "number" ? record.activeDays : 0), "zorv.activeDays"],
            [String(dayStreak(record)), "zorv.streak"],
            ] as const
          ).map(([value, label]) => (
            <div key={label} className="stat">
              <Odometer text={value} />
              <span className="hint">{t(label)}</span>
            </div>
          ))}
        </div>
        <div className="heat" role="img" aria-label={t("zorv.calendar")}>
          {yearGrid(record).map((column, week) => (
            <div key={week} className="heat-w">
              {column.map((cell) => (
                <i key={cell.date} className={cell.className} {...tipProps(`${localDate(cell.date)} · ${duration(cell.minutes)}`)} />
              ))}
            </div>
          ))}
        </div>
        <div className="heat-foot">
          <span className="hint">{t("zorv.since", typeof record.since === "string" ? localDate(record.since) : "")}</span>
          <span className="heat-key">
            {t("zorv.less")}
            {[0, 1, 2, 3, 4].map((level) => (
              <i key={level} className={`l${level}`} />
            ))}
            {t("zorv.more")}
          </span>
        </div>
        <div className="hours" aria-label={t("zorv.hours")}>
          {bars.map((height, hour) => (
            <i
              key={hour}
              style={{ "--h": `${height}%` } as CSSProperties}
              {...tipProps(`${hour}:00 · ${duration(typeof hours[hour] === "number" ? (hours[hour] as number) : 0)}`)}
            />
          ))}
        </div>
        <div className="hours-axis">
          {["0", "6", "12", "18", "24"].map((mark) => (
            <span key={mark}>{mark}</span>
          ))}
        </div>
      </>
    );
  }
  return (
    <>
      <h2 className="sec gap st">{t("zorv.activity")}</h2>
      <section className="block glass st activity">{body}</section>
    </>
  );
}

function SupporterPanel({ supporter }: { supporter: CommunityStatus["supporter"] }) {
  const { t, language } = useApp();
  const capes = useStore(usePort("capes").state);
  const open = useOpen();
  const active = supporter?.active === true;
  const hint = supporterHint(supporter);
  const slots = slotRows(capes.capes?.items);
  return (
    <>
      <h2 className="sec st">{t("zorv.supporter")}</h2>
      <section className="block glass st">
        <div className="row tall tile-row">
          <span className={`tile sup-tile${active ? "" : " off"}`}>
            <SupporterBadge label={t("zorv.supporter")} />
          </span>
          <span className="row-text">
            <strong>{t(active ? "zorv.supporterOn" : "zorv.supporterOff")}</strong>
            <span className={`hint${hint.warn ? " warn-t" : ""}`}>
              {hint.key === "zorv.supporterUntil" ? t(hint.key, formatDate(hint.until, language)) : t(hint.key)}
            </span>
          </span>
        </div>
        {slots.map((slot) => (
          <div key={slot.key} className="row slot-row">
            <Glyph name="clock" />
            <span>{t("zorv.slot", slot.name)}</span>
            <span className="spacer" />
            {slot.warn ? (
              <span className="warn-t">{t("zorv.daysLeft", slot.daysLeft)}</span>
            ) : (
              <span className="value">{formatDate(slot.expiresAt, language)}</span>
            )}
          </div>
        ))}
        <button
          type="button"
          className="row action"
          onClick={() => open(slots.length > 0 ? SITE_ADDRESS.animatedCapes : SITE_ADDRESS.plans)}
        >
          <span>{t(active ? "zorv.renew" : "zorv.support")}</span>
          <Chevron />
        </button>
      </section>
    </>
  );
}

function RedeemBox() {
  const { t, openSheet, showError } = useApp();
  const community = useCommunity();
  const [code, setCode] = useState("");
  const [pending, setPending] = useState(false);
  const blank = code.trim() === "";
  const submit = async () => {
    if (blank || pending) return;
    setPending(true);
    try {
      await community.previewRedeem(code);
      openSheet("redeem");
      setCode("");
    } catch (error) {
      showError(error);
    } finally {
      setPending(false);
    }
  };
  return (
    <>
      <h2 className="sec gap st">{t("zorv.redeem")}</h2>
      <section className="block glass st">
        <div className="row redeem-row">
          <Glyph name="key" />
          <input
            id="redeemCode"
            type="text"
            value={code}
            maxLength={64}
            placeholder={t("zorv.redeemHint")}
            aria-label={t("zorv.redeem")}
            onChange={(event) => setCode(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void submit();
            }}
          />
          <button
            type="button"
            className={`b mini p${pending || blank ? " off" : ""}`}
            onClick={() => void submit()}
            aria-label={t("zorv.redeemGo")}
          >
            {pending ? <Glyph name="refresh" className="spin" /> : t("zorv.redeemGo")}
          </button>
        </div>
      </section>
    </>
  );
}

function Shortcuts() {
  const { t, go } = useApp();
  const rows = [
    { page: "configs", label: "nav.configs", hint: "zorv.configsHint", glyph: "sliders", tile: "#2f80ed" },
    { page: "servers", label: "nav.servers", hint: "zorv.serversHint", glyph: "server", tile: "#1f9d6b" },
  ] as const;
  return (
    <section className="block glass st">
      {rows.map((row) => (
        <button key={row.page} type="button" className="row tall tile-row" onClick={() => go(row.page)}>
          <Tile glyph={row.glyph} background={row.tile} />
          <span className="row-text">
            <strong>{t(row.label)}</strong>
            <span className="hint">{t(row.hint)}</span>
          </span>
          <Chevron />
        </button>
      ))}
    </section>
  );
}

