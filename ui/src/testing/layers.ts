// The page's import rule, checked on the files the imports resolve to. dependency-cruiser reads
// every import, re-export, dynamic and type-only import with the TypeScript parser and resolves it
// as the bundler does, so no way of writing a path walks around the rule; what the build brings in
// otherwise (glob imports and dynamic imports with a value in their path, files named by
// new URL(…, import.meta.url), a sheet's @import and url()s) is read in buildImports.ts and held to
// the same rules. The top folders of src/ form layers: the shared
// code (service, state, texts, themes, widgets) imports no feature, no app code and no start-up; a
// feature imports only its own folder, the shared code and packages; the demo and the test helpers
// import no feature; the composition (app, boot) may import what it needs. Tests may also use the
// test helpers, and a feature's tests the demo's samples.
// Of the features and the shared code, only a feature's slice, controller and port use the service;
// the rest may take its types, in an import the build's compiler leaves out (`import type`, as the
// tree's tsconfig has it decide). The app context holds no service either, so a component has no
// other way to it. Only the composition makes the service: the functions that build it are used,
// re-exported and handed on nowhere else (serviceMakers.ts follows them by name), and only the
// service names the shell's bridge.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { cruise, type IRegularForbiddenRuleType } from "dependency-cruiser";
import { buildImports, EXTENSIONS, keptImports, type BuildImport } from "./buildImports";
import type { Code } from "./program";
import { bridgeUses, makerUses } from "./serviceMakers";

const SHARED = "service|state|texts|themes|widgets";
const TESTS = String.raw`\.test\.tsx?$|\.fixture\.`;

type Rule = IRegularForbiddenRuleType;

/** Code: anything but these folders of src/ and packages. */
const outside = (folders: string): Rule["to"] => ({
  pathNot: [`^src/(${folders})/`, "(^|/)node_modules/"],
  dependencyTypesNot: ["core"],
  couldNotResolve: false,
});
/** Tests: any other folder of src/ (they may read the contract and the shared time limits). */
const elsewhereInSrc = (folders: string): Rule["to"] => ({ path: "^src/", pathNot: `^src/(${folders})/` });

export const LAYER_RULES: Rule[] = [
  {
    name: "features-apart",
    comment: "features never import each other",
    from: { path: "^src/features/([^/]+)/" },
    to: { path: "^src/features/", pathNot: "^src/features/$1/" },
  },
  {
    name: "feature-reach",
    comment: "a feature imports only its own folder, the shared code and packages",
    from: { path: "^src/features/", pathNot: TESTS },
    to: outside(`features|${SHARED}`),
  },
  {
    name: "feature-test-reach",
    comment: "a feature's tests may also use the test helpers and the demo's samples",
    from: { path: `^src/features/.*(${TESTS})` },
    to: elsewhereInSrc(`features|testing|demo|${SHARED}`),
  },
  {
    name: "shared-below",
    comment: "shared code imports only shared code and packages",
    from: { path: `^src/(${SHARED})/`, pathNot: TESTS },
    to: outside(SHARED),
  },
  {
    name: "shared-test-reach",
    comment: "shared code's tests may also use the test helpers",
    from: { path: `^src/(${SHARED})/.*(${TESTS})` },
    to: elsewhereInSrc(`testing|${SHARED}`),
  },
  {
    name: "helpers-apart",
    comment: "the demo and the test helpers import no feature, app code or start-up",
    from: { path: "^src/(demo|testing)/" },
    to: { path: "^src/(features|app|boot)/" },
  },
  {
    name: "service-from-slices",
    comment: "of the features and the shared code, only a feature's slice, controller and port use the service; the rest imports its types alone",
    from: { path: "^src/(features|texts|themes|widgets)/", pathNot: [String.raw`^src/features/[^/]+/(slice|controller|port)\.tsx?$`, TESTS] },
    // Type-only as the compiler reads it: one it keeps in the build comes back from keptImports.
    to: { path: "^src/service/", dependencyTypesNot: ["type-only"] },
  },
  { name: "no-cycle", comment: "modules never import each other in a circle", from: {}, to: { circular: true } },
  // An import the tool cannot follow would escape every rule above.
  { name: "resolved", comment: "every import resolves to a file", from: {}, to: { couldNotResolve: true } },
];

/** What builds the service, by the module that declares it. */
export const SERVICE_MAKERS: Readonly<Record<string, readonly string[]>> = {
  "src/service/service.ts": ["createService"],
  "src/service/bridge.ts": ["findShellBridge"],
};
/** The global the shell puts its bridge in. */
export const SHELL_BRIDGE = "__zorvShell";

/** The rules on what makes the service, read by name rather than by the file imported. */
export const SERVICE_RULES = {
  "service-made-by-composition": {
    comment: "only the composition (app, boot) makes the service: createService and findShellBridge are used, re-exported and handed on nowhere else",
    may: new RegExp(`^src/(app|boot|testing)/|${TESTS}`),
  },
  "bridge-in-service": {
    comment: "only the service names the shell's bridge (window.__zorvShell)",
    may: new RegExp(`^src/(service|testing)/|${TESTS}`),
  },
} as const;

export interface Violation {
  file: string;
  target: string;
  rule: string;
  reason: string;
}

const list = (value: string | string[] | undefined) => (value === undefined ? [] : typeof value === "string" ? [value] : value);

// The restrictions the rules above use; a rule with another would be read wrongly below.
const READ = { from: ["path", "pathNot"], to: ["path", "pathNot", "dependencyTypesNot", "couldNotResolve", "circular"] };

/** Whether one of the build's own imports breaks a rule, read as dependency-cruiser reads it (cycles aside). */
function breaks(rule: Rule, edge: BuildImport): boolean {
  const unread = [
    ...Object.keys(rule.from).filter((key) => !READ.from.includes(key)),
    ...Object.keys(rule.to).filter((key) => !READ.to.includes(key)),
  ];
  if (unread.length > 0) throw new Error(`rule ${rule.name}: ${unread.join(", ")} is not read for the build's imports`);
  if (rule.to.circular !== undefined) return false;
  const from = list(rule.from.path).map((path) => new RegExp(path).exec(edge.from)).find((match) => match !== null);
  if (from === undefined && rule.from.path !== undefined) return false;
  if (list(rule.from.pathNot).some((path) => new RegExp(path).test(edge.from))) return false;
  // As for an import that resolves to nothing, the paths are tested on what is written.
  const to = edge.to ?? edge.written;
  const filled = (path: string) => new RegExp(path.replace(/\$(\d)/g, (_, group: string) => from?.[Number(group)] ?? ""));
  if (rule.to.couldNotResolve !== undefined && rule.to.couldNotResolve !== (edge.to === null)) return false;
  if (rule.to.path !== undefined && !list(rule.to.path).some((path) => filled(path).test(to))) return false;
  // Never type-only nor of Node's own modules, the build's imports have no other type to exclude.
  return !list(rule.to.pathNot).some((path) => filled(path).test(to));
}

/** A shortest way along the imports from one file to another, without the first, or null. */
function importPath(imports: ReadonlyMap<string, readonly string[]>, start: string, end: string): string[] | null {
  const cameFrom = new Map<string, string | null>([[start, null]]);
  const queue = [start];
  for (let file = queue.shift(); file !== undefined; file = queue.shift()) {
    if (file === end) {
      const path: string[] = [];
      for (let step: string | null | undefined = file; step !== null && step !== undefined; step = cameFrom.get(step)) path.unshift(step);
      return path;
    }
    for (const next of imports.get(file) ?? []) {
      if (cameFrom.has(next)) continue;
      cameFrom.set(next, file);
      queue.push(next);
    }
  }
  return null;
}

/** Every import of the sources under `root`/src that breaks the rule, by paths under `root`. */
export async function layerViolations(root: string): Promise<Violation[]> {
  const { output } = await cruise(
    ["src"],
    {
      baseDir: root,
      validate: true,
      ruleSet: { forbidden: LAYER_RULES.map((rule) => ({ ...rule, severity: "error" as const })) },
      tsPreCompilationDeps: true,
      doNotFollow: { path: "(^|/)node_modules/" },
    },
    // Packages resolve through their exports, as the bundler and Node resolve them.
    { extensions: EXTENSIONS, exportsFields: ["exports"], conditionNames: ["import", "default"] },
  );
  if (typeof output === "string") throw new Error("dependency-cruiser gave no result");
  const reason = (name: string | undefined) => LAYER_RULES.find((rule) => rule.name === name)?.comment ?? "";
  const found: Violation[] = output.summary.violations.map((violation) => ({
    file: violation.from,
    target: violation.cycle ? violation.cycle.map((step) => step.name).join(" → ") : violation.to,
    rule: violation.rule.name,
    reason: reason(violation.rule.name),
  }));

  const typeOnly = output.modules.flatMap((module) =>
    module.dependencies
      .filter((dependency) => dependency.dependencyTypes.includes("type-only"))
      .map((dependency) => ({ from: module.source, to: dependency.couldNotResolve ? null : dependency.resolved, written: dependency.module })),
  );
  const extra = [...buildImports(root), ...(await keptImports(root, typeOnly))];
  // A glob or a sheet's @import is an import, also for cycles; a worker or an asset named by its URL
  // is not. (dependency-cruiser follows the kept imports already.)
  const imports = new Map(output.modules.map((module) => [module.source, module.dependencies.filter((dependency) => !dependency.couldNotResolve).map((dependency) => dependency.resolved)]));
  for (const edge of extra) if (edge.to !== null && (edge.kind === "glob" || edge.kind === "sheet")) imports.set(edge.from, [...(imports.get(edge.from) ?? []), edge.to]);
  const cycle = LAYER_RULES.find((rule) => rule.to.circular === true);
  for (const edge of extra) {
    for (const rule of LAYER_RULES) if (breaks(rule, edge)) found.push({ file: edge.from, target: edge.to ?? edge.written, rule: rule.name ?? "", reason: reason(rule.name) });
    const back = edge.to !== null && (edge.kind === "glob" || edge.kind === "sheet") ? importPath(imports, edge.to, edge.from) : null;
    if (cycle !== undefined && back !== null) found.push({ file: edge.from, target: [edge.from, ...back].join(" → "), rule: cycle.name ?? "", reason: reason(cycle.name) });
  }

  const code = codeUnder(root);
  // What each module loads: its imports but the type-only ones, and what the build brings in besides.
  const loads = new Map(output.modules.map((module) => [module.source, module.dependencies.filter((dependency) => !dependency.couldNotResolve && !dependency.dependencyTypes.includes("type-only")).map((dependency) => dependency.resolved)]));
  const globbed = new Map<string, string[]>();
  for (const edge of extra) {
    if (edge.to === null || edge.kind === "url") continue;
    loads.set(edge.from, [...(loads.get(edge.from) ?? []), edge.to]);
    if (edge.kind === "glob") globbed.set(edge.from, [...(globbed.get(edge.from) ?? []), edge.to]);
  }
  const made = SERVICE_RULES["service-made-by-composition"];
  for (const use of makerUses(code, SERVICE_MAKERS, (file) => made.may.test(file), loads, globbed)) found.push({ ...use, rule: "service-made-by-composition", reason: made.comment });
  const bridge = SERVICE_RULES["bridge-in-service"];
  for (const use of bridgeUses(code, SHELL_BRIDGE, (file) => bridge.may.test(file))) found.push({ ...use, rule: "bridge-in-service", reason: bridge.comment });

  const seen = new Set<string>();
  return found.filter(({ file, target, rule }) => !seen.has(`${file} ${target} ${rule}`) && Boolean(seen.add(`${file} ${target} ${rule}`)));
}

/** The modules under `root`/src, by paths under `root`. */
function codeUnder(root: string): Code[] {
  const found: Code[] = [];
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (EXTENSIONS.some((extension) => entry.name.endsWith(extension)) && !entry.name.endsWith(".json")) {
        found.push({ file: relative(root, path).split(sep).join("/"), text: readFileSync(path, "utf8") });
      }
    }
  };
  walk(join(root, "src"));
  return found;
}
