import { useState } from "react";
import { useApp } from "../../state/provider";
import { Switch } from "../../widgets/controls/Switch";
import { Chevron } from "../../widgets/decor/Decor";
import { Rim, Spot } from "../../widgets/decor/Rim";
import { channelControlsDisabled } from "./logic";
import { useUpdate } from "./slice";

/** The about page's block of the launcher's update channel: the beta switch and a check now. */
export function ChannelSection() {
  const { t, config, showError } = useApp();
  const { update, setLauncherChannel, checkLauncherUpdate } = useUpdate();
  const [busy, setBusy] = useState(false);
  const disabled = channelControlsDisabled(busy, update.run);

  const run = async (request: () => Promise<void>) => {
    setBusy(true);
    try {
      await request();
    } catch (error) {
      showError(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <h2 className="sec st">{t("update.channelSection")}</h2>
      <section className="block glass st">
        <div className="row">
          <div className="row-text">
            <strong>{t("update.betaChannel")}</strong>
          </div>
          <Switch
            on={config.launcherChannel === "beta"}
            label={t("update.betaChannel")}
            disabled={disabled}
            onChange={(on) => void run(() => setLauncherChannel(on ? "beta" : "stable"))}
          />
        </div>
        <button type="button" className="row" disabled={disabled} onClick={() => void run(checkLauncherUpdate)}>
          <span className="row-text">
            <strong>{t("update.checkChannel")}</strong>
          </span>
          <Chevron />
        </button>
        <Spot />
        <Rim />
      </section>
    </>
  );
}
