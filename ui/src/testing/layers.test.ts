import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { useApp, type AppValue } from "../state/provider";
import { layerViolations } from "./layers";
import { renderFeatures } from "./renderFeatures";

const folders: string[] = [];
afterAll(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

// The service's two modules as far as the rules read them: what builds the service, and a value beside it.
const SERVICE_MODULES: Record<string, string> = {
  "src/service/service.ts": "export const a = 1;\nexport const EVENT_HANDLERS = { update: \"update\" };\nexport function createService(bridge: object | null) {\n  return { bridge };\n}\n",
  "src/service/bridge.ts": "declare global {\n  interface Window {\n    __zorvShell?: object;\n  }\n}\nexport const a = 1;\nexport function findShellBridge(scope: Window = window) {\n  return scope.__zorvShell ?? null;\n}\n",
};

/** A small page tree: the given sources, and a module for every other file named. */
function tree(sources: Record<string, string>, modules: string[] = []): string {
  const root = mkdtempSync(join(tmpdir(), "zorv-layers-"));
  folders.push(root);
  symlinkSync(join(process.cwd(), "node_modules"), join(root, "node_modules"), "dir");
  // The compiler reads the tree with the page's own settings.
  symlinkSync(join(process.cwd(), "tsconfig.json"), join(root, "tsconfig.json"));
  const files = { ...Object.fromEntries(modules.map((file) => [file, file.endsWith(".css") ? ".a {}\n" : (SERVICE_MODULES[file] ?? "export const a = 1;\n")])), ...sources };
  for (const [file, source] of Object.entries(files)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), source);
  }
  return root;
}

/** A case: its name, the sources, the other files named, and the breaches expected, by file and rule. */
type Case = [string, Record<string, string>, string[], string[][]];

const found = async (root: string) => (await layerViolations(root)).map(({ file, rule }) => [file, rule]);

describe("the import rule", () => {
  it.each<Case>([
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
    // What the build brings in besides imports: globs, files named by their URL, a sheet's @import.
    ["another feature by a glob import", { "src/features/guide/Guide.tsx": 'export const all = import.meta.glob("../launch/*.ts");' }, ["src/features/launch/port.ts", "src/features/launch/slice.ts"], [["src/features/guide/Guide.tsx", "features-apart"], ["src/features/guide/Guide.tsx", "features-apart"]]],
    ["a glob import that leaves other features out", { "src/features/guide/Guide.tsx": 'export const all = import.meta.glob(["./*.ts", "../*/port.ts", "!../launch/**"], { eager: true });' }, ["src/features/guide/logic.ts", "src/features/launch/port.ts"], []],
    ["another feature by a glob from the root", { "src/features/guide/Guide.tsx": 'export const all = import.meta.glob<object>("/src/features/launch/*.ts");' }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    ["another feature by a glob's base", { "src/features/guide/Guide.tsx": 'export const all = import.meta.glob("./*.ts", { base: "../launch" });' }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    ["a glob by an alias the page does not have", { "src/features/guide/Guide.tsx": 'export const all = import.meta.glob("@/features/*.ts");' }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "resolved"]]],
    ["another feature loaded by a path with a value in it", { "src/features/guide/Guide.tsx": "export const load = (name: string) => import(`../launch/${name}.ts`);" }, ["src/features/launch/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    ["other features loaded by a path put together with +", { "src/features/guide/Guide.tsx": 'export const load = (name: string) => import("../" + name + "/port.ts");' }, ["src/features/launch/port.ts", "src/features/guide/port.ts"], [["src/features/guide/Guide.tsx", "features-apart"]]],
    ["a worker of another feature", { "src/features/capes/convert.ts": 'export const w = new Worker(new URL("../launch/worker.ts", import.meta.url), { type: "module" });' }, ["src/features/launch/worker.ts"], [["src/features/capes/convert.ts", "features-apart"]]],
    ["a picture of another feature by its URL", { "src/features/capes/Card.tsx": 'export const mark = new URL("../launch/mark.png", import.meta.url).href;' }, ["src/features/launch/mark.png"], [["src/features/capes/Card.tsx", "features-apart"]]],
    ["pictures of another feature by a URL with a value in it", { "src/features/capes/Card.tsx": "export const mark = (name: string) => new URL(`../launch/${name}.png`, import.meta.url).href;" }, ["src/features/launch/mark.png"], [["src/features/capes/Card.tsx", "features-apart"]]],
    ["a worker that is not there", { "src/features/capes/convert.ts": 'export const w = new Worker(new URL("./gone.ts", import.meta.url));' }, [], [["src/features/capes/convert.ts", "resolved"]]],
    ["another feature's sheet by a sheet's @import", { "src/features/guide/guide.css": '@import "../launch/home.css";\n.guide-x { color: red; }' }, ["src/features/launch/home.css"], [["src/features/guide/guide.css", "features-apart"]]],
    ["the shared sheet by a feature's @import", { "src/features/guide/guide.css": '@import url("../../widgets/widgets.css");' }, ["src/widgets/widgets.css"], []],
    ["a sheet's @import that leads nowhere", { "src/features/guide/guide.css": '@import "./gone.css";' }, [], [["src/features/guide/guide.css", "resolved"]]],
    ["another feature's sheet by the @import of a sheet of another extension", { "src/features/guide/guide.pcss": '@import "../launch/home.css";' }, ["src/features/launch/home.css"], [["src/features/guide/guide.pcss", "features-apart"]]],
    ["another feature's picture by a sheet's url()", { "src/features/guide/guide.css": '.guide-x { background: url("../launch/mark.png"); }' }, ["src/features/launch/mark.png"], [["src/features/guide/guide.css", "features-apart"]]],
    ["another feature's picture by a url() in a custom property", { "src/features/guide/guide.css": ".guide-x { --mark: url(../launch/mark.png); }" }, ["src/features/launch/mark.png"], [["src/features/guide/guide.css", "features-apart"]]],
    ["another feature's font by a url() from the root", { "src/features/guide/guide.css": '@font-face { font-family: X; src: url("/src/features/launch/x.woff2"); }' }, ["src/features/launch/x.woff2"], [["src/features/guide/guide.css", "features-apart"]]],
    ["a shared picture by a sheet's url()", { "src/features/guide/guide.css": '.guide-x { background: image-set(url("../../widgets/assets/photo.jpg") 1x), url("data:,x"); }' }, ["src/widgets/assets/photo.jpg"], []],
    ["a sheet's url() that leads nowhere", { "src/features/guide/guide.css": ".guide-x { background: url(./gone.png); }" }, [], [["src/features/guide/guide.css", "resolved"]]],
    [
      "two modules that import each other, one by a glob",
      { "src/features/guide/a.ts": 'export const b = import.meta.glob("./b.ts", { eager: true });', "src/features/guide/b.ts": 'import { b } from "./a";\nexport const a = () => b;' },
      [],
      [["src/features/guide/a.ts", "no-cycle"]],
    ],
    // The back end only through a feature's slice, controller and port.
    [
      "the service made by a component",
      { "src/features/repair/Sheets.tsx": 'import { createService } from "../../service/service";\nimport { findShellBridge } from "../../service/bridge";\nexport const s = createService(findShellBridge());' },
      ["src/service/service.ts", "src/service/bridge.ts"],
      [
        ["src/features/repair/Sheets.tsx", "service-from-slices"],
        ["src/features/repair/Sheets.tsx", "service-from-slices"],
        ["src/features/repair/Sheets.tsx", "service-made-by-composition"],
        ["src/features/repair/Sheets.tsx", "service-made-by-composition"],
      ],
    ],
    ["the service's types in a component", { "src/features/repair/Sheets.tsx": 'import type { AppError } from "../../service/types";\nexport const text = (error: AppError) => error.code;' }, ["src/service/types.ts"], []],
    ["a type imported as a value, which loads the service's module", { "src/features/repair/Sheets.tsx": 'import { type AppError } from "../../service/types";\nexport const text = (error: AppError) => error.code;' }, ["src/service/types.ts"], [["src/features/repair/Sheets.tsx", "service-from-slices"]]],
    ["the service's module loaded for nothing", { "src/features/repair/logic.ts": 'import {} from "../../service/service";' }, ["src/service/service.ts"], [["src/features/repair/logic.ts", "service-from-slices"]]],
    [
      "the service loaded later by a feature's logic",
      { "src/features/repair/logic.ts": 'export const load = () => import("../../service/service");' },
      ["src/service/service.ts"],
      [["src/features/repair/logic.ts", "service-from-slices"], ["src/features/repair/logic.ts", "service-made-by-composition"]],
    ],
    [
      "the service's modules by a glob",
      { "src/features/repair/Sheets.tsx": 'export const all = import.meta.glob("../../service/*.ts", { eager: true });' },
      ["src/service/service.ts"],
      [["src/features/repair/Sheets.tsx", "service-from-slices"], ["src/features/repair/Sheets.tsx", "service-made-by-composition"]],
    ],
    [
      "the service from a widget",
      { "src/widgets/drop/router.ts": 'import { createService } from "../../service/service";\nexport const s = createService;' },
      ["src/service/service.ts"],
      [["src/widgets/drop/router.ts", "service-from-slices"], ["src/widgets/drop/router.ts", "service-made-by-composition"]],
    ],
    ...["slice", "controller", "port"].map((name): Case => [
      `the service's code from a feature's ${name}`,
      { [`src/features/repair/${name}.ts`]: 'import { EVENT_HANDLERS } from "../../service/service";\nexport const s = EVENT_HANDLERS;' },
      ["src/service/service.ts"],
      [],
    ]),
    ["the service from a feature's test", { "src/features/repair/Sheets.test.tsx": 'import { createService } from "../../service/service";\nexport const s = createService;' }, ["src/service/service.ts"], []],
    ["the service's code from the frame", { "src/state/controller.ts": 'import { EVENT_HANDLERS } from "../service/service";\nexport const s = EVENT_HANDLERS;' }, ["src/service/service.ts"], []],
  ])("%s", async (_name, sources: Record<string, string>, modules: string[], expected: string[][]) => {
    expect(await found(tree(sources, modules))).toEqual(expected);
  });

  // Only the composition makes the service: what builds it is refused everywhere else, however it is
  // reached, and so is the shell's bridge outside the service.
  const SERVICE = Object.keys(SERVICE_MODULES);
  const made = (file: string) => [file, "service-made-by-composition"];
  it.each<[string, Record<string, string>, string[][]]>([
    ["the service built by a feature's slice", { "src/features/repair/slice.ts": 'import { createService } from "../../service/service";\nexport const s = createService(null);' }, [made("src/features/repair/slice.ts")]],
    [
      "a controller's function that builds it, under other names",
      {
        "src/features/repair/controller.ts":
          'import { createService as make } from "../../service/service";\nimport { findShellBridge as find } from "../../service/bridge";\nexport const build = () => make(find());',
      },
      [made("src/features/repair/controller.ts"), made("src/features/repair/controller.ts")],
    ],
    ["the bridge found by the frame", { "src/state/controller.ts": 'import { findShellBridge } from "../service/bridge";\nexport const b = findShellBridge();' }, [made("src/state/controller.ts")]],
    ["a controller that re-exports it", { "src/features/repair/controller.ts": 'export { createService } from "../../service/service";' }, [made("src/features/repair/controller.ts")]],
    [
      "a slice that re-exports a controller's re-export under another name",
      { "src/features/repair/controller.ts": 'export { createService as build } from "../../service/service";', "src/features/repair/slice.ts": 'export { build as make } from "./controller";' },
      [made("src/features/repair/controller.ts"), made("src/features/repair/slice.ts")],
    ],
    ["a slice that re-exports the whole module", { "src/features/repair/slice.ts": 'export * from "../../service/service";' }, [made("src/features/repair/slice.ts")]],
    ["a slice that exports the module as a namespace", { "src/features/repair/slice.ts": 'export * as service from "../../service/service";' }, [made("src/features/repair/slice.ts")]],
    ["a member of the module read whole", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nexport const make = service.createService;' }, [made("src/features/repair/slice.ts")]],
    ["a member named by a string", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nexport const make = service["createService"];' }, [made("src/features/repair/slice.ts")]],
    ["a member destructured", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nconst { createService: make } = service;\nexport const s = make(null);' }, [made("src/features/repair/slice.ts")]],
    ["another member destructured", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nconst { EVENT_HANDLERS } = service;\nexport const names = EVENT_HANDLERS;' }, []],
    ["the module's other members taken whole", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nconst { EVENT_HANDLERS, ...rest } = service;\nexport const all = { EVENT_HANDLERS, rest };' }, [made("src/features/repair/slice.ts")]],
    ["the module handed on whole", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nexport const all = { ...service };' }, [made("src/features/repair/slice.ts")]],
    ["the module loaded whole", { "src/features/repair/controller.ts": 'export const load = () => import("../../service/bridge").then((module) => module.a);' }, [made("src/features/repair/controller.ts")]],
    ["the modules brought in by a glob", { "src/features/repair/slice.ts": 'export const all = import.meta.glob("../../service/*.ts");' }, [made("src/features/repair/slice.ts"), made("src/features/repair/slice.ts")]],
    ["another member of the module read whole", { "src/features/repair/slice.ts": 'import * as service from "../../service/service";\nexport const names = service.EVENT_HANDLERS;' }, []],
    ["its type alone", { "src/features/repair/slice.ts": 'import type { createService } from "../../service/service";\nexport type Make = typeof createService;' }, []],
    [
      "the app and the start-up",
      {
        "src/app/make.ts": 'import { createService } from "../service/service";\nimport { findShellBridge } from "../service/bridge";\nexport const make = () => createService(findShellBridge());',
        "src/boot/early.ts": 'import { createService } from "../service/service";\nexport const s = createService(null);',
      },
      [],
    ],
    ["the bridge's global in a slice", { "src/features/repair/slice.ts": 'export const bridge = () => window.__zorvShell;' }, [["src/features/repair/slice.ts", "bridge-in-service"]]],
    ["the bridge's global by a string in the frame", { "src/state/controller.ts": 'export const bridge = () => (window as unknown as Record<string, unknown>)["__zorvShell"];' }, [["src/state/controller.ts", "bridge-in-service"]]],
  ])("%s", async (_name, sources, expected) => {
    expect(await found(tree(sources, SERVICE))).toEqual(expected);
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
