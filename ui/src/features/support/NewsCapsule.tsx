import { useApp } from "../../state/provider";
import { TypeTag } from "../../widgets/decor/Decor";
import { tipProps } from "../../widgets/tip/logic";
import { useChangelog } from "./slice";
import "./news.css";
import { isolate } from "../../texts/bidi";

/** The newest changelog entry on the home page; a click opens the changelog. */
export function NewsCapsule() {
  const app = useApp();
  const { changelog } = useChangelog();
  // A reply that is not a list shows nothing rather than breaking the home page.
  const newest = changelog.status === "ready" && Array.isArray(changelog.entries) ? changelog.entries[0] : undefined;
  if (newest === undefined) return null;
  return (
    <button id="newsCapsule" type="button" className="news-capsule glass st" {...tipProps(newest.text, { words: "repeat" })} onClick={() => app.go("changelog")}>
      <TypeTag type={newest.type} t={app.t} />
      <span className="news-text">{isolate(newest.text)}</span>
    </button>
  );
}
