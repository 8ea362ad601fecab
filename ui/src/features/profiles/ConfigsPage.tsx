import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ConfigItem, ConfigListing, ConfigOptions, LocalProfile } from "../../service/records/content";
import { usePort, useApp } from "../../state/provider";
import { useStore } from "../../state/store";
import { errorText } from "../../texts/errors";
import { formatDate } from "../../texts/format";
import { hasText } from "../../texts/translate";
import { Segmented } from "../../widgets/controls/Segmented";
import { SupporterBadge, Tile } from "../../widgets/decor/Decor";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { handFocusOn, rowProps, rowsProps } from "../../widgets/sheet/rows";
import { tipProps } from "../../widgets/tip/logic";
import { View } from "../../widgets/view/View";
import "./configs.css";
import { SEARCH_DELAY_MS, SEARCH_LIMIT, afterStar, configAddress, optionTags, type ConfigTab } from "./configs";
import { useProfiles } from "./slice";
import { isolate } from "../../texts/bidi";

type Sort = "newest" | "week" | "likes" | "favorites";

/** The profiles of this computer, and the player's favourites, backups and the public library. */
export function ConfigsPage() {
  const { t, shownPage, showError, toast, openSheet, language, openUrl } = useApp();
  const requests = useProfiles();
  const community = usePort("community");
  const status = useStore(community.state).community;
  const launch = usePort("launch");
  useStore(launch.current);
  const idle = launch.idle();
  const shown = shownPage === "configs";
  const linked = status?.mode === "linked";
  const can = (capability: string) => linked && (status?.capabilities ?? []).includes(capability);

  const [tab, setTab] = useState<ConfigTab>("local");
  const [profiles, setProfiles] = useState<LocalProfile[] | null>(null);
  const [input, setInput] = useState("");
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(0);
  const [sort, setSort] = useState<Sort>("newest");
  const [tag, setTag] = useState("");
  const [listing, setListing] = useState<ConfigListing | null>(null);
  const [listingError, setListingError] = useState("");
  const [options, setOptions] = useState<ConfigOptions | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [switching, setSwitching] = useState(false);
  const [retry, setRetry] = useState(0);
  const needsLink = (tab === "favorite" || tab === "backup") && !linked;
  const request = useRef(0);
  const installingRef = useRef(false);
  // Readings of the folder in order; a switch or an install that answers moves it on too, so a
  // reading asked for before that change can't put the older list back.
  const profilesRead = useRef(0);
  const changedProfiles = (list: LocalProfile[]) => {
    profilesRead.current++;
    setProfiles(list);
  };

  useEffect(() => {
    if (!shown) return;
    const mine = ++profilesRead.current;
    requests.localProfiles().then((list) => {
      if (profilesRead.current === mine) setProfiles(list);
    }, showError);
  }, [shown, requests, showError]);

  useEffect(() => {
    const timer = setTimeout(() => setSearch(input.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [input]);

  useEffect(() => setPage(0), [tab, search, sort, tag]);

  useEffect(() => {
    if (shown && tab === "library" && options === null) requests.options().then(setOptions, () => {});
  }, [shown, tab, options, requests]);

  useEffect(() => {
    const mine = ++request.current;
    if (!shown || tab === "local" || needsLink) return;
    setListing(null);
    setListingError("");
    const asked =
      requests.listing(tab, search, page, tag, sort);
    asked.then(
      (answer) => {
        if (request.current === mine) setListing(answer);
      },
      (error) => {
        if (request.current === mine) setListingError(errorText(t, error));
      },
    );
  }, [shown, tab, needsLink, search, page, tag, sort, requests, t, retry]);

  // Put in use, the pressed profile's row stays disabled: the focus it held while the switch ran
  // goes on to the next row.
  const pressed = useRef<HTMLButtonElement | null>(null);
  useLayoutEffect(() => {
    const row = pressed.current;
    if (switching || row === null) return;
    pressed.current = null;
    if (row.disabled) handFocusOn(row);
  }, [switching]);

  const use = async (profile: LocalProfile) => {
    setSwitching(true);
    try {
      changedProfiles(await requests.useProfile(profile.id));
      toast(t("configs.willUse", profile.name));
    } catch (error) {
      showError(error);
    } finally {
      setSwitching(false);
    }
  };
  const install = async (item: ConfigItem) => {
    if (tab === "local" || installingRef.current || typeof item.id !== "string") return;
    installingRef.current = true;
    setInstalling(item.id);
    try {
      const reply = await requests.install(tab, item.id, typeof item.title === "string" ? item.title : "", true);
      changedProfiles(reply.profiles);
      toast(t("configs.installed", reply.name));
    } catch (error) {
      showError(error);
    } finally {
      installingRef.current = false;
      setInstalling(null);
    }
  };
  const star = async (item: ConfigItem, on: boolean) => {
    if (typeof item.id !== "string") return;
    // The listing the star was clicked in; once another has replaced it, the site's answer is in that one.
    const listed = request.current;
    try {
      await requests.favorite(item.id, on);
      if (request.current === listed) setListing((current) => (current === null ? current : afterStar(current, item.id as string, on, tab)));
      toast(t(on ? "configs.favorited" : "configs.unfavorited", item.title ?? ""));
    } catch (error) {
      showError(error);
    }
  };
  const tagLabel = (key: string) => (hasText(`tag.${key}`) ? t(`tag.${key}`) : key);

  const tabs: { value: ConfigTab; label: string }[] = [
    { value: "local", label: t("configs.tabLocal") },
    { value: "favorite", label: t("configs.tabFavorites") },
    ...(can("private_backups_v1") || !linked ? [{ value: "backup" as const, label: t("configs.tabBackups") }] : []),
    { value: "library", label: t("configs.tabLibrary") },
  ];
  const quota = tab === "favorite" ? listing?.favoriteQuota : tab === "backup" ? listing?.backupQuota : undefined;
  const items = Array.isArray(listing?.items) ? listing.items : [];
  const totalPages = typeof listing?.totalPages === "number" ? listing.totalPages : 0;
  const tags = optionTags(options);

  return (
    <View name="configs">
      <h1 className="title st">
        <DecodeText text={t("configs.title")} />
      </h1>
      <div className="st">
        <Segmented<ConfigTab> value={tab} options={tabs} onChange={setTab} label={t("configs.title")} />
      </div>

      {tab === "local" && (
        <>
          <p className="hint on-photo st">{t(idle ? "configs.localHint" : "configs.localBusy")}</p>
          <section className="block glass st" {...rowsProps}>
            {profiles === null ? (
              <div className="row muted-row">{t("zorv.loading")}</div>
            ) : profiles.length === 0 ? (
              <div className="row muted-row">{t("configs.noLocal")}</div>
            ) : (
              profiles.map((profile) => (
                <button
                  key={profile.id === "" ? profile.name : profile.id}
                  type="button"
                  className={`row tall profile-row${profile.active ? " on" : ""}`}
                  disabled={switching || !idle || profile.active || profile.id === ""}
                  onClick={(event) => {
                    pressed.current = event.currentTarget;
                    void use(profile);
                  }}
                  {...rowProps}
                >
                  <Glyph name={profile.default ? "home" : profile.source === "backup" ? "archive" : "layout"} className="cfg-ic" />
                  <span className="row-text">
                    <strong>{isolate(profile.name)}</strong>
                    <span className="hint muted">
                      {t(profile.source === "community" ? "configs.fromLibrary" : profile.source === "backup" ? "configs.fromBackup" : "configs.fromLocal")}
                      {profile.server !== "" ? ` · ${isolate(profile.server)}` : ""}
                    </span>
                  </span>
                  {profile.active ? <span className="pill-on">{t("configs.inUse")}</span> : <span className="b mini">{t("configs.use")}</span>}
                </button>
              ))
            )}
          </section>
        </>
      )}

      {tab !== "local" && needsLink && (
        <section className="block glass st empty-block">
          <Tile large glyph="user" background="linear-gradient(135deg,#f5a524,#e2558a)" />
          <strong>{t(status?.mode === "offline" ? "zorv.offlineTitle" : "configs.needLink")}</strong>
          <span className="hint">{t(status?.mode === "offline" ? "zorv.offlineHint" : "configs.needLinkHint")}</span>
          {status?.mode !== "offline" && (
            <button type="button" className="b mini p" onClick={() => openSheet("bind")}>
              {t("zorv.bind")}
            </button>
          )}
        </section>
      )}

      {tab !== "local" && !needsLink && (
        <>
          <div className="cfg-tools st">
            <input
              className="search glass"
              type="search"
              value={input}
              maxLength={SEARCH_LIMIT}
              placeholder={t("configs.search")}
              aria-label={t("configs.search")}
              onChange={(event) => setInput(event.target.value)}
            />
            {tab === "library" && (
              <Segmented<Sort>
                small
                value={sort}
                onChange={setSort}
                options={[
                  { value: "newest", label: t("configs.sortNew") },
                  { value: "week", label: t("configs.sortWeek") },
                  { value: "likes", label: t("configs.sortLikes") },
                  { value: "favorites", label: t("configs.sortFavorites") },
                ]}
              />
            )}
            {quota && typeof quota.limit === "number" && quota.limit !== 0 && (
              <span className="quota">{t("configs.quota", typeof quota.used === "number" ? quota.used : 0, quota.limit)}</span>
            )}
          </div>
          {tab === "library" && tags.length > 0 && (
            <div className="tag-row st">
              <button type="button" className={`tag-c${tag === "" ? " on" : ""}`} onClick={() => setTag("")}>
                {t("configs.allTags")}
              </button>
              {tags.map((key) => (
                <button key={key} type="button" className={`tag-c${tag === key ? " on" : ""}`} onClick={() => setTag(tag === key ? "" : key)}>
                  {tagLabel(key)}
                </button>
              ))}
            </div>
          )}
          <section className="block glass st" {...rowsProps}>
            {listingError !== "" ? (
              <button type="button" className="row action" onClick={() => setRetry((n) => n + 1)}>
                <span>{listingError}</span>
                <span>{t("changelog.retry")}</span>
              </button>
            ) : listing === null ? (
              <div className="row muted-row">{t("zorv.loading")}</div>
            ) : items.length === 0 ? (
              <div className="row muted-row">
                {t(search !== "" ? "configs.noMatch" : tab === "favorite" ? "configs.noFavorites" : tab === "backup" ? "configs.noBackups" : "configs.noMatch")}
              </div>
            ) : (
              items.map((item, index) => (
                <ConfigRow
                  key={item.id ?? index}
                  item={item}
                  tab={tab}
                  canStar={tab === "favorite" || (tab === "library" && can("favorite_add_v1"))}
                  installing={installing}
                  language={language}
                  tagLabel={tagLabel}
                  onInstall={() => void install(item)}
                  onStar={(on) => void star(item, on)}
                  onWebsite={() => typeof item.id === "string" && void openUrl(configAddress(item.id))}
                />
              ))
            )}
          </section>
          {totalPages > 1 && (
            <div className="pager st">
              <button type="button" className={`b mini${page === 0 ? " off" : ""}`} onClick={() => setPage(Math.max(0, page - 1))}>
                {t("configs.prev")}
              </button>
              <span>{t("configs.page", page + 1, totalPages)}</span>
              <button type="button" className={`b mini${page + 1 >= totalPages ? " off" : ""}`} onClick={() => setPage(page + 1)}>
                {t("configs.next")}
              </button>
            </div>
          )}
        </>
      )}
    </View>
  );
}

interface ConfigRowProps {
  item: ConfigItem;
  tab: ConfigTab;
  canStar: boolean;
  installing: string | null;
  language: ReturnType<typeof useApp>["language"];
  tagLabel(key: string): string;
  onInstall(): void;
  onStar(on: boolean): void;
  onWebsite(): void;
}

function ConfigRow({ item, tab, canStar, installing, language, tagLabel, onInstall, onStar, onWebsite }: ConfigRowProps) {
  const { t } = useApp();
  const gone = item.available === false;
  const description = typeof item.description === "string" ? item.description : "";
  const author = typeof item.authorName === "string" ? item.authorName : "";
  const date = formatDate(item.updatedAt ?? item.createdAt ?? null, language);
  const meta = [typeof item.clientVersion === "string" && item.clientVersion !== "" ? `v${item.clientVersion}` : "", date].filter((part) => part !== "").join(" · ");
  const supporter = Array.isArray(item.authorBadges) && item.authorBadges.includes("supporter");
  const authorLine =
    author !== "" || meta !== "" ? (
      <span className="cfg-meta">
        {isolate(author)}
        {supporter && <SupporterBadge label={t("zorv.supporterOn")} />}
        {author !== "" && meta !== "" ? " · " : ""}
        {meta}
      </span>
    ) : null;
  const tags = Array.isArray(item.tags) ? item.tags : [];
  const starred = item.favorited === true || tab === "favorite";
  return (
    <div className={`row tall cfg-row${gone ? " gone" : ""}`} {...rowProps}>
      <Glyph name={tab === "backup" ? "archive" : "layout"} className="cfg-ic" />
      <span className="cfg-main">
        <strong>{gone ? t("configs.gone") : isolate(typeof item.title === "string" ? item.title : "")}</strong>
        <span className="hint" {...tipProps(gone ? null : description, { words: "repeat" })}>
          {gone ? t("configs.goneHint") : description !== "" ? isolate(description) : authorLine}
        </span>
        {!gone && (tags.length > 0 || (description !== "" && authorLine !== null)) && (
          <span className="cfg-meta">
            {description !== "" && authorLine}
            {tags.map((key) => (
              <span key={key} className="tag-c">
                {tagLabel(key)}
              </span>
            ))}
          </span>
        )}
      </span>
      <span className="end cfg-end">
        {tab === "library" && (
          <span className="cfg-count" {...tipProps(t("configs.likes"))}>
            <Glyph name="heart" /> {typeof item.likes === "number" ? item.likes : 0}
          </span>
        )}
        {canStar && (
          <button
            type="button"
            className={`star-b${starred ? " on" : ""}`}
            {...tipProps(t(starred ? "configs.unfavorite" : "configs.favorite"), { words: "name" })}
            onClick={() => onStar(!starred)}
          >
            <Glyph name={starred ? "starFill" : "star"} />
          </button>
        )}
        {tab !== "backup" && !gone && (
          <button type="button" className="icon-b" {...tipProps(t("configs.onWebsite"), { words: "name" })} onClick={onWebsite}>
            <Glyph name="external" />
          </button>
        )}
        {!gone && (
          <button type="button" className={`b mini p${installing === item.id ? " off" : ""}`} onClick={onInstall}>
            {installing === item.id ? <Glyph name="refresh" className="spin" /> : t(tab === "backup" ? "configs.restore" : "configs.install")}
          </button>
        )}
      </span>
    </div>
  );
}
