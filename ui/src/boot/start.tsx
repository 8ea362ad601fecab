import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { PageRoot } from "../app/PageRoot";
import type { Service } from "../service/service";
import { createShellWindow, type ShellWindowControls } from "../service/shellWindow";
import type { BootSnapshot, LanguageCode } from "../service/types";
import type { PreviewStart } from "../state/slice";
import { readSwitches } from "../state/switches";
import { effectiveLanguage } from "../texts/languages";
import type { Assets } from "../widgets/assets/assets";
import { applyMotion, detectMotion, isStill } from "../widgets/motion/motion";
import { BootFailure } from "./BootFailure";
import { askBoot, type BootResult, type EarlyShell, type EarlyStart } from "./early";
import { NeedsLauncher } from "./NeedsLauncher";
// After the components' own style sheets, as the cascade expects.
import "../themes/fonts.css";
import "../themes/themes.css";
import "../widgets/glyph/glyph.css";
import "../widgets/widgets.css";
import "./boot.css";

interface Flags {
  still: boolean;
  motion: boolean;
}

/**
 * Boots the page: the built-in pictures and the back end's snapshot, asked for by the first script
 * (`early`), are awaited together, the whole interface renders synchronously, and only then is the
 * hidden window shown, so its first paint already holds the page.
 */
export async function startPage(container: HTMLElement, scope: Window, early: EarlyStart): Promise<void> {
  const root = createRoot(container);
  const documentElement = scope.document.documentElement;
  const flags = { still: isStill(scope.location.search), motion: detectMotion(scope) };
  applyMotion(documentElement, flags);
  documentElement.toggleAttribute("data-vt", flags.motion && typeof scope.document.startViewTransition === "function");

  if (early.shell !== null) {
    await bootInShell(root, early.shell, early.assets, early.shell.boot, scope, flags);
    return;
  }
  // Outside the shell: the single-page preview, or the demo in a plain browser.
  const preview = new URLSearchParams(scope.location.search).get("preview");
  if (preview === "look" || preview === "lang") {
    const { renderPreview } = await import("./preview");
    await renderPreview(root, preview, scope);
    return;
  }
  if (!isServedOverHttp(scope.location)) {
    // The launcher's own page without its bridge: showing made-up accounts and launches there
    // would pass for the real thing.
    flushSync(() => root.render(<NeedsLauncher />));
    return;
  }
  await bootDemo(root, early.assets, scope, flags);
}

/** A plain browser, the development server or a test server; the launcher serves its own scheme. */
export function isServedOverHttp(location: Pick<Location, "protocol">): boolean {
  return location.protocol === "http:" || location.protocol === "https:";
}

function setPhoto(scope: Window, assets: Assets): void {
  scope.document.documentElement.style.setProperty("--photo", `url("${assets.photo.src}")`);
}

async function bootInShell(
  root: Root,
  early: EarlyShell,
  pictures: Promise<Assets>,
  boot: Promise<BootResult>,
  scope: Window,
  flags: Flags,
): Promise<void> {
  const { bridge, service, language } = early;
  const shell = createShellWindow(bridge);
  const [assets, result] = await Promise.all([pictures, boot]);
  setPhoto(scope, assets);
  if (!result.ok) {
    // The window is frameless and transparent: with nothing rendered it could be neither seen nor
    // closed, so say what failed and offer a retry and a way out.
    flushSync(() =>
      root.render(
        <BootFailure
          failure={result.failure}
          onRetry={() => void bootInShell(root, early, pictures, askBoot(service), scope, flags)}
          onClose={() => void shell.close().catch(() => {})}
        />,
      ),
    );
    await showWindow(shell);
    return;
  }
  language.current = effectiveLanguage(result.snapshot.config.language);
  let shown = () => {};
  const started = new Promise<void>((resolve) => (shown = resolve));
  render(root, { assets, service, shell, boot: result.snapshot, flags, started, languageChanged: (code) => (language.current = code) });
  const showing = showWindow(shell);
  // Listening and "page_ready" come after the window was asked to show its first paint.
  shown();
  await showing;
}

async function bootDemo(root: Root, pictures: Promise<Assets>, scope: Window, flags: Flags): Promise<void> {
  const assets = await pictures;
  setPhoto(scope, assets);
  const { createDemo } = await import("../demo/demoService");
  const { service, preview } = createDemo(assets, readSwitches(scope.location.search));
  const boot = await service.boot();
  render(root, { assets, service, shell: createShellWindow(null), boot, flags, preview });
}

interface RenderOptions {
  assets: Assets;
  service: Service;
  shell: ShellWindowControls;
  boot: BootSnapshot;
  flags: Flags;
  started?: Promise<void>;
  languageChanged?(code: LanguageCode): void;
  preview?: PreviewStart;
}

function render(root: Root, { flags, ...options }: RenderOptions): void {
  flushSync(() => root.render(<PageRoot {...options} motion={flags.motion} still={flags.still} />));
}

function showWindow(shell: ShellWindowControls): Promise<void> {
  // The back end shows the window after 5 s anyway; a refused show changes nothing for the page.
  return shell.show().catch(() => {});
}
