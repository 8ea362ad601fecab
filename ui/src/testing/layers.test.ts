import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { useApp, type AppValue } from "../state/provider";
import { layerViolations } from "./layers";
import { renderFeatures } from "./renderFeatures";

const folders: string[] = [];
afterAll(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

/** A small page tree: the given sources, and a module for every other file named. */
function tree(sources: Record<string, string>, modules: string[] = []): string {
  const root = mkdtempSync(join(tmpdir(), "zorv-layers-"));
  folders.push(root);
  symlinkSync(join(process.cwd(), "node_modules"), join(root, "node_modules"), "dir");
  const files = { ...Object.fromEntries(modules.map((file) => [file, "export const a = 1;\n"])), ...sources };
  for (const [file, source] of Object.entries(files)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), source);
  }
  return root;
}

const found = async (root: string) => (await layerViolations(root)).map(({ file, rule }) => [file, rule]);

describe("the import rule", () => {
  it.each([
    ["a feature's own file", { "src/features/repair/slice.ts": 'import { a } from "./logic";' }, ["src/features/repair/logic.ts"], []],
    ["shared code from a feature", { "src/features/repair/Sheets.tsx": 'import { a } from "../../widgets/sheet/Sheet";' }, ["src/widgets/sheet/Sheet.tsx"], []],
    ["a package from a feature", { "src/features/repair/slice.ts": 'import { useState } from "react";\nexport const a = useState;' }, [], []],
    ["another feature", { "src/features/launch/slice.ts": 'import { a } from "../update/port";' }, ["src/features/update/port.ts"], [["src/features/launch/slice.ts", "features-apart"]]],
    ["the app from a feature's test", { "src/features/repair/Sheets.test.tsx": 'import { a } from "../../app/PageRoot";' }, ["src/app/PageRoot.tsx"], [["src/features/repair/Sheets.test.tsx", "feature-test-reach"]]],
    ["the test helpers from a feature's test", { "src/features/repair/Sheets.test.tsx": 'import { a } from "../../testing/render";' }, ["src/testing/render.tsx"], []],
    ["the test helpers from a feature's code", { "src/features/repair/slice.ts": 'import { a } from "../../testing/samples";' }, ["src/testing/samples.ts"], [["src/features/repair/slice.ts", "feature-reach"]]],
    ["a feature from shared code", { "src/state/provider.tsx": 'import { a } from "../features/repair/slice";' }, ["src/features/repair/slice.ts"], [["src/state/provider.tsx", "shared-below"]]],
    ["the app from shared code", { "src/widgets/drop/Drop.tsx": 'import { a } from "../../app/features";' }, ["src/app/features.ts"], [["src/widgets/drop/Drop.tsx", "shared-below"]]],
    ["the test helpers from shared code's test", { "src/widgets/drop/drop.test.tsx": 'import { a } from "../../testing/bridge";' }, ["src/testing/bridge.ts"], []],
    ["the test helpers from shared code", { "src/widgets/drop/router.ts": 'import { a } from "../../testing/bridge";' }, ["src/testing/bridge.ts"], [["src/widgets/drop/router.ts", "shared-below"]]],
    ["a feature from the demo", { "src/demo/gameFiles.ts": 'import { a } from "../features/repair/logic";' }, ["src/features/repair/logic.ts"], [["src/demo/gameFiles.ts", "helpers-apart"]]],
    ["a feature from the app", { "src/app/Layout.tsx": 'import { a } from "../features/capes/slice";' }, ["src/features/capes/slice.ts"], []],
    // Ways of writing an import that a reading of the text alone misses.
    ["another feature by a path that leaves src/ and comes back", { "src/features/guide/Guide.tsx": 'import { a } from "../../../src/features/launch/port";' }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    ["another feature with no space before from", { "src/features/guide/Guide.tsx": 'import {a}from"../launch/port";' }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    ["another feature loaded from a template string", { "src/features/guide/Guide.tsx": "export const load = () => import(`../launch/port`);" }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    [
      "another feature re-exported by a module file of the feature's own",
      { "src/features/guide/Guide.tsx": 'export { a } from "./relay.mts";', "src/features/guide/relay.mts": 'export * from "../launch/port.ts";' },
      ["src/features/launch/port.ts"],
      [["src/features/guide/relay.mts", "features-apart"]],
    ],
    ["code outside src/ from a feature", { "src/features/guide/Guide.tsx": 'import { a } from "../../../e2e/limits";' }, ["e2e/limits.ts"], [["src/features/guide/Guide.tsx", "feature-reach"]]],
    ["an import that leads nowhere", { "src/features/guide/Guide.tsx": 'import { a } from "./gone";' }, [], [["src/features/guide/Guide.tsx", "resolved"]]],
    [
      "two modules that import each other",
      { "src/features/guide/a.ts": 'import { b } from "./b";\nexport const a = b;', "src/features/guide/b.ts": 'import { a } from "./a";\nexport const b = () => a;' },
      [],
      [["src/features/guide/a.ts", "no-cycle"]],
    ],
  ])("%s", async (_name, sources: Record<string, string>, modules: string[], expected: string[][]) => {
    expect(await found(tree(sources, modules))).toEqual(expected);
  });

  it("holds for every source file of the page", async () => {
    expect(await layerViolations(process.cwd())).toEqual([]);
  });
});

describe("the service", () => {
  it("is not in what components read of the page", () => {
    // Components reach the back end through their slice; the app context has no way to the service.
    const reach = (app: AppValue) => [
      // @ts-expect-error the service is the slices' alone
      app.service,
      // @ts-expect-error and so is the controller that made them
      app.controller,
    ];
    let seen: object | null = null;
    renderFeatures([
      {
        slots: {
          stage: function Probe() {
            seen = useApp();
            return null;
          },
        },
      },
    ]);
    expect(seen).not.toBeNull();
    expect(reach(seen as unknown as AppValue)).toEqual([undefined, undefined]);
  });
});
