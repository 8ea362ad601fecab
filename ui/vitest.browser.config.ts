import { defineConfig } from "vitest/config";
import { BaseSequencer, type TestSpecification } from "vitest/node";
import { browserWorkers, scaled } from "./e2e/limits.ts";

const workers = browserWorkers();

const walk = (file: TestSpecification) => /\/sweep-\d+\.e2e\.ts$/.test(file.moduleId);

/**
 * The walk's shares start first. They are the longest files and the smallest, and a new machine,
 * with no timings kept, starts the largest files first: the suite would end waiting on them.
 */
class WalkFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    return [...sorted.filter(walk), ...sorted.filter((file) => !walk(file))];
  }
}

// Browser tests: headless Chromium against the built page.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: workers > 1,
    maxWorkers: workers,
    testTimeout: scaled(30_000),
    hookTimeout: scaled(60_000),
    sequence: { sequencer: WalkFirst },
  },
});
