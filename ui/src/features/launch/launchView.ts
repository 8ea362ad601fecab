import type { LaunchEvent } from "../../service/records/launch";
import { errorText } from "../../texts/errors";
import type { Translate } from "../../texts/translate";
import type { GlyphName } from "../../widgets/glyph/Glyph";

export type DockState = "idle" | "check" | "download" | "launch" | "run";

/** What the launch dock and the rest of the page show of the current launch record. */
export interface LaunchStatusView {
  state: DockState;
  title: string;
  sub: string;
  /** The progress text: counts or a percentage; empty when there is none. */
  pct: string;
  /** The bar's fill, 0 to 100. */
  fill: number;
  glyph: GlyphName;
  spin: boolean;
  failed: boolean;
}

const count = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

export function launchStatusView(event: LaunchEvent | null, t: Translate): LaunchStatusView {
  const view = (state: DockState, title: string, sub: string, pct: string, fill: number, glyph: GlyphName, spin = false) => ({
    state,
    title: t(title),
    sub,
    pct,
    fill,
    glyph,
    spin,
    failed: false,
  });
  switch (event?.type) {
    case "check":
      return event.total === 0
        ? view("check", "launch.checking", t("launch.checkingManifest"), "", 0, "search")
        : view(
            "check",
            "launch.checking",
            t("launch.checked", event.file),
            `${count.format(event.done)} / ${count.format(event.total)}`,
            (event.done / event.total) * 28,
            "search",
          );
    case "download":
      return view(
        "download",
        "launch.downloading",
        event.file,
        `${count.format(event.done)} / ${count.format(event.total)}`,
        28 + event.percent * 0.56,
        "download",
      );
    case "package":
      return event.stage === "download"
        ? view("download", "launch.downloadingPackage", t("launch.packageSub"), `${event.percent}%`, event.percent * 0.74, "download")
        : view("download", "launch.extracting", t("launch.extractingSub"), `${event.percent}%`, 74 + event.percent * 0.26, "refresh", true);
    case "starting":
      return view("launch", "launch.startingTitle", t(event.offline ? "launch.offlineSub" : "launch.startingSub"), "", 100, "refresh", true);
    case "running":
      return view("run", "launch.runningTitle", t("launch.runningSub"), "", 0, "check");
    case "failed":
      return { ...view("idle", "launch.failed", errorText(t, event), "", 0, "warning"), failed: true };
    default:
      return view("idle", "launch.ready", t("launch.readySub"), "", 0, "check");
  }
}

/** The coarse kind of a launch record; the whole page re-renders only when it changes. */
export function launchStateKey(event: LaunchEvent | null): string {
  switch (event?.type) {
    case "check":
      return `check:${event.total === 0 ? "manifest" : "files"}`;
    case "package":
      return `package:${event.stage}`;
    case "starting":
      return `starting:${event.offline ? "offline" : "online"}`;
    case "failed":
      return `failed:${event.code}:${event.detail ?? ""}`;
    default:
      return event === null ? "idle" : event.type;
  }
}
