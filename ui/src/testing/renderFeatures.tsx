import { render } from "@testing-library/react";
import { createService } from "../service/service";
import { createShellWindow } from "../service/shellWindow";
import type { BootSnapshot } from "../service/types";
import { AppProvider, FeaturePage, FeatureSheet, Slot, useApp } from "../state/provider";
import type { Feature, SlotName } from "../state/slice";
import { recordingBridge, type RecordingBridge } from "./recordingBridge";
import { sampleBoot } from "./samples";

/** Every page, piece and sheet the given features bring, the scrim that closes a sheet, and the toasts. */
function FeatureParts({ slots }: { slots: readonly SlotName[] }) {
  const { closeSheet, toasts, layout } = useApp();
  return (
    <>
      {layout.pages.map((page) => (
        <FeaturePage key={page} page={page} />
      ))}
      {slots.map((slot) => (
        <Slot key={slot} name={slot} />
      ))}
      <div id="scrim" className="scrim" onClick={closeSheet} />
      {layout.sheets.map((sheet) => (
        <FeatureSheet key={sheet} sheet={sheet} />
      ))}
      <div className="toasts">
        {toasts.map((toast) => (
          <div key={toast.id} className={`toast ${toast.kind}`}>
            {toast.text}
          </div>
        ))}
      </div>
    </>
  );
}

/**
 * Renders only the given features on the page's state, over a recording bridge, without motion;
 * a feature's tests see it as the page would show it, without the features it does not need.
 */
export function renderFeatures(features: readonly Feature[], options: { bridge?: RecordingBridge; boot?: BootSnapshot } = {}) {
  const bridge = options.bridge ?? recordingBridge();
  const result = render(
    <AppProvider
      features={features}
      assets={{ photo: new Image(), defaultSkin: "skin.png", defaultHead: "head.png" }}
      service={createService(bridge, { language: () => "en_us" })}
      shell={createShellWindow(bridge)}
      boot={options.boot ?? sampleBoot()}
      motion={false}
      still
    >
      <FeatureParts slots={[...new Set(features.flatMap((feature) => Object.keys(feature.slots ?? {}) as SlotName[]))]} />
    </AppProvider>,
  );
  return { bridge, ...result };
}
