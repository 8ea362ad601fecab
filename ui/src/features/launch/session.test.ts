import { describe, expect, it } from "vitest";
import type { SessionSummary } from "../../service/records/launch";
import { initialState, type AppState } from "../../state/logic";
import { createStore } from "../../state/store";
import { sampleBoot } from "../../testing/samples";
import { scriptedService } from "../../testing/scriptedService";
import { useFakeTimersPerTest } from "../../testing/fakeTime";
import { settle } from "../../testing/settle";
import { createSessionController, type SessionOptions } from "./session";

const crash = (endedAt: number): SessionSummary => ({
  endedAt,
  seconds: 30,
  code: 1,
  server: null,
  servers: [],
  shots: [],
  crash: { cause: "unknown", detail: null, report: null },
});

function setup(options: { session?: SessionSummary | null; quiet?: boolean } = {}) {
  const script = scriptedService<SessionOptions["service"]>(["machine", "ackSession", "playHistory"]);
  // Reads the test does not look at answer at once.
  Object.assign(script.answers, { machine: { totalMemory: 1, recommendedGb: 2 }, ackSession: null });
  if (options.quiet !== false) script.answers.playHistory = null;
  const app = createStore<AppState>(initialState(sampleBoot(), { still: true }));
  const extras = createSessionController({
    service: script.service,
    session: options.session ?? null,
    host: { state: app, offerSheet: (sheet) => app.set({ ...app.get(), sheet }) },
  });
  unmountAfter(extras.mount());
  const patchApp = (changes: Partial<AppState>) => app.set({ ...app.get(), ...changes });
  return { ...script, app, patchApp, extras };
}

const unmountAfter = useFakeTimersPerTest();

describe("crash sheet", () => {
  it("waits for an open sheet to close, and opens once per session", async () => {
    const { app, patchApp } = setup();
    patchApp({ sheet: "update" });
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: crash(100) }));
    expect(app.get().sheet).toBe("update");
    patchApp({ sheet: null });
    expect(app.get().sheet).toBe("crash");
    patchApp({ sheet: null });
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: { ...crash(100) } }));
    expect(app.get().sheet).toBe(null);
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: crash(200) }));
    expect(app.get().sheet).toBe("crash");
  });

  it("opens at start for a crashed boot session", () => {
    const { app } = setup({ session: crash(100) });
    expect(app.get().sheet).toBe("crash");
  });

  it("drops a play history that belongs to an earlier session", async () => {
    const { extras, answer } = setup({ quiet: false });
    window.dispatchEvent(new CustomEvent("zorv-session", { detail: crash(100) }));
    answer("playHistory", "before");
    answer("playHistory", "after");
    await settle();
    expect(extras.state.get().history).toBe("after");
    extras.dismissSession();
    expect(extras.state.get().session).toBe(null);
  });
});
