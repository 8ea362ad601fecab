import type { Config } from "../../service/types";
import { THEMES, type ThemeName } from "../../themes/themes";
import type { Translate } from "../../texts/translate";
import { Slider } from "../../widgets/controls/Slider";
import { Switch, SwitchRow } from "../../widgets/controls/Switch";
import { Block } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Odometer } from "../../widgets/effects/Odometer";
import { View } from "../../widgets/view/View";
import { ThemeTile } from "./ThemeTile";
import "./look.css";
import { GLASS_RANGE, siteSceneHint } from "./logic";

export type LookConfig = Pick<Config, "glassStrength" | "capeAccent" | "sceneDaylight" | "siteScene" | "lowSpec">;

export interface LookPageProps {
  t: Translate;
  config: LookConfig;
  tint: ThemeName;
  patchConfig(changes: Partial<Config>): void;
  changeTint(name: ThemeName, x: number | null, y: number | null): void;
  /** The own home picture, as an address, or null for the default one. */
  ownPhoto: string | null;
  /** The caption of the website scene showing now, or null. */
  sceneCaption: string | null;
  /** Asks for a picture; resolves to whether one was set. */
  setBackdrop(): Promise<boolean>;
  clearBackdrop(): Promise<unknown>;
  openSheet(id: string): void;
}

/** The appearance page: theme, cape accent, glass strength and the home page scene. */
export function LookPage(props: LookPageProps) {
  const { t, config, tint, patchConfig, ownPhoto } = props;
  const pickPhoto = async () => {
    if (await props.setBackdrop()) props.openSheet("backdrop");
  };

  return (
    <View name="look">
      <h1 className="title st">
        <DecodeText text={t("look.title")} />
      </h1>

      <h2 className="sec st">{t("look.theme")}</h2>
      <div className="themes st">
        {THEMES.map((name) => (
          <ThemeTile key={name} name={name} label={t(`theme.${name}`)} current={name === tint} onPick={props.changeTint} />
        ))}
      </div>

      <Block>
        <div className="row">
          <span className="accent-swatch" aria-hidden="true" />
          <div className="row-text">
            <strong>{t("accent.title")}</strong>
            <span className="hint">{t("accent.hint")}</span>
          </div>
          <Switch on={config.capeAccent} label={t("accent.title")} onChange={(on) => patchConfig({ capeAccent: on })} />
        </div>
      </Block>

      <h2 className="sec st">{t("look.glass")}</h2>
      <Block>
        <div className="row">
          <div className="row-text">
            <strong>{t("look.glassValue")}</strong>
          </div>
          <span className="value">
            <Odometer text={`${config.glassStrength}%`} />
          </span>
        </div>
        <div className="row slider-row">
          <Slider
            id="glassSlider"
            label={t("look.glassValue")}
            {...GLASS_RANGE}
            value={config.glassStrength}
            onChange={(glassStrength) => patchConfig({ glassStrength })}
          />
          <div className="slider-ends" aria-hidden="true">
            <span>0%</span>
            <span>200%</span>
          </div>
        </div>
      </Block>

      <h2 className="sec st">{t("look.scene")}</h2>
      <Block>
        <SwitchRow
          title={t("look.daylight")}
          hint={t("look.daylightHint")}
          on={config.sceneDaylight}
          onChange={(on) => patchConfig({ sceneDaylight: on })}
        />
        <SwitchRow
          title={t("scene.site")}
          hint={siteSceneHint(t, props.sceneCaption, ownPhoto !== null)}
          on={config.siteScene}
          onChange={(on) => patchConfig({ siteScene: on })}
        />
        <SwitchRow
          title={t("lowspec.title")}
          hint={t("lowspec.hint")}
          on={config.lowSpec}
          onChange={(on) => patchConfig({ lowSpec: on })}
        />
        <div className="row">
          <div className="row-text">
            <strong>{t("look.photo")}</strong>
            <span className="hint">{ownPhoto !== null ? t("look.photoOwn") : t("look.photoDefault")}</span>
          </div>
          {ownPhoto !== null && <img className="photo-swatch" src={ownPhoto} alt="" draggable={false} />}
          <button type="button" className="b" onClick={() => void pickPhoto()}>
            {t("look.photoPick")}
          </button>
        </div>
        {ownPhoto !== null && (
          <>
            <button type="button" className="row link-row" onClick={() => void props.clearBackdrop()}>
              {t("look.photoReset")}
            </button>
            <button type="button" className="row link-row" onClick={() => props.openSheet("backdrop")}>
              {t("look.photoPlace")}
            </button>
          </>
        )}
      </Block>
    </View>
  );
}
