import { useEffect, useRef, useState, type DragEvent } from "react";
import type { ServerEntry, ServerStatus } from "../../service/records/content";
import type { PlayHistory } from "../../service/records/launch";
import { usePort, useApp } from "../../state/provider";
import { useStore } from "../../state/store";
import { formatDate, formatMinutes } from "../../texts/format";
import { Rim } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { MotdText } from "../../widgets/motd/MotdText";
import { rowProps, rowsProps } from "../../widgets/sheet/rows";
import { tipProps } from "../../widgets/tip/logic";
import { View } from "../../widgets/view/View";
import {
  ARM_MS,
  OFFLINE,
  daysSince,
  droppedOrder,
  playedMinutes,
  playedOn,
  recordPing,
  signalLevel,
  trailPicture,
  type DropTarget,
  type PingTrails,
} from "./serversLogic";
import { useServers } from "./slice";
import "./servers.css";
import { isolate } from "../../texts/bidi";

/** Shared by every visit while the page is loaded. */
const trails: PingTrails = new Map();

type Translate = ReturnType<typeof useApp>["t"];

function minutesText(t: Translate, seconds: number): string {
  return formatMinutes(playedMinutes(seconds), { h: t("unit.hours"), m: t("unit.minutes") });
}

function dayText(t: Translate, language: ReturnType<typeof useApp>["language"], lastPlayed: number): string {
  const days = daysSince(lastPlayed);
  if (days <= 0) return t("time.today");
  if (days === 1) return t("time.yesterday");
  if (days <= 30) return t("time.daysAgo", days);
  return formatDate(lastPlayed, language);
}

function Signal({ status }: { status: ServerStatus | undefined }) {
  const { t } = useApp();
  if (status === undefined) {
    return (
      <span className="signal wait" {...tipProps(t("servers.pinging"))}>
        <Bars lit={0} />
      </span>
    );
  }
  if (!status.online) {
    return (
      <span className="signal off" {...tipProps(t("servers.offline"))}>
        <Glyph name="xCircle" />
      </span>
    );
  }
  const level = signalLevel(status.latencyMs);
  return (
    <span className={`signal s${level}`} {...tipProps(`${status.latencyMs ?? "?"} ms`)}>
      <Bars lit={level} />
    </span>
  );
}

function Bars({ lit }: { lit: number }) {
  return (
    <span className="bars" aria-hidden="true">
      {[1, 2, 3, 4, 5].map((bar) => (
        <i key={bar} className={bar <= lit ? "lit" : undefined} />
      ))}
    </span>
  );
}

function Trail({ address }: { address: string }) {
  const { t } = useApp();
  const picture = trailPicture(trails.get(address.toLowerCase()) ?? []);
  if (picture === null) return null;
  const label = t("servers.pingHistory", picture.count, picture.average, picture.min, picture.max);
  return (
    <svg className="ping-trail" viewBox="0 0 40 14" role="img" aria-label={label}>
      <title>{label}</title>
      <polyline points={picture.points} fill="none" />
    </svg>
  );
}

interface RowProps {
  entry: ServerEntry;
  status: ServerStatus | undefined;
  history: PlayHistory | null;
  idle: boolean;
  armed: boolean;
  draggable: boolean;
  dragging: boolean;
  drop: "before" | "after" | null;
  onRemove(): void;
  onCopy(): void;
  onJoin(): void;
  onDragStart(event: DragEvent<HTMLLIElement>): void;
  onDragOver(event: DragEvent<HTMLLIElement>): void;
  onDrop(event: DragEvent<HTMLLIElement>): void;
  onDragEnd(): void;
}

function ServerRow(props: RowProps) {
  const { t, language } = useApp();
  const { entry, status, history } = props;
  const icon = status?.favicon ?? entry.icon;
  const played = history && history.servers.length > 0 ? playedOn(history.servers, entry.address) : null;
  const classes = ["server-row", props.dragging && "dragging", props.drop && `drop-${props.drop}`].filter(Boolean).join(" ");
  return (
    <li
      className={classes}
      data-address={entry.address}
      {...rowProps}
      draggable={props.draggable}
      onDragStart={props.onDragStart}
      onDragOver={props.onDragOver}
      onDrop={props.onDrop}
      onDragEnd={props.onDragEnd}
    >
      {icon ? (
        <img className="server-ic" src={icon} alt="" draggable={false} />
      ) : (
        <span className="server-ic none">
          <Glyph name="server" />
        </span>
      )}
      <div className="server-main">
        <div className="server-name">{isolate(entry.name)}</div>
        <div className="server-address">
          {isolate(entry.address)}
          {played && (
            <span className="server-played">
              {" · "}
              {[t("history.here", minutesText(t, played.seconds)), t("history.last", dayText(t, language, played.lastPlayed))].join(" · ")}
            </span>
          )}
        </div>
        <div className="server-motd">
          {status === undefined ? t("servers.pinging") : status.online ? <MotdText text={status.motd || " "} /> : t("servers.offline")}
        </div>
      </div>
      {status?.online && status.players !== null && (
        <span className="server-players">
          {t("servers.players", status.players.toLocaleString(language.replace("_", "-")), (status.max ?? 0).toLocaleString(language.replace("_", "-")))}
        </span>
      )}
      <Trail address={entry.address} />
      <Signal status={status} />
      <div className="server-btns">
        <button type="button" className="icon-b" {...tipProps(t("servers.copy"), { words: "name" })} onClick={props.onCopy}>
          <Glyph name="copy" />
        </button>
        <button
          type="button"
          className={props.armed ? "icon-b danger" : "icon-b"}
          {...tipProps(t(props.armed ? "servers.removeAgain" : "servers.remove"), { words: "name" })}
          disabled={!props.idle}
          onClick={props.onRemove}
        >
          <Glyph name={props.armed ? "trash" : "close"} />
        </button>
        <button type="button" className={props.idle ? "b p join" : "b p join off"} onClick={props.onJoin}>
          <Glyph name="play" />
          {t("servers.join")}
        </button>
      </div>
    </li>
  );
}

/** The game's server list: pinged on every visit, edited here and in the game alike. */
export function ServersPage() {
  const { t, shownPage, showError, toast, go } = useApp();
  const servers = useServers();
  const launch = usePort("launch");
  const history = useStore(launch.history);
  useStore(launch.current);
  const idle = launch.idle();
  const [list, setList] = useState<ServerEntry[] | null>(null);
  const [statuses, setStatuses] = useState<Record<string, ServerStatus>>({});
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  const [armed, setArmed] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<DropTarget | null>(null);
  const round = useRef(0);
  const armTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const storeStatus = (entryAddress: string, status: ServerStatus, ofRound: number) => {
    if (ofRound !== round.current) return;
    recordPing(trails, entryAddress, status);
    setStatuses((previous) => ({ ...previous, [entryAddress]: status }));
  };
  const pingOne = (entryAddress: string, ofRound: number, quiet = false) =>
    servers.ping(entryAddress).then(
      (status) => storeStatus(entryAddress, status, ofRound),
      () => {
        if (!quiet) storeStatus(entryAddress, OFFLINE, ofRound);
      },
    );
  const pingAll = (entries: readonly ServerEntry[]) => {
    const ofRound = ++round.current;
    setStatuses({});
    for (const entry of entries) void pingOne(entry.address, ofRound);
  };

  const load = () =>
    servers.list().then((answer) => {
      // A reply that is no list shows as an empty one rather than breaking the page.
      const entries = Array.isArray(answer) ? answer : [];
      setList(entries);
      pingAll(entries);
    }, showError);

  const shown = shownPage === "servers";
  useEffect(() => {
    if (shown) void load();
  }, [shown]);
  useEffect(() => () => {
    if (armTimer.current !== null) clearTimeout(armTimer.current);
  }, []);

  const canDrag = idle && (list?.length ?? 0) > 1;

  const add = async () => {
    const trimmed = address.trim();
    if (trimmed === "") return;
    try {
      const entries = await servers.add(name.trim() || trimmed, trimmed);
      setList(entries);
      setName("");
      setAddress("");
      const last = entries[entries.length - 1];
      if (last) void pingOne(last.address, round.current, true);
    } catch (error) {
      showError(error);
    }
  };

  const remove = async (entryAddress: string) => {
    if (armed !== entryAddress) {
      setArmed(entryAddress);
      if (armTimer.current !== null) clearTimeout(armTimer.current);
      armTimer.current = setTimeout(() => setArmed(null), ARM_MS);
      return;
    }
    setArmed(null);
    try {
      setList(await servers.remove(entryAddress));
    } catch (error) {
      showError(error);
    }
  };

  const copy = async (entryAddress: string) => {
    try {
      await navigator.clipboard.writeText(entryAddress);
      toast(t("servers.copied", entryAddress));
    } catch (error) {
      showError(error);
    }
  };

  const join = (entry: ServerEntry) => {
    if (!idle) return;
    go("home");
    void launch.start(entry.address);
    toast(t("servers.joining", entry.name));
  };

  const drop = async () => {
    if (list === null || dragged === null || target === null) return;
    const order = droppedOrder(list, dragged, target);
    setDragged(null);
    setTarget(null);
    if (order === null) return;
    setList(order);
    try {
      setList(await servers.reorder(order.map((entry) => entry.address)));
    } catch (error) {
      showError(error);
      void load();
    }
  };

  const historyTotal = history && history.totalSeconds >= 60 ? t("history.total", minutesText(t, history.totalSeconds)) : null;
  const historyText =
    historyTotal === null
      ? null
      : history && history.weekSeconds >= 60
        ? `${historyTotal} · ${t("history.week", minutesText(t, history.weekSeconds))}`
        : historyTotal;

  return (
    <View name="servers">
      <header className="servers-head st">
        <h1 className="title">
          <DecodeText text={t("servers.title")} />
        </h1>
        {historyText !== null && (
          <span className="servers-total" {...tipProps(historyText, { words: "repeat" })}>
            {historyText}
          </span>
        )}
        <span className="spacer" />
        <button id="serversRefresh" type="button" className="b glass-b" onClick={() => list && pingAll(list)}>
          <Glyph name="refresh" />
          {t("servers.refresh")}
          <Rim />
        </button>
      </header>
      <p className="servers-hint st">{canDrag ? `${t("servers.hint")} ${t("servers.drag")}` : t("servers.hint")}</p>
      <section className="servers-box glass st">
        {list === null ? (
          <p className="servers-empty">{t("zorv.loading")}</p>
        ) : list.length === 0 ? (
          <p className="servers-empty">{t("servers.empty")}</p>
        ) : (
          <ul className="servers-list" {...rowsProps}>
            {list.map((entry) => (
              <ServerRow
                key={entry.address}
                entry={entry}
                status={statuses[entry.address]}
                history={history}
                idle={idle}
                armed={armed === entry.address}
                draggable={canDrag}
                dragging={dragged === entry.address}
                drop={target && target.address === entry.address && dragged !== entry.address ? (target.after ? "after" : "before") : null}
                onRemove={() => void remove(entry.address)}
                onCopy={() => void copy(entry.address)}
                onJoin={() => join(entry)}
                onDragStart={(event) => {
                  if ((event.target as HTMLElement).closest("button, input")) {
                    event.preventDefault();
                    return;
                  }
                  event.dataTransfer.effectAllowed = "move";
                  event.dataTransfer.setData("text/plain", entry.address);
                  setDragged(entry.address);
                }}
                onDragOver={(event) => {
                  if (dragged === null) return;
                  event.preventDefault();
                  const box = event.currentTarget.getBoundingClientRect();
                  const after = event.clientY > box.top + box.height / 2;
                  if (target?.address !== entry.address || target.after !== after) setTarget({ address: entry.address, after });
                }}
                onDrop={(event) => {
                  event.preventDefault();
                  void drop();
                }}
                onDragEnd={() => {
                  setDragged(null);
                  setTarget(null);
                }}
              />
            ))}
          </ul>
        )}
        <div className="servers-add">
          <input
            id="serverName"
            type="text"
            maxLength={64}
            spellCheck={false}
            placeholder={t("servers.name")}
            aria-label={t("servers.name")}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
          <input
            id="serverAddress"
            type="text"
            maxLength={255}
            spellCheck={false}
            placeholder={t("servers.address")}
            aria-label={t("servers.address")}
            value={address}
            onChange={(event) => setAddress(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void add();
            }}
          />
          <button id="serverAdd" type="button" className={address.trim() !== "" && idle ? "b p" : "b p off"} onClick={() => void add()}>
            {t("servers.add")}
          </button>
        </div>
      </section>
    </View>
  );
}
