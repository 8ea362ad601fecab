import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Config } from "../../service/types";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { sampleBoot, sampleConfig } from "../../testing/samples";
import { byId, renderLaunch, toasts } from "./testPage.fixture";

useFakeTimersPerTest();

const SAVE_MS = 300;

async function gamePage(config: Partial<Config> = {}, answers: Record<string, unknown> = {}) {
  const page = await renderLaunch({ boot: sampleBoot({ config: sampleConfig({ language: "en_us", memoryGb: 4, ...config }) }), answers });
  await page.settle();
  /** The settings the page has saved, after the 300 ms wait. */
  const saved = async () => {
    act(() => vi.advanceTimersByTime(SAVE_MS));
    await page.settle();
    return page.argsOf("save_config").map((args) => args?.config as Config);
  };
  return { ...page, saved };
}

const field = (name: string) => screen.getByRole("textbox", { name, hidden: true }) as HTMLInputElement;

function enter(input: HTMLInputElement, text: string, how: "blur" | "enter" = "blur") {
  fireEvent.change(input, { target: { value: text } });
  if (how === "enter") fireEvent.keyDown(input, { key: "Enter" });
  else fireEvent.blur(input);
}

describe("the game window's size", () => {
  it.each([
    ["a width alone fills in the height at 16:9", {}, "Width", "1920", [1920, 1080]],
    ["a height alone fills in the width at 16:9", {}, "Height", "900", [1600, 900]],
    ["clearing the width clears both", { windowWidth: 1920, windowHeight: 1080 }, "Width", "", [0, 0]],
    ["a width beyond the screen rule is held at its largest", {}, "Width", "99999", [7680, 4320]],
    ["a width below the least is held at it", {}, "Width", "12", [320, 240]],
    ["a height beyond the rule beside a width is held at its largest", { windowWidth: 1280, windowHeight: 720 }, "Height", "9000", [1280, 4320]],
  ])("%s", async (_name, config, side, typed, size) => {
    const page = await gamePage(config);
    enter(field(side), typed, "enter");
    const [last] = (await page.saved()).slice(-1);
    expect([last?.windowWidth, last?.windowHeight]).toEqual(size);
    expect([field("Width").value, field("Height").value]).toEqual(size.map((value) => (value === 0 ? "" : String(value))));
  });

  it("offers the default size while a width is set, and saves nothing for an unchanged size", async () => {
    const page = await gamePage({ windowWidth: 1280, windowHeight: 720 });
    enter(field("Width"), "1280");
    expect(await page.saved()).toEqual([]);
    fireEvent.click(byId("sizeDefault"));
    expect((await page.saved()).map((config) => [config.windowWidth, config.windowHeight])).toEqual([[0, 0]]);
    expect(byId("sizeDefault")).toBeNull();
  });
});

describe("the game settings", () => {
  it("saves the window title on every change, at most 64 characters, once after the last", async () => {
    const page = await gamePage();
    const title = field("Window title");
    expect(title.maxLength).toBe(64);
    fireEvent.change(title, { target: { value: "Zorv" } });
    fireEvent.change(title, { target: { value: "Zorv PvP" } });
    expect((await page.saved()).map((config) => config.gameWindowTitle)).toEqual(["Zorv PvP"]);
  });

  it("steps the memory with the keys within 1 to 8 GB and marks the machine's recommendation", async () => {
    const page = await gamePage({ memoryGb: 7 });
    const slider = screen.getByRole("slider", { name: "Game memory", hidden: true });
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    expect(slider.getAttribute("aria-valuenow")).toBe("8");
    expect(byId("memoryHint").textContent).toBe("This PC has 16 GB. 4 GB is recommended for the game");
    expect(document.querySelector(".tick.rec")?.textContent).toBe("4");
    fireEvent.click(byId("memoryUse"));
    expect((await page.saved()).map((config) => config.memoryGb)).toEqual([4]);
    expect(byId("memoryUse")).toBeNull();
  });

  it("holds a stored memory out of range to its limits on the page before it is saved", async () => {
    const page = await gamePage({ memoryGb: 64 });
    expect(screen.getByRole("slider", { name: "Game memory", hidden: true }).getAttribute("aria-valuenow")).toBe("8");
    fireEvent.keyDown(screen.getByRole("slider", { name: "Game memory", hidden: true }), { key: "ArrowLeft" });
    expect((await page.saved()).map((config) => config.memoryGb)).toEqual([7]);
  });

  it("names only the recommendation when the machine's memory is unknown", async () => {
    await gamePage({}, { machine: { totalMemory: null, recommendedGb: 3 } });
    expect(byId("memoryHint").textContent).toBe("3 GB is recommended for the game");
  });

  it("takes the Java options on leaving the field when they changed, and the switches at once", async () => {
    const page = await gamePage();
    const options = field("Extra Java options, e.g. -XX:+UseStringDeduplication");
    expect([options.maxLength, options.getAttribute("spellcheck")]).toEqual([512, "false"]);
    fireEvent.change(options, { target: { value: "-XX:+UseG1GC" } });
    expect(await page.saved()).toEqual([]);
    fireEvent.blur(options);
    fireEvent.click(screen.getByRole("switch", { name: "Start in full screen", hidden: true }));
    fireEvent.click(screen.getByRole("switch", { name: "Tuned garbage collection", hidden: true }));
    expect(await page.saved()).toEqual([expect.objectContaining({ jvmArgs: "-XX:+UseG1GC", fullscreen: true, tunedGc: false })]);
  });

  it("switches the game channel through the back end and shows its refusal", async () => {
    const refusal = { code: "repair.failure.busy", detail: null };
    let answer: () => Promise<unknown> = () => Promise.resolve("beta");
    const page = await gamePage({}, { set_game_channel: () => answer() });
    const beta = screen.getByRole("switch", { name: "Receive game beta updates", hidden: true });
    fireEvent.click(beta);
    expect((beta as HTMLButtonElement).disabled).toBe(true);
    await page.settle();
    expect(page.argsOf("set_game_channel")).toEqual([{ channel: "beta" }]);
    expect([beta.getAttribute("aria-checked"), (beta as HTMLButtonElement).disabled]).toEqual(["true", false]);
    answer = () => Promise.reject(refusal);
    fireEvent.click(beta);
    await page.settle();
    expect(beta.getAttribute("aria-checked")).toBe("true");
    expect(toasts()).toHaveLength(1);
  });

  it("resets the settings, dropping a change not saved yet", async () => {
    const page = await gamePage({}, { reset_settings: sampleConfig({ memoryGb: 2, language: "en_us", gameWindowTitle: "" }) });
    fireEvent.change(field("Window title"), { target: { value: "Mine" } });
    fireEvent.click(byId("resetSettings"));
    await page.settle();
    expect(await page.saved()).toEqual([]);
    expect(field("Window title").value).toBe("");
    expect(toasts()).toEqual(["Settings reset"]);
  });
});
