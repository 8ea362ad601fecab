import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    walkClaims: string;
  }
}

/**
 * The walk's shares run side by side and meet the same sheets (one opened from a page in one share
 * is opened by itself in another): a folder where each state is claimed once, by whichever share
 * meets it first, so that it is walked and read once in the run.
 */
export default function setup(project: TestProject): () => void {
  const folder = mkdtempSync(join(tmpdir(), "zorv-walk-"));
  project.provide("walkClaims", folder);
  return () => rmSync(folder, { recursive: true, force: true });
}
