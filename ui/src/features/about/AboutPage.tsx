import { versionLabel } from "../../state/nav";
import { Slot, useApp } from "../../state/provider";
import { PICTURES } from "../../widgets/assets/assets";
import { Tile } from "../../widgets/decor/Decor";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Glyph } from "../../widgets/glyph/Glyph";
import { View } from "../../widgets/view/View";
import { CREDIT_ROWS, platformName } from "./logic";
import "./about.css";

/** Which launcher this is, its update channel, and where it comes from. */
export function AboutPage() {
  const app = useApp();
  const { t, showError } = app;
  const open = (url: string) => app.openUrl(url);

  return (
    <View name="about">
      <h1 className="title st">
        <DecodeText text={t("about.title")} />
      </h1>

      <section className="block glass about-hero st">
        <span className="about-mark">
          <img src={PICTURES.logoMark} alt="" draggable={false} />
        </span>
        <div className="about-name">
          <h2>Zorv Launcher</h2>
          <p>
            <span className="about-version">v{versionLabel(app.version, app.launcherBuildChannel)}</span>
            <span className="hint">{t("about.subtitle", platformName(app.platform))}</span>
          </p>
        </div>
        <Rim />
      </section>

      <Slot name="about.channel" />

      <h2 className="sec st">{t("about.credits")}</h2>
      <section className="block glass st">
        {CREDIT_ROWS.map((row) => (
          <button key={row.id} id={row.id} type="button" className="row tall tile-row" onClick={() => void open(row.url)}>
            <Tile glyph={row.glyph} background={row.tile} />
            <span className="row-text">
              <strong>{t(row.title)}</strong>
              <span className="hint">{row.hint === null ? row.url : t(row.hint)}</span>
            </span>
            {row.aside !== null && <span className="value">{"key" in row.aside ? t(row.aside.key) : row.aside.text}</span>}
            <Glyph name="external" className="about-out" />
          </button>
        ))}
        <Spot />
        <Rim />
      </section>
    </View>
  );
}
