import { useApp } from "../../state/provider";
import { TypeTag } from "../../widgets/decor/Decor";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { View } from "../../widgets/view/View";
import { useChangelog } from "./slice";
import "./news.css";
import { isolate } from "../../texts/bidi";

/** The launcher's recent changes, newest first as the feed gives them. */
export function ChangelogPage() {
  const { t } = useApp();
  const { changelog, reloadChangelog } = useChangelog();
  // A reply that is not a list reads as an empty changelog rather than breaking the page.
  const entries = changelog.status === "ready" && Array.isArray(changelog.entries) ? changelog.entries : [];
  return (
    <View name="changelog">
      <h1 className="title st">
        <DecodeText text={t("changelog.title")} />
      </h1>
      {changelog.status === "ready" && entries.length > 0 && (
        <p id="changelogCount" className="changelog-count on-photo st">
          {t("changelog.count", entries.length)}
        </p>
      )}
      <section id="changelogList" className="block glass st">
        {changelog.status === "loading" && <div className="row muted">{t("changelog.loading")}</div>}
        {changelog.status === "failed" && (
          <button id="changelogRetry" type="button" className="row" onClick={() => void reloadChangelog()}>
            <span className="row-text">{t("error.changelog.failed")}</span>
            <span className="end">{t("changelog.retry")}</span>
          </button>
        )}
        {changelog.status === "ready" && entries.length === 0 && <div className="row muted">{t("changelog.empty")}</div>}
        {entries.map((entry, index) => (
          <div key={index} className="row change">
            <TypeTag type={entry.type} t={t} />
            <span className="row-text">{isolate(entry.text)}</span>
          </div>
        ))}
        <Spot />
        <Rim />
      </section>
    </View>
  );
}
