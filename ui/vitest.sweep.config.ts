import { defineConfig } from "vitest/config";
import { browserWorkers, scaled } from "./e2e/limits.ts";

const workers = browserWorkers();

// The walk of every page and sheet of the demo with its reads of every state's texts in every theme,
// run by hand: the reads take longer than the browser tests' time allows (see README.md).
export default defineConfig({
  test: {
    include: ["e2e/sweep-*.e2e.ts"],
    environment: "node",
    fileParallelism: workers > 1,
    maxWorkers: workers,
    testTimeout: scaled(30_000),
    hookTimeout: scaled(60_000),
    globalSetup: ["e2e/walkClaims.ts"],
    env: { ZORV_WALK_READS: "1" },
  },
});
