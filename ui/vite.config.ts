import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { scaled } from "./e2e/limits.ts";

export default defineConfig({
  plugins: [react()],
  // The shell serves the page from the root of its own scheme.
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The page's policy allows fonts and scripts from 'self' only: nothing may be inlined as data:.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The first paint needs the text tables of all four languages; they are most of the main chunk.
    chunkSizeWarningLimit: 1024,
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    environment: "happy-dom",
    restoreMocks: true,
    // Rendering the page under happy-dom on a machine busy with builds can take seconds.
    testTimeout: scaled(20_000),
  },
});
