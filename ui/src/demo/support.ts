// Launcher updates, the changelog and diagnostics.
import type { Service } from "../service/service";
import type { ChangelogEntry, UpdateCheck } from "../service/records/support";
import type { DemoContext } from "./context";
import { sampleReportLines } from "./gameFiles";

const UPDATE_BYTES = 41_943_040;

export function sampleUpdate(): UpdateCheck {
  return {
    latestVersion: "2.0.1",
    platform: "windows-x64",
    required: false,
    downloadUrl: "https://files.zorvclient.com/launcher/2.0.1/ZorvLauncher-2.0.1-setup.exe",
    sha256: "4d2c1b0a9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2a1f0e9d8c7b6a5f4e3d2c",
    size: UPDATE_BYTES,
    // One line of each kind the feed tags.
    changelog: [
      "[Added] The wardrobe remembers its last tab",
      "[Fixed] The music player no longer skips at the end of a song",
      "[Removed] The old resource pack importer",
    ],
    installer: null,
    currentVersion: "2.0.0",
    channel: "stable",
    currentChannel: "stable",
    installerSize: UPDATE_BYTES,
  };
}

export const SAMPLE_CHANGELOG: ChangelogEntry[] = [
  { type: "add", text: "Animated capes: upload a GIF into a slot" },
  { type: "add", text: "Home page scenes for festivals" },
  { type: "add", text: "Servers page shows the ping of every server" },
  { type: "fix", text: "The launcher no longer forgets the window size" },
  { type: "fix", text: "Screenshots taken in full screen show up at once" },
  { type: "fix", text: "Japanese text no longer overflows the launch button" },
  { type: "remove", text: "The old resource pack importer" },
];

export function supportDemo(context: DemoContext) {
  const update = (event: Parameters<NonNullable<NonNullable<ReturnType<DemoContext["handlers"]>>["update"]>>[0]) => context.handlers()?.update?.(event);

  return {
    checkUpdate: () => context.reply(0, sampleUpdate),
    startUpdate: () =>
      context.reply(0, () => {
        const steps = Array.from({ length: 21 }, (_, i) => {
          const percent = i * 5;
          return [i * 150, () => update({ type: "progress", percent, done: Math.round((UPDATE_BYTES * percent) / 100), total: UPDATE_BYTES })] as const;
        });
        // The demo cannot install anything, so its download always ends as cancelled.
        context.play("update", [...steps, [3_200, () => update({ type: "cancelled" })]]);
        return null;
      }),
    cancelUpdate: () =>
      context.reply(0, () => {
        if (context.cancel("update")) update({ type: "cancelled" });
        return null;
      }),
    changelog: () => context.reply(0, SAMPLE_CHANGELOG),
    exportDiagnostics: (_page, title) => context.dialog(600, title, "C:\\Users\\Player\\Desktop\\zorv-diagnostics-20260501-201407.zip"),
    revealDiagnostics: () => context.reply(0, null),
    openCrashReport: () => context.reply(0, null),
    diagnostics: () => context.reply(0, sampleReportLines()),
  } satisfies Partial<Service>;
}
