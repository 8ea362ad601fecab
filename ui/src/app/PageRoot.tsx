import type { Service } from "../service/service";
import type { ShellWindowControls } from "../service/shellWindow";
import type { BootSnapshot, LanguageCode } from "../service/types";
import { AppProvider } from "../state/app";
import type { PreviewStart } from "../state/controller";
import { ExtrasProvider } from "../state/extras";
import { SkinsProvider } from "../state/skins";
import type { Assets } from "../widgets/assets/assets";
import { ChevronSymbol } from "../widgets/decor/Decor";
import { ClickSpark } from "../widgets/view/ClickSpark";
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
}

/** The whole page: the central state around the shared drawing definitions, the layout and the click sparks. */
export function PageRoot({ boot, ...options }: PageRootProps) {
  return (
    <AppProvider boot={boot} {...options}>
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
      <ExtrasProvider session={boot.session}>
        <SkinsProvider>
          <Layout />
        </SkinsProvider>
      </ExtrasProvider>
      <ClickSpark />
    </AppProvider>
  );
}
