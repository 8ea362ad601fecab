// What the page asks for before its main code has even loaded: the back end's snapshot and the
// built-in pictures. This module and what it imports form the small first script; the rest of the
// page loads beside these requests instead of before them.
import { findShellBridge, type ShellBridge } from "../service/bridge";
import { createService, type Service } from "../service/service";
import type { BootSnapshot, LanguageCode } from "../service/types";
import { effectiveLanguage } from "../texts/languages";
import { loadAssets, type Assets } from "../widgets/assets/assets";
import { DEFAULT_SKIN } from "../widgets/assets/defaultSkin";

export type BootResult = { ok: true; snapshot: BootSnapshot } | { ok: false; failure: unknown };

/** Inside the shell: the service, the language its calls carry, and the "boot" reply on its way. */
export interface EarlyShell {
  bridge: ShellBridge;
  service: Service;
  language: { current: LanguageCode };
  boot: Promise<BootResult>;
}

export interface EarlyStart {
  assets: Promise<Assets>;
  /** Null in a plain browser. */
  shell: EarlyShell | null;
}

/** A picture that fails to load must not keep the page from starting. */
function loadAssetsSafely(): Promise<Assets> {
  return loadAssets().catch(() => ({ photo: new Image(), defaultSkin: DEFAULT_SKIN, defaultHead: DEFAULT_SKIN }));
}

/** Asks "boot" again, as the first one did: the failure is kept, never thrown. */
export function askBoot(service: Service): Promise<BootResult> {
  return service.boot().then(
    (snapshot): BootResult => ({ ok: true, snapshot }),
    (failure: unknown): BootResult => ({ ok: false, failure }),
  );
}

/** Starts loading the pictures and, inside the shell, asks "boot"; both run while the page loads. */
export function startEarly(scope: Window): EarlyStart {
  const assets = loadAssetsSafely();
  const bridge = findShellBridge(scope);
  if (bridge === null) return { assets, shell: null };
  const language = { current: effectiveLanguage("") };
  const service = createService(bridge, { language: () => language.current });
  return { assets, shell: { bridge, service, language, boot: askBoot(service) } };
}
