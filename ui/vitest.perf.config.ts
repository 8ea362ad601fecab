import { defineConfig } from "vitest/config";

// Measurements of the built page in headless Chromium; they report numbers and are not part of the tests.
export default defineConfig({
  test: {
    include: ["e2e/**/*.perf.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 60_000,
  },
});
