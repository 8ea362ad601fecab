import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { findShellBridge, type ShellBridge } from "../service/bridge";
import { createService } from "../service/service";
import { effectiveLanguage, languageTag } from "../texts/languages";
import { applyAppearance } from "../themes/themes";
import { applyMotion, detectMotion, isStill } from "../widgets/motion/motion";
import { BootFailure } from "./BootFailure";
import { BootView } from "./BootView";
import { NeedsLauncher } from "./NeedsLauncher";

/**
 * Boots the page: inside the shell it asks the back end for its snapshot, renders it synchronously
 * and then shows the hidden window, so the first paint already holds the page.
 */
export async function startPage(container: HTMLElement, scope: Window): Promise<void> {
  const root = createRoot(container);
  applyMotion(scope.document.documentElement, { still: isStill(scope.location.search), motion: detectMotion(scope) });
  const bridge = findShellBridge(scope);
  if (bridge === null) {
    // Outside the shell only the page preview runs (a test and design aid); it calls no command.
    const preview = new URLSearchParams(scope.location.search).get("preview");
    if (preview === "look" || preview === "lang") {
      const { renderPreview } = await import("./preview");
      await renderPreview(root, preview, scope);
      return;
    }
    flushSync(() => root.render(<NeedsLauncher />));
    return;
  }
  await renderBoot(root, bridge, scope.document.documentElement);
  // The back end shows the window after 5 s anyway; a refused show changes nothing for the page.
  bridge.window.show().catch(() => {});
}

async function renderBoot(root: Root, bridge: ShellBridge, documentElement: HTMLElement): Promise<void> {
  let language = effectiveLanguage("");
  const service = createService(bridge, { language: () => language });
  let content: ReactNode;
  try {
    const snapshot = await service.boot();
    language = effectiveLanguage(snapshot.config.language);
    documentElement.lang = languageTag(language);
    applyAppearance(documentElement, snapshot.config);
    content = <BootView snapshot={snapshot} />;
  } catch (failure) {
    // An empty frameless window could be neither seen nor closed: say what failed instead.
    content = (
      <BootFailure
        failure={failure}
        onRetry={() => void renderBoot(root, bridge, documentElement)}
        onClose={() => void bridge.window.close().catch(() => {})}
      />
    );
  }
  flushSync(() => root.render(content));
}
