import { describe, expect, it } from "vitest";
import { fetchNote, shownStep, stepNumber, stepTitle } from "./logic";

describe("first-run guide steps", () => {
  it.each([
    [null, "language", 1, "guide.languageTitle"],
    ["language", "language", 1, "guide.languageTitle"],
    ["account", "account", 2, "guide.accountTitle"],
    ["link", "link", 3, "guide.linkTitle"],
  ] as const)("step %s shows %s as %d of 3", (step, shown, number, title) => {
    expect(shownStep(step)).toBe(shown);
    expect(stepNumber(shownStep(step))).toBe(number);
    expect(stepTitle(shownStep(step))).toBe(title);
  });

  it.each([
    [{ state: "idle", title: "Ready", pct: "" }, null],
    [{ state: "check", title: "Checking", pct: "" }, "Checking"],
    [{ state: "download", title: "Downloading the game", pct: "40%" }, "Downloading the game · 40%"],
    [{ state: "launch", title: "Starting", pct: "" }, null],
  ] as const)("the early download %j notes %s", (view, note) => {
    expect(fetchNote(view)).toBe(note);
  });
});
