import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Slot, useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { rateText } from "../../texts/format";
import { BlurInText, startBlurIn } from "../../widgets/effects/BlurInText";
import { useFadeUp } from "../../widgets/effects/useFadeUp";
import { Glyph, type GlyphName } from "../../widgets/glyph/Glyph";
import { useMotion } from "../../widgets/motion/motion";
import { tipProps } from "../../widgets/tip/logic";
import { View, useViewShown } from "../../widgets/view/View";
import { launchStatusView } from "./launchView";
import { CARD_SHOTS, playedText, sessionCard } from "./logic";
import { homeNotices, type HomeNotice } from "./notices";
import { useLaunch, useLaunchView } from "./slice";
import "./home.css";

/** The greeting, its letters blurring in whenever the page is shown or the account changes. */
function Greeting() {
  const { t, account } = useApp();
  const motion = useMotion();
  const shown = useViewShown();
  const element = useRef<HTMLHeadingElement>(null);
  const name = account?.name ?? null;
  const welcome = t("home.welcome");
  // Full-width punctuation already leaves room before the name.
  const gap = /[\u3000-\u303f\uff00-\uffef]$/.test(welcome) ? "" : " ";
  useLayoutEffect(() => {
    if (!shown || element.current === null) return;
    const running = startBlurIn(element.current, motion);
    return () => running.forEach((animation) => animation.cancel());
  }, [shown, name, motion]);
  return (
    <h1 ref={element} id="greeting" className="greet on-photo st">
      {name === null ? (
        <BlurInText text={t("home.welcomeNew")} />
      ) : (
        <>
          <BlurInText text={welcome} />
          {gap}
          <BlurInText text={name} />
        </>
      )}
    </h1>
  );
}

/** The chips above the greeting: the client, and the players online when that is known. */
function Chips() {
  const { t } = useApp();
  const { onlineCount } = useStore(usePort("community").state);
  return (
    <div className="home-chips st">
      <span className="chip">{t("home.chip")}</span>
      {onlineCount !== null && (
        <span id="onlineChip" className="chip live" {...tipProps(t("home.onlineHint"))}>
          <i className="live-dot" aria-hidden="true" />
          {new Intl.NumberFormat().format(onlineCount)} {t("home.online")}
        </span>
      )}
    </div>
  );
}

/** The notices as pills: a click acts on one, the cross dismisses it for good. */
function Notices() {
  const app = useApp();
  const { t } = app;
  const update = usePort("update");
  const community = usePort("community");
  const { community: status } = useStore(community.state);
  const { capes } = useStore(usePort("capes").state);
  const facts = { update: update.notice(), community: status, capes: capes?.items ?? [], hidden: community.hidden, now: Date.now() };
  const notices = homeNotices(facts, t);
  const act = (notice: HomeNotice) => {
    if (notice.action.kind === "sheet") app.openSheet(notice.action.sheet);
    else void app.openUrl(notice.action.url);
  };
  return notices.map((notice) => (
    <span key={notice.id} className="home-notice" data-notice={notice.id}>
      <button type="button" className="notice-go" onClick={() => act(notice)}>
        {notice.text}
      </button>
      {notice.dismissKey !== null && (
        <button
          type="button"
          className="notice-x"
          {...tipProps(t("common.close"), { words: "name" })}
          onClick={() => community.hide(notice.dismissKey as string)}
        >
          <Glyph name="close" />
        </button>
      )}
    </span>
  ));
}

/** The last game, unless it crashed or lasted under a minute: play time, server and screenshots. */
function LastGame() {
  const app = useApp();
  const { t } = app;
  const { session, shotThumbnail } = useLaunch();
  const summary = useStore(session.state).session;
  const card = sessionCard(summary);
  const shots = card?.shots ?? [];
  const [thumbs, setThumbs] = useState<Record<string, string>>({});
  const wanted = shots.slice(0, CARD_SHOTS).map((shot) => shot.path);
  const wantedKey = wanted.join("\n");

  useEffect(() => {
    let live = true;
    setThumbs({});
    for (const path of wantedKey === "" ? [] : wantedKey.split("\n")) {
      shotThumbnail(path).then(
        (url) => {
          if (live) setThumbs((previous) => ({ ...previous, [path]: url }));
        },
        // A screenshot that is gone is left out.
        () => {},
      );
    }
    return () => {
      live = false;
    };
  }, [shotThumbnail, wantedKey]);

  if (card === null) return null;
  const openShots = () => app.go("shots");
  const tooltip = t("home.sessionShots", shots.length);
  return (
    <section id="lastGame" className="session glass st">
      <div className="session-text">
        <span className="session-title">{t("home.sessionTitle")}</span>
        <strong id="sessionPlayed">{playedText(t, card.minutes)}</strong>
        {card.server !== null && <span className="hint">{t("home.sessionServer", card.server)}</span>}
      </div>
      {shots.length > 0 && (
        <div className="session-shots">
          {wanted.map((path) =>
            thumbs[path] === undefined ? null : (
              <button key={path} type="button" className="session-shot" {...tipProps(tooltip, { words: "name" })} onClick={openShots}>
                <img src={thumbs[path]} alt="" draggable={false} />
              </button>
            ),
          )}
          {shots.length > CARD_SHOTS && (
            <button type="button" className="session-more" {...tipProps(tooltip)} onClick={openShots}>
              +{shots.length - CARD_SHOTS}
            </button>
          )}
        </div>
      )}
      <button id="sessionClose" type="button" className="session-x" {...tipProps(t("common.close"), { words: "name" })} onClick={session.dismissSession}>
        <Glyph name="close" />
      </button>
    </section>
  );
}

interface MainButton {
  glyph: GlyphName;
  spin: boolean;
  label: string;
  sub: string;
}

/** The launch dock: where a launch starts, shows its progress and is cancelled. */
function Dock() {
  const app = useApp();
  const { t, account } = app;
  const launch = useLaunch();
  const view = useLaunchView();
  const { history } = useStore(launch.session.state);
  const idle = view.state === "idle";
  const lastServer = history?.lastServer ?? null;

  const rate = view.rate !== null && view.state === "download" && !view.spin ? rateText(t, view.rate) : null;
  const sub = rate === null ? view.sub : `${rate} · ${view.sub}`;
  const button = useMemo((): MainButton => {
    switch (view.state) {
      case "idle":
        return { glyph: "play", spin: false, label: t("home.start"), sub: account ? t("home.account", account.name) : t("home.needAccount") };
      case "run":
        return { glyph: "check", spin: false, label: t("home.running"), sub: t("home.runningSub") };
      case "launch":
        return { glyph: "refresh", spin: true, label: t("home.starting"), sub: t("home.startingSub") };
      default:
        return { glyph: "refresh", spin: true, label: t("home.starting"), sub: t("home.cancelSub") };
    }
  }, [view.state, t, account]);
  const cancels = view.state === "check" || view.state === "download";
  const title = useFadeUp<HTMLDivElement>(view.title);
  const label = useFadeUp<HTMLSpanElement>(button.label);

  return (
    <section id="dock" className={view.failed ? "dock glass st failed" : "dock glass st"} data-state={view.state}>
      <div className="dock-bar" aria-hidden="true">
        <i style={{ width: `${Math.min(100, Math.max(0, view.fill))}%` }} />
      </div>
      <span className="dock-icon" aria-hidden="true">
        <Glyph name={view.glyph} className={view.spin ? "spin" : undefined} />
      </span>
      <div className="dock-text">
        <div ref={title} className="dock-title">
          <strong id="dockTitle">{view.title}</strong>
          {view.pct !== "" && (
            <span id="dockPct" className="dock-pct">
              {view.pct}
            </span>
          )}
        </div>
        <span id="dockSub" className="dock-sub" {...tipProps(sub, { words: "repeat" })}>
          {sub}
        </span>
      </div>
      <div className="dock-acts">
        <button id="dockLogs" type="button" className="b" {...tipProps(t("shortcut.hint", "Ctrl+L"))} onClick={() => app.go("logs")}>
          <Glyph name="terminal" />
          {t("home.logs")}
        </button>
        {idle && account !== null && lastServer !== null && (
          <button
            id="dockContinue"
            type="button"
            className="b"
            {...tipProps(t("home.continueHint", lastServer))}
            onClick={() => void launch.startLaunch(lastServer)}
          >
            <Glyph name="server" />
            {t("home.continue", lastServer)}
          </button>
        )}
        <button
          id="launchBtn"
          type="button"
          className="launch-btn"
          data-state={view.state}
          {...tipProps(idle ? t("shortcut.hint", "Ctrl+Enter") : null)}
          onClick={() => void (cancels ? launch.cancelLaunch() : launch.startLaunch(null))}
        >
          <Glyph name={button.glyph} className={button.spin ? "spin" : undefined} />
          <span ref={label} className="launch-text">
            <strong>{button.label}</strong>
            <small>{button.sub}</small>
          </span>
        </button>
      </div>
    </section>
  );
}

/** The home page: greeting, notices, the last game, news, the wardrobe entry and the launch dock. */
export function HomePage() {
  const { account, t } = useApp();
  // The launch's coarse record: the page re-renders when the kind of state changes, not on progress.
  const idle = launchStatusView(useLaunch().launch.event, t).state === "idle";
  return (
    <View name="home">
      <div className="home">
        <Chips />
        <Greeting />
        <div className="home-notices st">
          <Notices />
          <Slot name="home.notices" />
        </div>
        <LastGame />
        <Slot name="home.news" />
        {account !== null && idle && <Slot name="home.wardrobe" />}
        <Dock />
      </div>
    </View>
  );
}
