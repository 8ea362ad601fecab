import { defineConfig } from "vitest/config";
import { browserWorkers, scaled } from "./e2e/limits.ts";

const workers = browserWorkers();

// Browser tests: headless Chromium against the built page.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: workers > 1,
    maxWorkers: workers,
    testTimeout: scaled(30_000),
    hookTimeout: scaled(60_000),
  },
});
