import type { Service } from "../service/service";
import type { ShellWindowControls } from "../service/shellWindow";
import type { BootSnapshot, LanguageCode } from "../service/types";
import { AppProvider } from "../state/provider";
import type { Feature, PreviewStart } from "../state/slice";
import type { Assets } from "../widgets/assets/assets";
import { ChevronSymbol } from "../widgets/decor/Decor";
import { TipLayer } from "../widgets/tip/Tip";
import { ClickSpark } from "../widgets/view/ClickSpark";
import { FEATURES } from "./features";
import { Layout } from "./Layout";
import "./frame.css";

export interface PageRootProps {
  assets: Assets;
  service: Service;
  shell: ShellWindowControls;
  boot: BootSnapshot;
  motion: boolean;
  still: boolean;
  languageChanged?(code: LanguageCode): void;
  started?: Promise<void>;
  /** The preview switches outside the launcher. */
  preview?: PreviewStart;
  /** The page's features; every feature unless a test gives its own. */
  features?: readonly Feature[];
}

/** The whole page: the central state around the shared drawing definitions, the layout, the click sparks and the tips. */
export function PageRoot({ boot, features = FEATURES, ...options }: PageRootProps) {
  return (
    <AppProvider boot={boot} features={features} {...options}>
      <svg className="defs" aria-hidden="true" width="0" height="0">
        <defs>
          <g id="lenses" />
          <ChevronSymbol />
          <filter id="fx-goo">
            <feGaussianBlur in="SourceGraphic" stdDeviation="5" result="blur" />
            <feColorMatrix in="blur" values="1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 20 -8" />
          </filter>
        </defs>
      </svg>
      <Layout />
      <ClickSpark />
      <TipLayer />
    </AppProvider>
  );
}
