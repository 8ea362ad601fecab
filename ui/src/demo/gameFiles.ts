// The game folder: check, repair and moving it.
import type { Service } from "../service/service";
import type { DirectoryPlan } from "../service/types";
import type { DemoContext } from "./context";

export const SECOND_ROOT = "D:\\Games\\ZorvClient";

const MISSING = ["libraries/org/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar", "assets/indexes/1.8.json"];

/** A checked report: 1,280 files, 12 missing and 4 damaged, about 25.8 MB to fetch. */
export function sampleCheckReport(gameRoot: string) {
  const issues = [
    ...Array.from({ length: 12 }, (_, i) => ({ path: MISSING[i % 2]?.replace(".j", `-${i}.j`) ?? `missing-${i}`, state: "missing", size: 1_600_000 + i * 10_000 })),
    ...Array.from({ length: 4 }, (_, i) => ({ path: `natives/windows/lwjgl${i}.dll`, state: "content_mismatch", size: 1_570_000 + i * 5_000 })),
  ];
  return {
    platform: "windows-x64",
    channel: "stable",
    version: "1.8.9-zorv.42",
    source: "files.zorvclient.com",
    manifestSha256: "9b1f0c4e6a3d2b8f7e5c4a3b2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e",
    checkedAt: Date.now(),
    receipt: { status: "present", version: "1.8.9-zorv.41", channel: "stable" },
    total: 1_280,
    ok: 1_264,
    missing: 12,
    mismatched: 4,
    uncheckable: 0,
    issues,
    downloadFiles: 16,
    downloadBytes: 25_800_000,
    fullPackage: null,
    changesVersion: true,
    gameRoot,
  };
}

export function samplePlan(target: string): DirectoryPlan {
  return {
    target,
    problem: null,
    current: SECOND_ROOT === target ? "C:\\Users\\Player\\AppData\\Roaming\\.zorvclient" : SECOND_ROOT,
    targetHasGame: false,
    targetEmpty: true,
    sameVolume: false,
    requiredBytes: 734_003_200,
    availableBytes: 214_748_364_800,
    modes: ["move", "redownload"],
  };
}

export function gameFilesDemo(context: DemoContext) {
  const repair = (event: Record<string, unknown> & { type: string }) => context.handlers()?.repair(event);

  return {
    startCheck: () =>
      context.reply(0, () => {
        const scans = Array.from({ length: 9 }, (_, i) => [i * 40, () => repair({ type: "scanning", done: i * 160, total: 1_280, path: "" })] as const);
        context.play("check", [...scans, [400, () => repair({ type: "checked", result: sampleCheckReport(context.state.gameRoot) })]]);
        return null;
      }),
    startRepair: () =>
      context.reply(0, () => {
        const stages = ["preparing", "rechecking", "repairing", "repairing", "verifying"];
        const progress = Array.from({ length: 17 }, (_, i) => {
          const stage = stages[Math.min(stages.length - 1, Math.floor(i / 4))] ?? "repairing";
          const done = Math.min(16, i);
          return [
            i * 120,
            () =>
              repair({
                type: "progress",
                progress: { stage, doneFiles: done, totalFiles: 16, doneBytes: Math.round((25_800_000 * done) / 16), totalBytes: 25_800_000, path: MISSING[i % 2] ?? "" },
              }),
          ] as const;
        });
        context.play("repair", [
          ...progress,
          [
            2_200,
            () =>
              repair({
                type: "finished",
                result: {
                  outcome: "repaired",
                  planChange: null,
                  failure: null,
                  repaired: 16,
                  skipped: 0,
                  notAttempted: 0,
                  receiptDeferred: false,
                  latest: null,
                  requiredBytes: 0,
                  availableBytes: 0,
                },
              }),
          ],
        ]);
        return null;
      }),
    cancelRepair: () =>
      context.reply(0, () => {
        if (context.cancel("check")) repair({ type: "checkCancelled" });
        if (context.cancel("repair"))
          repair({
            type: "finished",
            result: { outcome: "cancelled", planChange: null, failure: null, repaired: 0, skipped: 0, notAttempted: 16, receiptDeferred: false, latest: null, requiredBytes: 0, availableBytes: 0 },
          });
        return null;
      }),
    pickDirectory: () => context.reply(0, SECOND_ROOT),
    planDirectory: (target) => context.reply(0, () => samplePlan(target ?? SECOND_ROOT)),
    applyDirectory: (_mode, target) =>
      context.reply(0, () => {
        context.play("directory", [
          [
            800,
            () => {
              const oldRoot = context.state.gameRoot;
              context.state.gameRoot = target;
              context.state.config = { ...context.state.config, gameRoot: target };
              context.handlers()?.directory({ type: "finished", gameRoot: target, result: { oldRoot, oldRootKept: null, cleanupFailed: false } });
            },
          ],
        ]);
        return null;
      }),
    cancelDirectory: () => context.reply(0, null),
    openGameDir: () => context.reply(0, null),
  } satisfies Partial<Service>;
}
