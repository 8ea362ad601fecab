// Prints "N passed, N failed" from a Vitest JSON report. Usage: node vitest-summary.mjs REPORT EXIT_CODE
// A run that exited non-zero without a failed test (an error outside any test) counts as one failure.
import { readFileSync } from "node:fs";

const [report, exitCode] = process.argv.slice(2);
let passed = 0;
let failed = 0;
try {
  const result = JSON.parse(readFileSync(report, "utf8"));
  passed = result.numPassedTests;
  failed = result.numFailedTests;
  if (failed === 0 && (Number(exitCode) !== 0 || result.success === false)) failed = 1;
} catch {
  failed = 1;
}
console.log(`${passed} passed, ${failed} failed`);
