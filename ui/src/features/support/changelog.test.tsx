import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { recordingBridge } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { supportFeature } from "./feature";

const list = () => document.getElementById("changelogList") as HTMLElement;
const rows = () => [...list().querySelectorAll(".row")].map((row) => row.textContent);

function renderChangelog(answers: Array<() => Promise<unknown>>) {
  const bridge = recordingBridge();
  let asked = 0;
  bridge.answer = (call) => (call.command === "changelog" ? (answers[Math.min(asked++, answers.length - 1)] as () => Promise<unknown>)() : Promise.resolve(null));
  renderFeatures([supportFeature], { bridge });
  return bridge;
}

describe("the changelog page", () => {
  it("shows loading, then one row per entry with its tag and the count", async () => {
    let answer: (entries: unknown) => void = () => {};
    renderChangelog([() => new Promise((resolve) => (answer = resolve))]);
    await act(() => settle());
    expect(rows()).toEqual(["Loading the changelog…"]);
    expect(document.getElementById("changelogCount")).toBeNull();
    await act(async () => {
      answer([
        { type: "add", text: "Faster start" },
        { type: "remove", text: "Old menu" },
        { type: "fix", text: "Crash on exit" },
      ]);
      await settle();
    });
    expect(rows()).toEqual(["AddedFaster start", "RemovedOld menu", "FixedCrash on exit"]);
    expect([...list().querySelectorAll(".type")].map((tag) => tag.className)).toEqual(["type add", "type remove", "type fix"]);
    expect(document.getElementById("changelogCount")?.textContent).toBe("3 entries");
  });

  it("says when there are no entries", async () => {
    renderChangelog([async () => []]);
    await act(() => settle());
    expect(rows()).toEqual(["No changelog entries yet"]);
    expect(document.getElementById("changelogCount")).toBeNull();
  });

  it("offers a retry after a failure, which asks again", async () => {
    const bridge = renderChangelog([() => Promise.reject(new Error("offline")), async () => [{ type: "fix", text: "Back" }]]);
    await act(() => settle());
    expect(rows()).toEqual(["Could not load the changelogRetry"]);
    await act(async () => {
      fireEvent.click(document.getElementById("changelogRetry") as HTMLElement);
      await settle();
    });
    expect(bridge.calls.filter((call) => call.command === "changelog")).toHaveLength(2);
    expect(rows()).toEqual(["FixedBack"]);
  });
});
