// The page's import rule, checked on the files the imports resolve to. dependency-cruiser reads
// every import, re-export, dynamic and type-only import with the TypeScript parser and resolves it
// as the bundler does, so no way of writing a path walks around the rule. The top folders of src/
// form layers: the shared code (service, state, texts, themes, widgets) imports no feature, no app
// code and no start-up; a feature imports only its own folder, the shared code and packages; the
// demo and the test helpers import no feature; the composition (app, boot) may import what it
// needs. Tests may also use the test helpers, and a feature's tests the demo's samples.
// That components never reach the service is the type checker's part: the app context has none.
import { cruise, type IRegularForbiddenRuleType } from "dependency-cruiser";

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
  { name: "no-cycle", comment: "modules never import each other in a circle", from: {}, to: { circular: true } },
  // An import the tool cannot follow would escape every rule above.
  { name: "resolved", comment: "every import resolves to a file", from: {}, to: { couldNotResolve: true } },
];

export interface Violation {
  file: string;
  target: string;
  rule: string;
  reason: string;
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
    { extensions: [".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".json"] },
  );
  if (typeof output === "string") throw new Error("dependency-cruiser gave no result");
  return output.summary.violations.map((violation) => ({
    file: violation.from,
    target: violation.cycle ? violation.cycle.map((step) => step.name).join(" → ") : violation.to,
    rule: violation.rule.name,
    reason: LAYER_RULES.find((rule) => rule.name === violation.rule.name)?.comment ?? "",
  }));
}
