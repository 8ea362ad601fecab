import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { componentServiceCalls, importedPaths, layerViolations, readSources, ruleBreak } from "./layers";

describe("the import rule", () => {
  it.each([
    ["a feature's own file", "features/repair/slice.ts", "./logic", null],
    ["shared code from a feature", "features/repair/RepairSheets.tsx", "../../widgets/sheet/Sheet", null],
    ["another feature", "features/launch/slice.ts", "../update/port", "features never import each other (update)"],
    ["another feature's deeper file", "features/guide/GuideSheet.tsx", "../../features/launch/launchView", "features never import each other (launch)"],
    ["the app from a feature", "features/repair/RepairSheets.test.tsx", "../../app/PageRoot", "a feature imports only its own folder and shared code, not app/"],
    ["the test helpers from a feature's test", "features/repair/RepairSheets.test.tsx", "../../testing/renderFeatures", null],
    ["the test helpers from a feature's code", "features/repair/slice.ts", "../../testing/samples", "a feature imports only its own folder and shared code, not testing/"],
    ["a feature from shared code", "state/provider.tsx", "../features/repair/slice", "shared code does not import features/"],
    ["the app from shared code", "widgets/drop/DropZone.tsx", "../../app/features", "shared code does not import app/"],
    ["the test helpers from shared code's test", "widgets/drop/drop.test.tsx", "../../testing/recordingBridge", null],
    ["the test helpers from shared code", "widgets/drop/router.ts", "../../testing/recordingBridge", "shared code does not import testing/"],
    ["a feature from the demo", "demo/gameFiles.ts", "../features/repair/logic", "demo/ does not import features/"],
    ["a feature from the app", "app/Layout.tsx", "../features/capes/slice", null],
    ["a package", "features/repair/slice.ts", "react", null],
  ])("%s", (_name, file, imported, reason) => {
    expect(ruleBreak(file, imported)).toBe(reason);
  });

  it("finds static, side-effect, re-exported and dynamic imports", () => {
    const source = [
      'import { a } from "./a";',
      'import type {\n  B,\n  C,\n} from "../b";',
      'import "./style.css";',
      'export { d } from "./d";',
      'const e = await import("../e");',
    ].join("\n");
    expect(importedPaths(source).sort()).toEqual(["../b", "../e", "./a", "./d", "./style.css"]);
  });

  it.each([
    ["a component", "features/music/MusicPage.tsx", "void app.service.musicFolder().catch(showError);", ["musicFolder"]],
    ["a component through its slice", "features/music/MusicPage.tsx", "music.openFolder();", []],
    ["a feature's controller", "features/music/controller.ts", "list: () => service.musicList(),", []],
    ["a component's test", "features/music/music.test.tsx", "service.musicList();", []],
    ["the frame", "app/Sidebar.tsx", "service.openUrl(url);", []],
  ])("service calls in %s", (_name, file, source, calls) => {
    expect(componentServiceCalls(file, source)).toEqual(calls);
  });

  it("holds for every source file of the page", () => {
    const sources = readSources(join(process.cwd(), "src"));
    // The scan reads the real tree: features and their imports are there to check.
    expect([...sources.keys()].filter((file) => file.startsWith("features/")).length).toBeGreaterThan(20);
    expect(layerViolations(sources)).toEqual([]);
  });
});
