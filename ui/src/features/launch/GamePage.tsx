import { useEffect, useState } from "react";
import { Slot, useApp } from "../../state/provider";
import { useStore } from "../../state/store";
import { NumberField } from "../../widgets/controls/NumberField";
import { Slider } from "../../widgets/controls/Slider";
import { SwitchRow } from "../../widgets/controls/Switch";
import { Block } from "../../widgets/decor/Rim";
import { DecodeText } from "../../widgets/effects/DecodeText";
import { Odometer } from "../../widgets/effects/Odometer";
import { View } from "../../widgets/view/View";
import { MEMORY_GB, clampMemory, recommendedMemory } from "./logic";
import { useLaunch } from "./slice";
import "./game.css";

const GIB = 1024 ** 3;
const TICKS = Array.from({ length: MEMORY_GB.max - MEMORY_GB.min + 1 }, (_, i) => MEMORY_GB.min + i);

/** A text setting taken when the field is left or Enter is pressed, and only when it changed. */
function TextSetting(props: { id: string; value: string; maxLength: number; placeholder: string; label: string; onCommit(value: string): void }) {
  const [text, setText] = useState(props.value);
  useEffect(() => setText(props.value), [props.value]);
  const commit = () => {
    if (text !== props.value) props.onCommit(text);
  };
  return (
    <input
      id={props.id}
      className="field"
      type="text"
      spellCheck={false}
      maxLength={props.maxLength}
      placeholder={props.placeholder}
      aria-label={props.label}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === "Enter") commit();
      }}
    />
  );
}

/** The game settings: the game window, memory, maintenance, the game folder, Java options and a reset. */
export function GamePage() {
  const app = useApp();
  const { t, config, patchConfig } = app;
  const launch = useLaunch();
  const { machine } = useStore(launch.session.state);
  const [channelBusy, setChannelBusy] = useState(false);
  const memory = clampMemory(config.memoryGb);
  const recommended = recommendedMemory(machine);

  const setChannel = async (beta: boolean) => {
    setChannelBusy(true);
    try {
      await launch.setGameChannel(beta ? "beta" : "stable");
    } catch (error) {
      app.showError(error);
    } finally {
      setChannelBusy(false);
    }
  };

  return (
    <View name="game">
      <h1 className="title st">
        <DecodeText text={t("game.title")} />
      </h1>

      <h2 className="sec st">{t("game.window")}</h2>
      <Block id="gameWindow">
        <div className="row">
          <div className="row-text">
            <strong>{t("game.windowTitle")}</strong>
          </div>
          <input
            id="gameWindowTitle"
            className="field"
            type="text"
            maxLength={64}
            placeholder={t("game.windowTitleHint")}
            aria-label={t("game.windowTitle")}
            value={config.gameWindowTitle}
            onChange={(event) => patchConfig({ gameWindowTitle: event.target.value.slice(0, 64) })}
          />
        </div>
        <div className="row">
          <div className="row-text">
            <strong>{t("game.windowSize")}</strong>
          </div>
          <div className="size-fields">
            <NumberField value={config.windowWidth} label={t("game.width")} onCommit={(value) => launch.setWindowSize("width", value)} />
            <span aria-hidden="true">×</span>
            <NumberField value={config.windowHeight} label={t("game.height")} onCommit={(value) => launch.setWindowSize("height", value)} />
            {config.windowWidth !== 0 && (
              <button id="sizeDefault" type="button" className="b" onClick={() => patchConfig({ windowWidth: 0, windowHeight: 0 })}>
                {t("game.sizeDefault")}
              </button>
            )}
          </div>
        </div>
        <SwitchRow title={t("game.fullscreen")} on={config.fullscreen} onChange={(fullscreen) => patchConfig({ fullscreen })} />
      </Block>

      <h2 className="sec st">{t("game.memorySection")}</h2>
      <Block id="gameMemory">
        <div className="row">
          <div className="row-text">
            <strong>{t("game.memory")}</strong>
            {machine !== null && (
              <span id="memoryHint" className="hint">
                {machine.totalMemory !== null && machine.totalMemory > 0
                  ? t("game.memoryMachine", Math.round(machine.totalMemory / GIB), recommended)
                  : t("game.memoryRecommended", recommended)}
              </span>
            )}
          </div>
          {machine !== null && memory !== recommended && (
            <button id="memoryUse" type="button" className="b" onClick={() => launch.setMemory(recommended)}>
              {t("game.memoryUse")}
            </button>
          )}
          <span id="memoryValue" className="value">
            <Odometer text={`${memory} GB`} />
          </span>
        </div>
        <div className="row slider-row">
          <Slider id="memorySlider" label={t("game.memory")} {...MEMORY_GB} step={1} value={memory} onChange={launch.setMemory} />
          <div className="ticks" aria-hidden="true">
            {TICKS.map((gb) => (
              <span key={gb} className={machine !== null && gb === recommended ? "tick rec" : "tick"}>
                {gb}
              </span>
            ))}
          </div>
        </div>
      </Block>

      <h2 className="sec st">{t("game.maintenance")}</h2>
      <Block id="gameChannel">
        <SwitchRow
          title={t("game.betaChannel")}
          on={config.gameChannel === "beta"}
          disabled={channelBusy}
          onChange={(beta) => void setChannel(beta)}
        />
      </Block>
      <Slot name="game.repair" />

      <Slot name="game.directory" />

      <h2 className="sec st">{t("game.advanced")}</h2>
      <Block id="gameAdvanced">
        <div className="row jvm-row">
          <TextSetting
            id="jvmArgs"
            value={config.jvmArgs}
            maxLength={512}
            placeholder={t("game.jvmHint")}
            label={t("game.jvmHint")}
            onCommit={(jvmArgs) => patchConfig({ jvmArgs })}
          />
          <span className="hint">{t("game.jvmNote")}</span>
        </div>
        <SwitchRow title={t("game.gcTitle")} hint={t("game.gcHint")} on={config.tunedGc} onChange={(tunedGc) => patchConfig({ tunedGc })} />
      </Block>

      <div className="reset-row st">
        <button id="resetSettings" type="button" className="b glass" onClick={() => void launch.resetSettings()}>
          {t("game.resetSettings")}
        </button>
      </div>
    </View>
  );
}
