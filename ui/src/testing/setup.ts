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
  console.error = originalError;
  expect(errors, "console.error calls").toEqual([]);
});
