import { describe, expect, it } from "vitest";
import type { UpdateCheck } from "../../service/records/support";
import { makeTranslator } from "../../texts/translate";
import { channelControlsDisabled, holdsSheet, updateEvent, updateNotice, type UpdateRecord } from "./logic";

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

describe("the update the home page names", () => {
  const offer = { latestVersion: "2.1.0" } as UpdateCheck;
  it.each<[UpdateRecord, ReturnType<typeof updateNotice>]>([
    [{ offer: null, run: { phase: "idle" } }, null],
    [{ offer, run: { phase: "idle" } }, { phase: "found", version: "2.1.0" }],
    [{ offer, run: { phase: "failed", message: "x" } }, { phase: "found", version: "2.1.0" }],
    [{ offer, run: { phase: "downloading", percent: 62 } }, { phase: "downloading", percent: 62 }],
    [{ offer: null, run: { phase: "restarting" } }, { phase: "restarting" }],
  ])("%j", (update, notice) => {
    expect(updateNotice(update)).toEqual(notice);
  });
});
