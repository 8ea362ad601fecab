import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// Two files at a time where cores are to spare: the renderer files draw on the CPU, and on a small
// machine two of them at once only slow each other down.
const workers = availableParallelism() >= 8 ? 2 : 1;

// Browser tests: headless Chromium against the built page.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: workers > 1,
    maxWorkers: workers,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
