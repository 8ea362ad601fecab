import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach, expect } from "vitest";
import { scaled } from "../../e2e/limits";

// waitFor's one second stretches on a small or busy machine.
configure({ asyncUtilTimeout: scaled(1_000) });

// Any console error (React's warnings included) fails the test that caused it.
let errors: unknown[][] = [];
const originalError = console.error;

beforeEach(() => {
  errors = [];
  console.error = (...args: unknown[]) => {
    errors.push(args);
  };
});

afterEach(() => {
  // Rendered trees go after each test; without globals Testing Library cannot do it alone.
  cleanup();
  console.error = originalError;
  expect(errors, "console.error calls").toEqual([]);
});
