// The check-and-repair state, its changes on the back end's events, and what the sheets show of
// it, as plain functions.
import type {
  CheckReport as ServiceCheckReport,
  Receipt,
  RepairProgress as ServiceRepairProgress,
  RepairResult as ServiceRepairResult,
} from "../../service/records/game";
import type { Tagged } from "../../service/types";
import type { AppState } from "../../state/logic";
import type { SheetId } from "../../state/nav";
import { formatBytes } from "../../texts/format";
import { hasText, type Translate } from "../../texts/translate";
import type { GlyphName } from "../../widgets/glyph/Glyph";

export type RepairPhase = "ready" | "checking" | "checked" | "checkFailed" | "repairing" | "finished";
export type RepairNotice = "cancelled" | "filesChanged" | "expired";

/** A repair's result as the sheets read it: the back end's record, with its texts read leniently. */
export type RepairResult = Pick<
  ServiceRepairResult,
  "failure" | "repaired" | "skipped" | "notAttempted" | "receiptDeferred" | "requiredBytes" | "availableBytes"
> & { outcome: string; planChange: string | null; latest: unknown };

export interface RepairState {
  phase: RepairPhase;
  notice: RepairNotice | null;
  scanDone: number;
  scanTotal: number;
  failure: string | null;
  check: unknown;
  progress: unknown;
  result: RepairResult | null;
  cancelling: boolean;
}

export const INITIAL_REPAIR: RepairState = {
  phase: "ready",
  notice: null,
  scanDone: 0,
  scanTotal: 0,
  failure: null,
  check: null,
  progress: null,
  result: null,
  cancelling: false,
};

/** The page state as the repair's changes see it: its record and the open sheet. */
export type WithRepair = Pick<AppState, "sheet"> & { repair: RepairState };

/** A sheet may not be closed while a repair changes files. */
export function holdsSheet(repair: RepairState): boolean {
  return repair.phase === "repairing";
}

/** Which sheet an event's repair state wants, if it may take the screen. */
function repairSheet(state: WithRepair, wanted: SheetId): SheetId | null {
  return state.sheet === null || state.sheet.startsWith("repair-") ? wanted : state.sheet;
}

export function repairEvent(event: Tagged) {
  return <S extends WithRepair>(state: S): S => {
    const repair = state.repair;
    switch (event.type) {
      case "scanning":
        return { ...state, repair: { ...repair, scanDone: Number(event.done) || 0, scanTotal: Number(event.total) || 0 } };
      case "checked":
        return {
          ...state,
          repair: { ...repair, phase: "checked", check: event.result ?? null, failure: null, cancelling: false },
          sheet: state.sheet === "repair-start" || state.sheet === null ? "repair-result" : state.sheet,
        };
      case "checkFailed":
        return { ...state, repair: { ...repair, phase: "checkFailed", failure: String(event.failure ?? "unknown"), cancelling: false } };
      case "checkCancelled":
        return { ...state, repair: { ...repair, phase: "ready", notice: "cancelled", cancelling: false } };
      case "progress":
        return { ...state, repair: { ...repair, progress: event.progress ?? null } };
      case "finished": {
        const result = (event.result ?? {}) as RepairResult;
        if (result.outcome === "planChanged") {
          if (result.planChange === "files" && result.latest) {
            return {
              ...state,
              repair: { ...repair, phase: "checked", check: result.latest, notice: "filesChanged", cancelling: false },
              sheet: repairSheet(state, "repair-result"),
            };
          }
          return { ...state, repair: { ...INITIAL_REPAIR, notice: "expired" }, sheet: repairSheet(state, "repair-start") };
        }
        return {
          ...state,
          repair: { ...repair, phase: "finished", result, check: result.latest ?? repair.check, cancelling: false },
          sheet: repairSheet(state, "repair-done"),
        };
      }
      default:
        return state;
    }
  };
}

export function checkStarted<S extends WithRepair>(state: S): S {
  return { ...state, repair: { ...INITIAL_REPAIR, phase: "checking" }, sheet: "repair-start" };
}

export function checkRefused<S extends WithRepair>(state: S): S {
  return { ...state, repair: { ...INITIAL_REPAIR, phase: "checkFailed", failure: "busy" } };
}

export function repairStarted<S extends WithRepair>(state: S): S {
  return {
    ...state,
    repair: { ...state.repair, phase: "repairing", progress: null, result: null, notice: null, cancelling: false },
    sheet: "repair-run",
  };
}

/** A refused "start_repair" ends as a failed result with the refusal's failure code. */
export function repairRefused(error: unknown) {
  const code = typeof error === "object" && error !== null ? (error as { code?: unknown }).code : undefined;
  const failure = typeof code === "string" && code.startsWith("repair.failure.") ? code.slice("repair.failure.".length) : "unknown";
  const result: RepairResult = {
    outcome: "failed",
    planChange: null,
    failure,
    repaired: 0,
    skipped: 0,
    notAttempted: 0,
    receiptDeferred: false,
    latest: null,
    requiredBytes: 0,
    availableBytes: 0,
  };
  return <S extends WithRepair>(state: S): S => ({
    ...state,
    repair: { ...state.repair, phase: "finished", result, cancelling: false },
    sheet: "repair-done",
  });
}

// What the sheets show

/** The back end's check report as the sheets read it; its receipt status is read as any text. */
export type CheckReport = Omit<ServiceCheckReport, "manifestSha256" | "receipt"> & { receipt: Omit<Receipt, "status"> & { status: string } };

/** A repair's progress as the sheets read it; a stage they do not know reads as it came. */
export type RepairProgress = Omit<ServiceRepairProgress, "stage"> & { stage: string };

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** A report from an event, with every count a number; null for anything that is not one. */
export function asCheckReport(value: unknown): CheckReport | null {
  if (!isRecord(value)) return null;
  const receipt = isRecord(value.receipt) ? value.receipt : {};
  const issues = Array.isArray(value.issues) ? value.issues.filter(isRecord) : [];
  const pkg = isRecord(value.fullPackage) ? value.fullPackage : null;
  return {
    platform: textOrNull(value.platform) ?? "",
    channel: textOrNull(value.channel),
    version: textOrNull(value.version),
    source: textOrNull(value.source) ?? "",
    checkedAt: count(value.checkedAt),
    receipt: { status: textOrNull(receipt.status) ?? "none", version: textOrNull(receipt.version), channel: textOrNull(receipt.channel) },
    total: count(value.total),
    ok: count(value.ok),
    missing: count(value.missing),
    mismatched: count(value.mismatched),
    uncheckable: count(value.uncheckable),
    issues: issues.map((issue) => ({ path: textOrNull(issue.path) ?? "", state: textOrNull(issue.state) ?? "", size: count(issue.size) })),
    downloadFiles: count(value.downloadFiles),
    downloadBytes: count(value.downloadBytes),
    fullPackage: pkg ? { url: textOrNull(pkg.url) ?? "", sha256: textOrNull(pkg.sha256) ?? "", size: count(pkg.size) } : null,
    changesVersion: value.changesVersion === true,
  };
}

export function asProgress(value: unknown): RepairProgress | null {
  if (!isRecord(value)) return null;
  return {
    stage: textOrNull(value.stage) ?? "preparing",
    doneFiles: count(value.doneFiles),
    totalFiles: count(value.totalFiles),
    doneBytes: count(value.doneBytes),
    totalBytes: count(value.totalBytes),
    path: textOrNull(value.path) ?? "",
  };
}

/** The text of a failure code; a code the tables do not know (a newer back end) reads as unknown. */
export function repairFailureText(t: Translate, code: string): string {
  const key = `repair.failure.${code}`;
  return t(hasText(key) ? key : "repair.failure.unknown");
}

export function repairStateText(t: Translate, state: string): string {
  return t(state === "ok" ? "repair.intact" : `repair.state.${state}`);
}

export function platformLabel(platform: string): string {
  return platform === "windows-x64" ? "Windows x64" : platform;
}

export const REPAIR_STAGE_TEXT: Readonly<Record<string, string>> = {
  preparing: "repair.stage.preparing",
  rechecking: "repair.stage.rechecking",
  downloadingPackage: "repair.stage.downloadingPackage",
  installingPackage: "repair.stage.installingPackage",
  repairing: "repair.stage.repairing",
  verifying: "repair.stage.verifying",
};

const grouping = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

/** Numbers with en-US digit grouping ("1,280"). */
export function grouped(value: number): string {
  return grouping.format(value);
}

/** The sheet the entry row opens: the running repair, or the start. */
export function entrySheet(phase: RepairPhase): SheetId {
  return phase === "repairing" ? "repair-run" : "repair-start";
}

export interface ScanView {
  text: string;
  /** "42%", or empty before the first count. */
  percent: string;
  fill: number;
}

export function scanView(t: Translate, repair: Pick<RepairState, "scanDone" | "scanTotal">): ScanView {
  if (repair.scanTotal <= 0) return { text: t("repair.fetching"), percent: "", fill: 0 };
  const fill = Math.round((repair.scanDone / repair.scanTotal) * 100);
  return { text: t("repair.scanning", grouped(repair.scanDone), grouped(repair.scanTotal)), percent: `${fill}%`, fill };
}

/** The notes under the start sheet's rows, as text keys (with their argument) in order. */
export function startNotes(repair: Pick<RepairState, "phase" | "notice" | "failure">): { id?: string; bad?: boolean; key: string; code?: string }[] {
  const notes: { id?: string; bad?: boolean; key: string; code?: string }[] = [];
  if (repair.phase === "checkFailed" && repair.failure !== null) notes.push({ id: "checkError", bad: true, key: "failure", code: repair.failure });
  if (repair.notice === "cancelled") notes.push({ key: "repair.cancelledNotice" });
  if (repair.notice === "expired") notes.push({ key: "repair.expiredNotice" });
  if (repair.phase !== "checkFailed" && repair.notice === null) notes.push({ key: "repair.intro" });
  notes.push({ key: "repair.safe" });
  return notes;
}

/** The result sheet's notes, each a finished text with an optional id. */
export function resultNotes(t: Translate, check: CheckReport, notice: RepairState["notice"]): { id?: string; text: string }[] {
  const notes: { id?: string; text: string }[] = [];
  const fixable = check.missing + check.mismatched;
  if (notice === "filesChanged") notes.push({ text: t("repair.filesChangedNotice") });
  if (fixable === 0 && check.uncheckable === 0) notes.push({ id: "repHealthy", text: t("repair.healthy") });
  if (fixable > 0)
    notes.push({
      text: check.fullPackage
        ? t("repair.estimatePackage", formatBytes(check.downloadBytes))
        : t("repair.estimate", grouped(check.downloadFiles), formatBytes(check.downloadBytes)),
    });
  if (check.uncheckable > 0) notes.push({ text: t("repair.uncheckableNote", grouped(check.uncheckable)) });
  return notes;
}

/** "14:07:05" in the machine's local time. */
export function timeOfDay(ms: number): string {
  const date = new Date(ms);
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

/** The three lines under the result: the manifest, the install record and the check's time. */
export function metaLines(t: Translate, check: CheckReport): string[] {
  const known = (value: string | null) => value ?? "?";
  const receipt =
    check.receipt.status === "present"
      ? t("repair.metaReceipt", known(check.receipt.version), known(check.receipt.channel))
      : t(check.receipt.status === "none" ? "repair.metaNoReceipt" : "repair.metaInvalidReceipt");
  return [
    t("repair.metaManifest", known(check.version), known(check.channel), platformLabel(check.platform), check.source),
    receipt,
    t("repair.metaTime", timeOfDay(check.checkedAt)),
  ];
}

/** Where "common.back" leads from the problem files and from the report. */
export function backFromFiles(phase: RepairPhase): SheetId {
  return phase === "finished" ? "repair-done" : "repair-result";
}

export function backFromDiag(phase: RepairPhase): SheetId {
  if (phase === "finished") return "repair-done";
  return phase === "checkFailed" ? "repair-start" : "repair-result";
}

export interface RunView {
  text: string;
  percent: number;
  /** The bytes note when the percentage counts bytes, else null. */
  bytes: string | null;
}

const BY_BYTES = new Set(["downloadingPackage", "repairing"]);

export function runView(t: Translate, progress: RepairProgress | null): RunView {
  const stage = progress?.stage ?? "preparing";
  const text = t(REPAIR_STAGE_TEXT[stage] ?? "repair.stage.preparing", progress?.doneFiles ?? 0, progress?.totalFiles ?? 0);
  if (progress !== null && progress.totalBytes > 0 && BY_BYTES.has(stage)) {
    return {
      text,
      percent: Math.round((progress.doneBytes / progress.totalBytes) * 100),
      bytes: t("repair.prepared", formatBytes(progress.doneBytes), formatBytes(progress.totalBytes)),
    };
  }
  if (progress !== null && progress.totalFiles > 0)
    return { text, percent: Math.round((progress.doneFiles / progress.totalFiles) * 100), bytes: null };
  return { text, percent: 0, bytes: null };
}

export interface DoneView {
  success: boolean;
  title: string;
  sub: string | null;
  glyph: GlyphName;
  tile: string;
  disk: string | null;
  summary: string;
  note: string | null;
  /** What "repair.retry" starts: the repair again (its latest report is the plan) or a new check. */
  retry: "repair" | "check";
}

export function doneView(t: Translate, result: RepairResult | null): DoneView {
  const outcome = result?.outcome ?? "success";
  const success = outcome === "success";
  const failure = typeof result?.failure === "string" ? result.failure : null;
  const titles: Record<string, string> = { success: "repair.doneTitle", cancelled: "repair.cancelledTitle", partial: "repair.partialTitle" };
  let sub: string | null = null;
  if (success) sub = t("repair.doneSub");
  else if (outcome === "cancelled") sub = t("repair.cancelledSub");
  else if (failure !== null) sub = repairFailureText(t, failure);
  const latest = asCheckReport(result?.latest);
  const required = count(result?.requiredBytes);
  return {
    success,
    title: t(titles[outcome] ?? "repair.failedTitle"),
    sub,
    glyph: success ? "check" : "warning",
    tile: success ? "var(--accent)" : "var(--warn)",
    disk: failure === "diskFull" && required > 0 ? t("repair.diskNeed", formatBytes(required), formatBytes(count(result?.availableBytes))) : null,
    summary: t(
      "repair.summary",
      grouped(count(result?.repaired)),
      grouped(count(result?.skipped)),
      grouped(count(result?.notAttempted)),
      grouped(latest?.issues.length ?? 0),
    ),
    note: success ? t(result?.receiptDeferred === true ? "repair.deferredNote" : "repair.launchNote") : null,
    retry: latest !== null ? "repair" : "check",
  };
}

const COUNT_MS = 700;

/** The counter's value at a time into its count: ease-out 1 − (1 − x)³, rounded. */
export function countUpValue(target: number, elapsedMs: number): number {
  const x = Math.min(1, Math.max(0, elapsedMs / COUNT_MS));
  return Math.round(target * (1 - (1 - x) ** 3));
}

export const COUNT_UP_MS = COUNT_MS;
