import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Feature } from "../../../state/slice";
import { recordingBridge } from "../../../testing/recordingBridge";
import { renderFeatures } from "../../../testing/renderFeatures";
import { settle } from "../../../testing/settle";
import { ActionPicker } from "./ActionPicker";

const picker: Feature = { slots: { "studio.controls": ActionPicker } };

describe("the action picker", () => {
  it("lists the fourteen actions in order, and choosing Sneak saves crouch and moves the pressed state", async () => {
    const bridge = recordingBridge();
    renderFeatures([picker], { bridge });
    await act(() => settle());
    const buttons = [...document.querySelectorAll<HTMLButtonElement>(".studio-acts .act")];
    expect(buttons.map((button) => button.dataset.action)).toEqual(["idle", "walk", "run", "wave", "cheer", "dance", "crouch", "sit", "rummage", "hit", "swim", "fly", "flaunt", "elytra"]);
    expect(buttons.every((button) => button.querySelector("svg.act-icon") !== null)).toBe(true);
    expect(document.querySelector(".act.on")?.getAttribute("data-action")).toBe("idle");

    fireEvent.click(screen.getByRole("button", { name: "Sneak", hidden: true }));
    await act(() => settle());
    expect(document.querySelector(".act.on")?.getAttribute("data-action")).toBe("crouch");
    expect(document.querySelector('[data-action="crouch"]')?.getAttribute("aria-pressed")).toBe("true");
    // The settings are saved after a short wait.
    await vi.waitFor(() => {
      const saved = bridge.calls.filter((call) => call.command === "save_config").at(-1);
      expect(saved?.kind === "invoke" && (saved.args?.config as { avatarAction: string }).avatarAction).toBe("crouch");
    });
  });
});
