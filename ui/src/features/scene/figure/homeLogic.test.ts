import { describe, expect, it } from "vitest";
import { figureTask } from "./homeLogic";

describe("the home figure's task", () => {
  it.each([
    ["idle", null, null, "empty"],
    ["check", null, "rummage", "empty"],
    ["download", "downloading", "rummage", "empty"],
    ["launch", null, "rummage", "empty"],
    ["run", null, null, "found"],
    ["idle", "downloading", "run", "empty"],
    ["idle", "verifying", null, "empty"],
  ] as const)("dock %s with the update %s gives %s, ending %s", (dock, phase, task, outcome) => {
    expect(figureTask(dock, phase)).toEqual({ task, outcome });
  });
});
