/** The bind sheet's phases and tabs. */
export type BindPhase = "starting" | "failed" | "unsupported" | "form" | "done";
export type BindTab = "site" | "code";

/** Whether a typed link code holds exactly 12 letters and digits once everything else is dropped. */
export function linkCodeComplete(typed: string): boolean {
  return typed.replace(/[^A-Za-z0-9]/g, "").length === 12;
}

/** The code of an error value, or "" for anything else. */
export function codeOf(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" ? code : "";
}
