import { describe, expect, it, vi } from "vitest";
import type { SceneInfo } from "../../service/records/media";
import { scriptedService } from "../../testing/scriptedService";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { settle } from "../../testing/settle";
import { createMediaController, type MediaOptions } from "./controller";
import { LONGEST_TIMER_MS, visibleScene } from "./logic";

function setup(options: { quiet?: boolean } = {}) {
  const script = scriptedService<MediaOptions["service"]>(["backdropImage", "backdropSet", "backdropClear", "homeScene"]);
  // Reads the test does not look at answer at once.
  if (options.quiet !== false) Object.assign(script.answers, { backdropImage: null, homeScene: null });
  const extras = createMediaController({ service: script.service, dialogTitle: () => "Choose a background picture" });
  unmountAfter(extras.mount());
  return { ...script, extras };
}

const unmountAfter = useFakeTimersPerTest();

describe("backdrop", () => {
  it("lets a change made meanwhile outrank the first read", async () => {
    const { extras, answer } = setup({ quiet: false });
    const setting = extras.setBackdrop("/pictures/own.png");
    answer("backdropSet", "data:own");
    expect(await setting).toBe(true);
    answer("backdropImage", "data:old");
    await settle();
    expect(extras.state.get().backdrop).toBe("data:own");
  });

  it("tells whether the file dialog gave a picture", async () => {
    const { extras, answer } = setup();
    const cancelled = extras.setBackdrop(null);
    answer("backdropSet", null);
    expect(await cancelled).toBe(false);
  });
});

describe("home scene", () => {
  const scene = (id: string, endsAt: number | null = null): SceneInfo => ({
    id,
    revision: 1,
    endsAt,
    footX: 0.625,
    footY: 0.78,
    action: null,
    caption: null,
    photoType: "image/jpeg",
    photo: "data:image/jpeg;base64,",
  });

  it("asks for the cached scene, then a fresh one, then every 30 minutes, and keeps the newer answer", async () => {
    const { extras, answer, count } = setup({ quiet: false });
    expect(count("homeScene")).toBe(2);
    answer("homeScene", scene("cached"));
    answer("homeScene", scene("fresh"));
    await settle();
    expect(extras.state.get().scene?.id).toBe("fresh");
    vi.advanceTimersByTime(30 * 60_000);
    expect(count("homeScene")).toBe(3);
  });

  it("drops a cached answer that arrives after the fresh one", async () => {
    const { extras, answer, calls } = setup({ quiet: false });
    expect(calls.filter((entry) => entry.command === "homeScene").map((entry) => entry.args)).toEqual([[false], [true]]);
    answer("homeScene", scene("fresh"), 1);
    await settle();
    answer("homeScene", scene("cached"));
    await settle();
    expect(extras.state.get().scene?.id).toBe("fresh");
  });

  it.each([
    ["in a minute", 60_000],
    ["beyond the longest timer", LONGEST_TIMER_MS + 60_000],
  ])("hides a scene whose end comes %s, at that moment", async (_name, ahead) => {
    const { extras, answer } = setup({ quiet: false });
    const endsAt = Date.now() + ahead;
    answer("homeScene", scene("s", endsAt));
    await settle();
    const shown = () => visibleScene(extras.state.get().scene, true, Date.now(), extras.state.get().sceneEndedMark);
    vi.advanceTimersByTime(ahead - 1);
    expect(shown()?.id).toBe("s");
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(null);
    expect(extras.state.get().sceneEndedMark).toBe(endsAt);
  });
});
