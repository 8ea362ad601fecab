import { flushSync } from "react-dom";
import { changeTintWith } from "../../themes/pixelSwap";
import { currentTheme, themeIndex, type ThemeName } from "../../themes/themes";
import { readStorage, writeStorage } from "../../state/storage";
import { defineSlice } from "../../state/slice";
import { watchFrameRate } from "../../widgets/motion/watchFrameRate";

export const LOW_SPEC_SUGGESTED = "zorv.lowSpecSuggested";

export interface SettingsSeams {
  /** The slow-drawing watch; tests give their own. */
  watchFrames?: typeof watchFrameRate;
}

/** The appearance and language settings: the theme change and the low-spec suggestion. */
export function makeSettingsSlice(seams: SettingsSeams = {}) {
  return defineSlice({
    key: "settings",
    create(host) {
      const { motion, switches } = host;
      const changeTint = (name: ThemeName, x: number | null, y: number | null) =>
        changeTintWith(name, x, y, {
          motion,
          // The new theme must be in place in the very frame the pixels cover the page.
          apply: () => flushSync(() => host.patchConfig({ themeId: themeIndex(name) })),
        });
      return {
        api: {
          changeTint,
          tint: (): ThemeName => currentTheme(host.get().config.themeId, switches.tint),
        },
        mount() {
          if (host.still || readStorage(host.storage, LOW_SPEC_SUGGESTED) === "1") return;
          return (seams.watchFrames ?? watchFrameRate)((fps) => {
            if (host.get().config.lowSpec) return;
            writeStorage(host.storage, LOW_SPEC_SUGGESTED, "1");
            host.toast(host.t("lowspec.suggest", fps));
          }, host.scope);
        },
      };
    },
  });
}

export const settingsSlice = makeSettingsSlice();
