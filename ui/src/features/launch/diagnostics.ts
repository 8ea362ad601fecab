// The diagnostics export that the logs page and the crash sheet offer: the page's own facts go
// with it, a saved archive is announced and shown in the file manager.
import type { Service } from "../../service/service";
import type { PageInfo } from "../../service/types";
import { createStore, type Store } from "../../state/store";

/** What the page knows of the screen, the window and the graphics that the back end cannot see. */
export function diagnosticsPage(scope: Window): PageInfo {
  const facts: PageInfo = {
    screen: `${scope.screen.width}x${scope.screen.height}`,
    scale: Math.round(scope.devicePixelRatio * 100) / 100,
    window: `${scope.innerWidth}x${scope.innerHeight}`,
    cores: scope.navigator.hardwareConcurrency || 0,
    language: scope.navigator.language,
    reducedMotion: scope.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false,
  };
  try {
    const canvas = scope.document.createElement("canvas");
    const gl = canvas.getContext("webgl2");
    const info = gl?.getExtension("WEBGL_debug_renderer_info");
    if (gl && info) {
      const renderer: unknown = gl.getParameter(info.UNMASKED_RENDERER_WEBGL);
      const vendor: unknown = gl.getParameter(info.UNMASKED_VENDOR_WEBGL);
      if (typeof renderer === "string" && typeof vendor === "string") {
        facts.gpu = renderer;
        facts.gpuVendor = vendor;
      }
    }
    gl?.getExtension("WEBGL_lose_context")?.loseContext();
  } catch {
    facts.gpu = "unavailable";
  }
  return facts;
}

export interface DiagnosticsExport {
  busy: Store<boolean>;
  /** Saves an archive; a second press while one is being saved does nothing. */
  run(): Promise<void>;
}

export interface DiagnosticsHost {
  service: Pick<Service, "exportDiagnostics" | "revealDiagnostics">;
  scope: Window;
  /** The save dialog's window title, in the page's language. */
  dialogTitle(): string;
  saved(): void;
  showError(error: unknown): void;
}

export function createDiagnosticsExport(host: DiagnosticsHost): DiagnosticsExport {
  const busy = createStore(false);
  return {
    busy,
    async run() {
      if (busy.get()) return;
      busy.set(true);
      try {
        const path = await host.service.exportDiagnostics(diagnosticsPage(host.scope), host.dialogTitle());
        if (path !== null) {
          host.saved();
          host.service.revealDiagnostics().catch(() => {});
        }
      } catch (error) {
        host.showError(error);
      } finally {
        busy.set(false);
      }
    },
  };
}
