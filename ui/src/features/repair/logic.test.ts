import { describe, expect, it } from "vitest";
import type { Tagged } from "../../service/types";
import { makeTranslator } from "../../texts/translate";
import en_us from "../../texts/tables/en_us";
import {
  INITIAL_REPAIR,
  asCheckReport,
  asProgress,
  backFromDiag,
  backFromFiles,
  checkStarted,
  countUpValue,
  doneView,
  entrySheet,
  holdsSheet,
  metaLines,
  platformLabel,
  repairEvent,
  repairFailureText,
  repairRefused,
  repairStarted,
  repairStateText,
  resultNotes,
  runView,
  scanView,
  startNotes,
  timeOfDay,
  type CheckReport,
  type RepairResult,
  type RepairState,
  type WithRepair,
} from "./logic";
import { PARTIAL_REPAIR_STREAM } from "./recorded";

const t = makeTranslator("en_us");

/** The page state as the repair's changes see it, with nothing open and no check yet. */
function state(changes: Partial<WithRepair> = {}): WithRepair {
  return { sheet: null, repair: INITIAL_REPAIR, ...changes };
}

describe("repair events", () => {
  const checkedReport = { issues: [] };
  const latest = { issues: [1] };
  it.each<[string, Tagged, Partial<WithRepair>, Partial<RepairState>, string | null]>([
    ["scanning counts", { type: "scanning", done: 160, total: 1280, path: "a" }, { sheet: "repair-start" }, { scanDone: 160, scanTotal: 1280 }, "repair-start"],
    ["checked swaps the start sheet for the result", { type: "checked", result: checkedReport }, { sheet: "repair-start" }, { phase: "checked", check: checkedReport }, "repair-result"],
    ["checked leaves an unrelated sheet", { type: "checked", result: checkedReport }, { sheet: "crash" }, { phase: "checked" }, "crash"],
    ["checkFailed", { type: "checkFailed", failure: "network", detail: "x" }, { sheet: "repair-start" }, { phase: "checkFailed", failure: "network" }, "repair-start"],
    ["checkCancelled", { type: "checkCancelled" }, { sheet: "repair-start" }, { phase: "ready", notice: "cancelled", cancelling: false }, "repair-start"],
    ["progress", { type: "progress", progress: { stage: "repairing" } }, { sheet: "repair-run" }, { progress: { stage: "repairing" } }, "repair-run"],
    [
      "files changed during the repair",
      { type: "finished", result: { outcome: "planChanged", planChange: "files", latest } },
      { sheet: "repair-run" },
      { phase: "checked", check: latest, notice: "filesChanged" },
      "repair-result",
    ],
    [
      "another plan change",
      { type: "finished", result: { outcome: "planChanged", planChange: "channel", latest: null } },
      { sheet: "repair-run" },
      { ...INITIAL_REPAIR, notice: "expired" },
      "repair-start",
    ],
    [
      "a finished repair",
      { type: "finished", result: { outcome: "success", planChange: null, latest } },
      { sheet: "repair-run" },
      { phase: "finished", check: latest, cancelling: false },
      "repair-done",
    ],
  ])("%s", (_name, event, before, repair, sheet) => {
    const after = repairEvent(event)(state({ ...before, repair: { ...INITIAL_REPAIR, phase: "repairing", cancelling: true } }));
    expect(after.repair).toMatchObject(repair);
    expect(after.sheet).toBe(sheet);
  });

  it.each([
    [{ code: "repair.failure.gameRunning", detail: null }, "gameRunning"],
    [{ code: "repair.noPlan", detail: null }, "unknown"],
    ["invalid args", "unknown"],
  ])("a refused repair (%j) ends with the failure %s", (error, failure) => {
    const after = repairRefused(error)(state({ sheet: "repair-run" }));
    expect(after.sheet).toBe("repair-done");
    expect(after.repair.result).toMatchObject({ outcome: "failed", failure, repaired: 0, latest: null });
  });
});

describe("the open sheet", () => {
  it.each([
    ["nothing running", "ready", false],
    ["a check", "checking", false],
    ["a repair", "repairing", true],
    ["a finished repair", "finished", false],
  ] as const)("with %s stays open: %s", (_name, phase, held) => {
    expect(holdsSheet({ ...INITIAL_REPAIR, phase })).toBe(held);
  });
});

function report(changes: Partial<CheckReport> = {}): CheckReport {
  return {
    platform: "linux-x64",
    channel: "stable-runtime",
    version: "2",
    source: "files.example",
    checkedAt: 0,
    receipt: { status: "present", version: "1", channel: "stable-runtime" },
    total: 100,
    ok: 100,
    missing: 0,
    mismatched: 0,
    uncheckable: 0,
    issues: [],
    downloadFiles: 0,
    downloadBytes: 0,
    fullPackage: null,
    changesVersion: false,
    ...changes,
  };
}

function result(changes: Partial<RepairResult> = {}): RepairResult {
  return {
    outcome: "success",
    planChange: null,
    failure: null,
    repaired: 0,
    skipped: 0,
    notAttempted: 0,
    receiptDeferred: false,
    latest: null,
    requiredBytes: 0,
    availableBytes: 0,
    ...changes,
  };
}

describe("texts", () => {
  it.each([
    ["diskFull", en_us["repair.failure.diskFull"]],
    ["gameRunning", en_us["repair.failure.gameRunning"]],
    ["somethingNewer", en_us["repair.failure.unknown"]],
    ["", en_us["repair.failure.unknown"]],
  ])("the failure %j reads %j", (code, text) => {
    expect(repairFailureText(t, code)).toBe(text);
  });

  it.each([
    ["ok", en_us["repair.intact"]],
    ["content_mismatch", en_us["repair.state.content_mismatch"]],
    ["not_a_file", en_us["repair.state.not_a_file"]],
  ])("the state %s reads %j", (state, text) => {
    expect(repairStateText(t, state)).toBe(text);
  });

  it.each([
    ["windows-x64", "Windows x64"],
    ["linux-x64", "linux-x64"],
  ])("the platform %s is labelled %s", (platform, label) => {
    expect(platformLabel(platform)).toBe(label);
  });
});

describe("the start sheet", () => {
  it.each([
    [{ scanDone: 0, scanTotal: 0 }, { text: "Getting the latest file list…", percent: "", fill: 0 }],
    [{ scanDone: 160, scanTotal: 1280 }, { text: "Checking 160 / 1,280", percent: "13%", fill: 13 }],
    [{ scanDone: 1280, scanTotal: 1280 }, { text: "Checking 1,280 / 1,280", percent: "100%", fill: 100 }],
  ])("scan %j shows %j", (counts, view) => {
    expect(scanView(t, counts)).toEqual(view);
  });

  it.each<[string, Parameters<typeof startNotes>[0], string[]]>([
    ["before a check", INITIAL_REPAIR, ["repair.intro", "repair.safe"]],
    ["after a failed check", { ...INITIAL_REPAIR, phase: "checkFailed", failure: "network" }, ["failure", "repair.safe"]],
    ["after a cancelled check", { ...INITIAL_REPAIR, notice: "cancelled" }, ["repair.cancelledNotice", "repair.safe"]],
    ["after an expired plan", { ...INITIAL_REPAIR, notice: "expired" }, ["repair.expiredNotice", "repair.safe"]],
  ])("%s", (_name, repair, keys) => {
    expect(startNotes(repair).map((note) => note.key)).toEqual(keys);
  });

  it.each([
    ["repairing", "repair-run"],
    ["checked", "repair-start"],
    ["finished", "repair-start"],
  ] as const)("the entry row opens %s's sheet %s", (phase, sheet) => {
    expect(entrySheet(phase)).toBe(sheet);
  });
});

describe("the result sheet", () => {
  it.each<[string, Partial<CheckReport>, (string | null)[]]>([
    ["a healthy root", {}, ["repHealthy"]],
    [
      "files to download one by one",
      { ok: 84, missing: 12, mismatched: 4, downloadFiles: 16, downloadBytes: 25_800_000 },
      ["About 24.6 MB to download across 16 files (resuming may need less)."],
    ],
    [
      "the full package",
      { ok: 0, missing: 100, downloadFiles: 100, downloadBytes: 5_242_880, fullPackage: { url: "u", sha256: "s", size: 1 } },
      ["Most files are missing, so the full package gets downloaded, about 5.0 MB (resuming may need less)."],
    ],
    [
      "only files that could not be checked",
      { ok: 98, uncheckable: 2, issues: [{ path: "a", state: "redirected", size: 1 }] },
      [en_us["repair.uncheckableNote"]!.replace("{0}", "2")],
    ],
  ])("%s", (_name, changes, notes) => {
    expect(resultNotes(t, report(changes), null).map((note) => note.id ?? note.text)).toEqual(notes);
  });

  it("says the files changed during a repair before anything else", () => {
    expect(resultNotes(t, report(), "filesChanged")[0]?.text).toBe(en_us["repair.filesChangedNotice"]);
  });

  it.each<[string, Partial<CheckReport>, string]>([
    ["present", {}, "Local install record: 1 · stable-runtime"],
    ["present without its names", { receipt: { status: "present", version: null, channel: null } }, "Local install record: ? · ?"],
    ["none", { receipt: { status: "none", version: null, channel: null } }, en_us["repair.metaNoReceipt"]!],
    ["invalid", { receipt: { status: "invalid", version: null, channel: null } }, en_us["repair.metaInvalidReceipt"]!],
  ])("the install record %s", (_name, changes, line) => {
    const checkedAt = new Date(2026, 4, 1, 14, 7, 5).getTime();
    expect(metaLines(t, report({ ...changes, checkedAt }))).toEqual([
      "Latest manifest: 2 · stable-runtime · linux-x64 · from files.example",
      line,
      "Checked at: 14:07:05",
    ]);
  });

  it("writes unknown manifest names as ?", () => {
    expect(metaLines(t, report({ version: null, channel: null, platform: "windows-x64" }))[0]).toBe(
      "Latest manifest: ? · ? · Windows x64 · from files.example",
    );
  });

  it("reads a report with missing or wrong values as zeros and nulls", () => {
    expect(asCheckReport(null)).toBeNull();
    expect(asCheckReport({ total: "12", ok: -1, issues: [null, { path: 3 }], fullPackage: 7 })).toMatchObject({
      total: 0,
      ok: 0,
      issues: [{ path: "", state: "", size: 0 }],
      fullPackage: null,
      receipt: { status: "none" },
    });
  });
});

describe("the repair's progress", () => {
  const progress = (stage: string, doneFiles: number, totalFiles: number, doneBytes: number, totalBytes: number) =>
    asProgress({ stage, doneFiles, totalFiles, doneBytes, totalBytes, path: "" });

  it.each([
    ["no progress yet", null, "Preparing…", 0, false],
    ["repairing, by bytes", progress("repairing", 1, 4, 300, 1200), "Repairing 1 / 4", 25, true],
    ["the package, by bytes", progress("downloadingPackage", 0, 1, 600, 1200), en_us["repair.stage.downloadingPackage"], 50, true],
    ["rechecking, by files despite bytes", progress("rechecking", 3, 12, 600, 1200), "Rechecking 3 / 12", 25, false],
    ["installing, by files despite bytes", progress("installingPackage", 6, 12, 100, 1200), "Extracting and verifying 6 / 12", 50, false],
    ["verifying, by files despite bytes", progress("verifying", 12, 12, 1, 1200), "Verifying 12 / 12", 100, false],
    ["repairing without byte counts", progress("repairing", 2, 4, 0, 0), "Repairing 2 / 4", 50, false],
    ["nothing to count", progress("preparing", 0, 0, 0, 0), "Preparing…", 0, false],
    ["a stage this page does not know", progress("somethingNew", 1, 2, 0, 0), "Preparing…", 50, false],
  ])("%s", (_name, value, text, percent, byBytes) => {
    const view = runView(t, value);
    expect(view.text).toBe(text);
    expect(view.percent).toBe(percent);
    expect(view.bytes !== null).toBe(byBytes);
  });
});

describe("the done sheet", () => {
  it.each<[string, RepairResult | null, Partial<ReturnType<typeof doneView>>]>([
    ["no result", null, { success: true, title: "Repair complete", sub: en_us["repair.doneSub"], glyph: "check", retry: "check" }],
    ["success", result({ repaired: 16 }), { success: true, note: en_us["repair.launchNote"], summary: "Repaired 16 · Already fixed 0 · Not attempted 0 · Still bad 0" }],
    ["success with leftovers", result({ receiptDeferred: true }), { note: en_us["repair.deferredNote"] }],
    ["cancelled", result({ outcome: "cancelled" }), { success: false, title: "Repair cancelled", sub: en_us["repair.cancelledSub"], glyph: "warning" }],
    ["partial", result({ outcome: "partial", failure: "network" }), { title: "Partly repaired", sub: en_us["repair.failure.network"], note: null }],
    ["failed without a code", result({ outcome: "failed" }), { title: "Repair failed", sub: null }],
    ["failed with a newer code", result({ outcome: "failed", failure: "quantumFlux" }), { sub: en_us["repair.failure.unknown"] }],
    [
      "refused before any recheck",
      result({ outcome: "failed", failure: "gameRunning", latest: null }),
      { sub: en_us["repair.failure.gameRunning"], retry: "check" },
    ],
    [
      "out of disk space after the recheck",
      result({ outcome: "failed", failure: "diskFull", requiredBytes: 3_145_728, availableBytes: 1_048_576, latest: { issues: [{}, {}] } }),
      { disk: "Needs 3.0 MB, and 1.0 MB is free.", retry: "repair", summary: "Repaired 0 · Already fixed 0 · Not attempted 0 · Still bad 2" },
    ],
    ["disk full but not measured", result({ outcome: "failed", failure: "diskFull" }), { disk: null }],
  ])("%s", (_name, value, view) => {
    expect(doneView(t, value)).toMatchObject(view);
  });

  it.each([
    ["finished", "repair-done", "repair-done"],
    ["checked", "repair-result", "repair-result"],
    ["checkFailed", "repair-result", "repair-start"],
  ] as const)("back from the lists in the phase %s", (phase, files, diag) => {
    expect(backFromFiles(phase)).toBe(files);
    expect(backFromDiag(phase)).toBe(diag);
  });
});

describe("the counters", () => {
  it.each([
    [1000, 0, 0],
    [1000, 350, 875],
    [1000, 700, 1000],
    [1000, 5000, 1000],
    [7, 100, 3],
  ])("count %i at %i ms shows %i", (target, elapsed, shown) => {
    expect(countUpValue(target, elapsed)).toBe(shown);
  });

  it("tells the local time of day", () => {
    expect(timeOfDay(new Date(2026, 0, 2, 3, 4, 5).getTime())).toBe("03:04:05");
  });
});

describe("a recorded check and partial repair", () => {
  function play(events: Tagged[], start: WithRepair): WithRepair[] {
    const states: WithRepair[] = [];
    let state = start;
    for (const event of events) {
      state = repairEvent(event)(state);
      states.push(state);
    }
    return states;
  }

  it("moves the sheets and feeds what they show", () => {
    const checking = checkStarted(state());
    const checkEvents = PARTIAL_REPAIR_STREAM.slice(0, 2);
    const [scanned, checked] = play(checkEvents, checking);
    expect(scanView(t, scanned!.repair).text).toBe("Checking 12 / 12");
    expect(checked!.sheet).toBe("repair-result");
    const check = asCheckReport(checked!.repair.check)!;
    expect(resultNotes(t, check, checked!.repair.notice).map((note) => note.text)).toEqual([
      "About 71.3 KB to download across 2 files (resuming may need less).",
    ]);
    expect(check.issues.map((issue) => repairStateText(t, issue.state))).toEqual(["Missing", "Missing"]);

    const repairing = repairStarted({ ...checked!, sheet: "repair-confirm" });
    const states = play(PARTIAL_REPAIR_STREAM.slice(2), repairing);
    expect(states.map((state) => runView(t, asProgress(state.repair.progress)).text).slice(0, 4)).toEqual([
      "Preparing…",
      "Rechecking 12 / 12",
      "Repairing 2 / 2",
      "Verifying 12 / 12",
    ]);
    expect(runView(t, asProgress(states[2]!.repair.progress)).bytes).toBe("2.9 KB / 71.3 KB ready (includes what was saved before)");

    const done = states.at(-1)!;
    expect(done.sheet).toBe("repair-done");
    expect(doneView(t, done.repair.result)).toMatchObject({
      success: false,
      title: "Partly repaired",
      sub: en_us["repair.failure.network"],
      summary: "Repaired 1 · Already fixed 0 · Not attempted 0 · Still bad 1",
      retry: "repair",
      disk: null,
    });
    // The files list and the report now show the verification.
    expect(asCheckReport(done.repair.check)!.issues.map((issue) => issue.path)).toEqual(["libraries/c/c.jar"]);
  });
});
