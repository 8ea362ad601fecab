import { defineConfig } from "vitest/config";
import { browserWorkers, scaled } from "./e2e/limits.ts";

const workers = browserWorkers();

// The walk of every page and sheet of the demo, run by hand: it takes longer than the browser
// tests it would replace, more than the suite's time allows (see README.md).
export default defineConfig({
  test: {
    include: ["e2e/**/*.walk.ts"],
    environment: "node",
    fileParallelism: workers > 1,
    maxWorkers: workers,
    testTimeout: scaled(30_000),
    hookTimeout: scaled(60_000),
  },
});
