// The page preview: shows one page component outside the shell, for looking at it in a browser and
// for the browser tests' screenshots. It is reached only without the shell's bridge, calls no
// command, and keeps its settings in memory.
//
//   /?preview=look&tint=sakura&lang=ja_jp&still
//
// preview: "look" or "lang"; tint: a theme name; lang: a language code; still: motion off.
import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { Root } from "react-dom/client";
import { LangPage } from "../features/settings/LangPage";
import { LookPage } from "../features/settings/LookPage";
import type { Config, LanguageCode } from "../service/types";
import { changeTintWith } from "../themes/pixelSwap";
import { THEMES, applyAppearance, currentTheme, themeIndex, type ThemeName } from "../themes/themes";
import { LANGUAGES, languageTag } from "../texts/languages";
import { makeTranslator } from "../texts/translate";
import { loadAssets } from "../widgets/assets/assets";
import { ChevronSymbol } from "../widgets/decor/Decor";
import { framePacer } from "../widgets/motion/framePacer";
import { MotionContext, detectMotion } from "../widgets/motion/motion";
import { ClickSpark } from "../widgets/view/ClickSpark";

export const PREVIEW_PAGES = ["look", "lang"] as const;
type PreviewPage = (typeof PREVIEW_PAGES)[number];

export function previewPage(search: string): PreviewPage | null {
  const page = new URLSearchParams(search).get("preview");
  return (PREVIEW_PAGES as readonly string[]).includes(page ?? "") ? (page as PreviewPage) : null;
}

type PreviewConfig = Pick<Config, "themeId" | "glassStrength" | "lowSpec" | "capeAccent" | "sceneDaylight" | "siteScene">;

function Preview(props: { page: PreviewPage; motion: boolean; language: LanguageCode; config: PreviewConfig }) {
  const [config, setConfig] = useState(props.config);
  const [language, setLanguage] = useState(props.language);
  const tint = currentTheme(config.themeId);
  const t = makeTranslator(language);
  const root = document.documentElement;

  useEffect(() => {
    applyAppearance(root, config);
    framePacer.setLowSpec(config.lowSpec);
  }, [root, config]);
  useEffect(() => {
    root.lang = languageTag(language);
  }, [root, language]);

  const patchConfig = (changes: Partial<Config>) => setConfig((current) => ({ ...current, ...changes }));
  const changeTint = (name: ThemeName, x: number | null, y: number | null) =>
    changeTintWith(name, x, y, {
      motion: props.motion,
      apply: () => flushSync(() => patchConfig({ themeId: themeIndex(name) })),
    });

  return (
    <MotionContext value={props.motion}>
      <svg className="defs" aria-hidden="true" width="0" height="0">
        <defs>
          <ChevronSymbol />
        </defs>
      </svg>
      <main className="preview">
        {props.page === "look" ? (
          <LookPage
            t={t}
            config={config}
            tint={tint}
            patchConfig={patchConfig}
            changeTint={changeTint}
            ownPhoto={null}
            sceneCaption={null}
            setBackdrop={async () => false}
            clearBackdrop={async () => null}
            openSheet={() => {}}
          />
        ) : (
          <LangPage t={t} language={language} setLanguage={setLanguage} />
        )}
      </main>
      <ClickSpark />
    </MotionContext>
  );
}

export async function renderPreview(root: Root, page: PreviewPage, scope: Window): Promise<void> {
  const query = new URLSearchParams(scope.location.search);
  // The start-up has already written the motion switches onto the document.
  const motion = detectMotion(scope);
  const documentElement = scope.document.documentElement;
  const assets = await loadAssets();
  documentElement.style.setProperty("--photo", `url("${assets.photo.src}")`);
  scope.document.body.classList.add("previewing");

  const tint = query.get("tint") ?? "dark";
  const themeId = Math.max(0, (THEMES as readonly string[]).indexOf(tint));
  const code = query.get("lang");
  const language = LANGUAGES.find((entry) => entry.code === code)?.code ?? "en_us";
  const config = { themeId, glassStrength: 70, lowSpec: false, capeAccent: false, sceneDaylight: true, siteScene: true };
  flushSync(() => root.render(<Preview page={page} motion={motion} language={language} config={config} />));
}
