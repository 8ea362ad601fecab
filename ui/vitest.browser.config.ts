import { defineConfig } from "vitest/config";
import { BaseSequencer, type TestSpecification } from "vitest/node";
import { browserWorkers, scaled } from "./e2e/limits.ts";

const workers = browserWorkers();

const walk = (file: TestSpecification) => /\/sweep-\d+\.e2e\.ts$/.test(file.moduleId);

/**
 * The walk's shares start last. A new machine, with no timings kept, starts the largest files first,
 * and a file's size says little of how long it runs; the shares take the pages and sheets in turn
 * as they go, so the ones that start as the other files end share what is left between them and
 * end together.
 */
class WalkLast extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    return [...sorted.filter((file) => !walk(file)), ...sorted.filter(walk)];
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
    sequence: { sequencer: WalkLast },
    globalSetup: ["e2e/walkClaims.ts"],
  },
});
