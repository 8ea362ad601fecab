import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createService } from "../service/service";
import { createShellWindow, type ShellWindowControls } from "../service/shellWindow";
import { recordingBridge } from "../testing/recordingBridge";
import { sampleBoot } from "../testing/samples";
import { PageRoot } from "./PageRoot";

/** The shell's window as the page sees it, with the state answers held until the test lets them go. */
function heldWindow() {
  const answers: ((value: boolean) => void)[] = [];
  let handler: ((state: { maximized: boolean; focused: boolean }) => void) | null = null;
  const controls: ShellWindowControls = {
    ...createShellWindow(null),
    isMaximized: () => new Promise<boolean>((resolve) => answers.push(resolve)),
    onStateChanged: (next) => {
      handler = next;
      return () => (handler = null);
    },
  };
  return { controls, answers, tell: (maximized: boolean) => handler?.({ maximized, focused: true }) };
}

describe("window controls", () => {
  it("keeps a maximise the shell reported over a state answer asked for before it", async () => {
    const shell = heldWindow();
    const { container } = render(
      <PageRoot
        assets={{ photo: new Image(), defaultSkin: "skin.png", defaultHead: "head.png" }}
        service={createService(recordingBridge(), { language: () => "en_us" })}
        shell={shell.controls}
        boot={sampleBoot()}
        motion={false}
        still
      />,
    );
    const button = () => container.querySelector("#winMax")!;
    const restoreLabel = "Restore";
    // The window grows before the shell's state event: the page asks, then the event comes.
    act(() => window.dispatchEvent(new Event("resize")));
    act(() => shell.tell(true));
    expect(button().getAttribute("aria-label")).toBe(restoreLabel);
    await act(async () => shell.answers.forEach((answer) => answer(false)));
    expect(button().getAttribute("aria-label")).toBe(restoreLabel);
    expect(document.documentElement.hasAttribute("data-max")).toBe(true);

    // An answer asked for after the last event still counts.
    act(() => window.dispatchEvent(new Event("resize")));
    await act(async () => shell.answers.at(-1)!(false));
    expect(button().getAttribute("aria-label")).not.toBe(restoreLabel);
    expect(document.documentElement.hasAttribute("data-max")).toBe(false);
  });
});
