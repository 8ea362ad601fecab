import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../texts/translate";
import { channelControlsDisabled, holdsSheet, updateEvent } from "./logic";

const t = makeTranslator("en_us");

describe("update events", () => {
  it.each([
    [{ phase: "idle" }, { type: "progress", percent: 40, done: 4, total: 10 }, { phase: "downloading", percent: 40 }],
    [{ phase: "downloading", percent: 10 }, { type: "progress", percent: 40, done: 4, total: 10 }, { phase: "downloading", percent: 10 }],
    [{ phase: "downloading", percent: 10 }, { type: "verifying" }, { phase: "verifying" }],
    [{ phase: "verifying" }, { type: "restarting" }, { phase: "restarting" }],
    [{ phase: "downloading", percent: 10 }, { type: "cancelled" }, { phase: "idle" }],
    [{ phase: "downloading", percent: 10 }, { type: "failed", code: "nope.nothing", detail: null }, { phase: "failed", message: "Something went wrong: nope.nothing" }],
  ] as const)("%j then %j", (run, event, next) => {
    expect(updateEvent(event, t)({ sheet: null, update: { offer: null, run } }).update.run).toEqual(next);
  });
});

describe("while an update runs", () => {
  it.each([
    [false, { phase: "idle" }, false, false],
    [true, { phase: "idle" }, true, false],
    [false, { phase: "downloading", percent: 3 }, true, false],
    [false, { phase: "verifying" }, true, true],
    [false, { phase: "restarting" }, true, true],
    [false, { phase: "failed", message: "x" }, false, false],
  ] as const)("busy %s during %j: channel controls disabled %s, the open sheet held %s", (busy, run, disabled, held) => {
    expect(channelControlsDisabled(busy, run)).toBe(disabled);
    expect(holdsSheet(run)).toBe(held);
  });
});
