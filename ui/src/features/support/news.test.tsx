import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { recordingBridge } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { settle } from "../../testing/settle";
import { supportFeature } from "./feature";

function renderNews(changelog: () => Promise<unknown>) {
  const bridge = recordingBridge();
  bridge.answer = (call) => (call.command === "changelog" ? changelog() : Promise.resolve(null));
  renderFeatures([supportFeature], { bridge });
  return act(() => settle());
}

const capsule = () => document.getElementById("newsCapsule");

describe("the newest change on the home page", () => {
  it("shows the first entry once the changelog is read, and opens the changelog", async () => {
    await renderNews(async () => [
      { type: "add", text: "Animated capes" },
      { type: "fix", text: "An older fix" },
    ]);
    expect([capsule()?.querySelector(".type")?.className, capsule()?.querySelector(".news-text")?.textContent]).toEqual(["type add", "Animated capes"]);
    fireEvent.click(capsule() as HTMLElement);
    expect(document.querySelector('.view[data-v="changelog"]')?.hasAttribute("hidden")).toBe(false);
  });

  it.each([
    ["an empty changelog", async () => []],
    ["a changelog that failed", () => Promise.reject(new Error("offline"))],
    ["a reply that is no list", async () => null],
  ])("is absent for %s", async (_name, changelog) => {
    await renderNews(changelog);
    expect(capsule()).toBeNull();
  });
});
