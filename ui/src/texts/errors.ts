import { hasText, type Translate } from "./translate";

const REPAIR_FAILURE = "repair.failure.";

/**
 * The text for a failure: an error value's code under "error." (game-task codes under their own
 * key), with its detail as {0}; anything else, or a code without a text, as "error.unknown".
 */
export function errorText(t: Translate, error: unknown): string {
  if (typeof error !== "object" || error === null || typeof (error as { code?: unknown }).code !== "string") {
    return t("error.unknown", String(error));
  }
  const { code, detail } = error as { code: string; detail?: unknown };
  const key = code.startsWith(REPAIR_FAILURE) ? code : `error.${code}`;
  const hasDetail = detail !== null && detail !== undefined;
  if (hasText(key)) return t(key, hasDetail ? detail : "");
  return t("error.unknown", hasDetail ? detail : code);
}
