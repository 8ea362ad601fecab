import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, expect } from "vitest";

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
