// The page's import rule, as a check over the source text. The top folders of src/ form layers:
// the shared code (service, state, texts, themes, widgets) imports no feature, no app code and no
// start-up; a feature imports only its own folder and the shared code; the demo and the test
// helpers import no feature; the composition (app, boot) may import what it needs. Tests may also
// use the test helpers, and a feature's tests the demo's samples. A feature's components ask the
// back end through the feature's slice, never the service itself.
import { readdirSync, readFileSync } from "node:fs";
import { join, posix, relative, sep } from "node:path";

const SHARED = ["service", "state", "texts", "themes", "widgets"];

export interface Violation {
  file: string;
  target: string;
  reason: string;
}

/** Every module path a source text imports or re-exports, static or dynamic. */
export function importedPaths(source: string): string[] {
  const paths: string[] = [];
  const patterns = [
    /^\s*(?:import|export)\s[^'"]*?\sfrom\s*["']([^"']+)["']/gm,
    /^\s*import\s*["']([^"']+)["']/gm,
    /\bimport\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const pattern of patterns) for (const match of source.matchAll(pattern)) paths.push(match[1] as string);
  return paths;
}

function isTest(file: string): boolean {
  return /\.test\.tsx?$/.test(file) || file.includes(".fixture.");
}

/** What a file (its path under src/, with "/") may not import, given the imported module path. */
export function ruleBreak(file: string, imported: string): string | null {
  if (!imported.startsWith(".")) return null;
  const target = posix.normalize(posix.join(posix.dirname(file), imported));
  if (target.startsWith("..")) return null;
  const [fromTop, fromFeature] = file.split("/");
  const [toTop, toFeature] = target.split("/");
  if (fromTop === undefined || toTop === undefined || fromTop === toTop && fromTop !== "features") return null;
  if (fromTop === "features") {
    if (toTop === "features") return toFeature === fromFeature ? null : `features never import each other (${toFeature})`;
    if (SHARED.includes(toTop)) return null;
    if (isTest(file) && (toTop === "testing" || toTop === "demo")) return null;
    return `a feature imports only its own folder and shared code, not ${toTop}/`;
  }
  if (SHARED.includes(fromTop) && !SHARED.includes(toTop) && !(isTest(file) && toTop === "testing")) {
    return `shared code does not import ${toTop}/`;
  }
  if ((fromTop === "demo" || fromTop === "testing") && (toTop === "features" || toTop === "app" || toTop === "boot")) {
    return `${fromTop}/ does not import ${toTop}/`;
  }
  return null;
}

const SERVICE_CALL = /\bservice\.(\w+)\(/g;

/**
 * The service methods a feature's component calls itself; components ask through their feature's
 * slice (its controller), which alone holds the requests, so none is allowed.
 */
export function componentServiceCalls(file: string, source: string): string[] {
  if (!/^features\/[^/]+\/.*\.tsx$/.test(file) || isTest(file)) return [];
  return [...source.matchAll(SERVICE_CALL)].map((match) => match[1] as string);
}

/** Every import that breaks the rule, given the source files by their path under src/. */
export function layerViolations(files: ReadonlyMap<string, string>): Violation[] {
  const violations: Violation[] = [];
  for (const [file, source] of files) {
    for (const target of importedPaths(source)) {
      const reason = ruleBreak(file, target);
      if (reason !== null) violations.push({ file, target, reason });
    }
    for (const method of componentServiceCalls(file, source)) {
      violations.push({ file, target: `service.${method}`, reason: "a feature's component asks through its slice, not the service" });
    }
  }
  return violations;
}

/** The page's TypeScript sources under `root`, by their path under it. */
export function readSources(root: string): Map<string, string> {
  const files = new Map<string, string>();
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.tsx?$/.test(entry.name)) files.set(relative(root, path).split(sep).join("/"), readFileSync(path, "utf8"));
    }
  };
  walk(root);
  return files;
}
