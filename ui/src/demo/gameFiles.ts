// The game folder: check and repair.
import type { CheckReport, FileIssue, RepairEvent, RepairResult, RepairStage } from "../service/records/game";
import type { Service } from "../service/service";
import type { DemoContext } from "./context";

const MISSING = ["libraries/org/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar", "assets/indexes/1.8.json"];

/** A checked report: 1,280 files, 12 missing and 4 damaged, about 25.8 MB to fetch. */
export function sampleCheckReport(gameRoot: string): CheckReport & { gameRoot: string } {
  const issues: FileIssue[] = [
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

/** The sample report once every file is back. */
export function healthyReport(gameRoot: string): CheckReport {
  const report = sampleCheckReport(gameRoot);
  return { ...report, ok: report.total, missing: 0, mismatched: 0, issues: [], downloadFiles: 0, downloadBytes: 0, changesVersion: false };
}

/** A repair's result in the back end's shape. */
export function sampleRepairResult(outcome: "success" | "cancelled", gameRoot: string): RepairResult {
  const success = outcome === "success";
  return {
    outcome,
    planChange: null,
    failure: null,
    failures: [],
    repaired: success ? 16 : 0,
    skipped: 0,
    notAttempted: success ? 0 : 16,
    receiptWritten: success,
    receiptDeferred: false,
    latest: success ? healthyReport(gameRoot) : null,
    requiredBytes: 0,
    availableBytes: 0,
  };
}

/** The game-file report of the sample check, as "repair_diagnostics" writes it. */
export function sampleReportLines(): string[] {
  const report = sampleCheckReport("");
  return [
    "Zorv Launcher game file report",
    "launcher=2.0.0 platform=windows-x64",
    `manifest: version=${report.version} channel=${report.channel} platform=${report.platform} source=${report.source} sha256=${report.manifestSha256}`,
    `receipt: present version=${report.receipt.version} channel=${report.receipt.channel}`,
    `files: total=${report.total} ok=${report.ok} missing=${report.missing} mismatch=${report.mismatched} uncheckable=0`,
    `estimated download: files=${report.downloadFiles} bytes=${report.downloadBytes} fullPackage=false`,
    ...report.issues.map((issue) => `${issue.state === "missing" ? "Missing" : "ContentMismatch"} ${issue.path}`),
  ];
}

export function gameFilesDemo(context: DemoContext) {
  const repair = (event: RepairEvent) => context.handlers()?.repair?.(event);

  return {
    startCheck: () =>
      context.reply(0, () => {
        const scans = Array.from({ length: 9 }, (_, i) => [i * 40, () => repair({ type: "scanning", done: i * 160, total: 1_280, path: "" })] as const);
        context.play("check", [...scans, [400, () => repair({ type: "checked", result: sampleCheckReport(context.state.gameRoot) })]]);
        return null;
      }),
    startRepair: () =>
      context.reply(0, () => {
        const stages: RepairStage[] = ["preparing", "rechecking", "repairing", "repairing", "verifying"];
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
          [2_200, () => repair({ type: "finished", result: sampleRepairResult("success", context.state.gameRoot) })],
        ]);
        return null;
      }),
    cancelRepair: () =>
      context.reply(0, () => {
        if (context.cancel("check")) repair({ type: "checkCancelled" });
        if (context.cancel("repair")) repair({ type: "finished", result: sampleRepairResult("cancelled", context.state.gameRoot) });
        return null;
      }),
  } satisfies Partial<Service>;
}
