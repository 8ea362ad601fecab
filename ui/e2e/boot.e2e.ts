import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { bridgeRecord, fakeBridge, usePageHarness } from "./harness";

const harness = usePageHarness();

const EVENTS = [
  "launch-event",
  "accounts-changed",
  "repair-event",
  "directory-event",
  "update-event",
  "session-ended",
  "window-leaving",
  "close-blocked",
];

describe("start-up inside the shell", () => {
  it("asks for the snapshot, renders the whole frame, shows the window, then listens and starts the background work", async () => {
    const page = await harness.openWithBridge({ replies: { boot: sampleBoot() } });
    const bridge = fakeBridge(page);
    await bridge.waitForCalls("check_update");

    const { log, shows } = await bridgeRecord(page);
    const steps = log.map((entry) => entry.command ?? (entry.listen ? `listen ${entry.listen}` : `window ${entry.window}`));
    expect(steps.slice(0, 13)).toEqual([
      "boot",
      "window show",
      ...EVENTS.map((event) => `listen ${event}`),
      "page_ready",
      "changelog",
      "check_update",
    ]);
    expect(log[0]?.args).toEqual({});
    // The first paint already held the page: the sidebar, its account and the home page.
    expect(shows).toHaveLength(1);
    expect(shows[0]).toContain("About");
    expect(shows[0]).toContain("Alex");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en-us");
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--photo"))).toMatch(/^url\(".*home-photo.*\.jpg"\)$/);
    // The stand-in service for plain browsers is never even loaded.
    expect(harness.requested().filter((path) => path.includes("demo"))).toEqual([]);
  });

  it.each([
    ["an error value", { code: "config.loadFailed", detail: "disk gone" }, "config.loadFailed: disk gone"],
    ["an error value without detail", { code: "unknown", detail: null }, "unknown"],
    ["a shell refusal", "unknown command boot", "unknown command boot"],
  ])("says so when boot fails with %s, shows the window and can close it", async (_case, failure, line) => {
    const page = await harness.openWithBridge({ rejections: { boot: failure } });

    const panel = page.getByRole("alert");
    await panel.getByRole("heading", { name: "The launcher could not start" }).waitFor();
    expect(await panel.innerText()).toContain(line);
    await page.getByRole("button", { name: "Close" }).click();
    await fakeBridge(page).waitForCalls("close");
    const record = await bridgeRecord(page);
    expect(record.shows).toHaveLength(1);
    expect(record.shows[0]).toContain(line);
    // Nothing else ran: no listeners, no background work.
    expect(record.calls.map((call) => call.command)).toEqual(["boot"]);
  });

  it("boots again from the failure panel", async () => {
    const page = await harness.openWithBridge({
      rules: { boot: [{ reject: { code: "unknown", detail: "first try" } }, { refuse: "second try" }, { reply: sampleBoot() }] },
    });
    await page.getByText("unknown: first try").waitFor();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByText("second try").waitFor();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("button", { name: "About" }).waitFor();
    await fakeBridge(page).waitForCalls("page_ready");
    expect((await bridgeRecord(page)).shows).toHaveLength(3);
  });
});

describe("start-up in a plain browser", () => {
  it("runs the frame on the in-memory stand-in service", async () => {
    const page = await harness.openPlain();
    await page.getByRole("button", { name: "主页" }).waitFor();
    expect(await page.locator(".foot-version").innerText()).toBe("v2.0.0");
    expect(harness.requested().some((path) => /\/assets\/demoService-[\w-]+\.js$/.test(path))).toBe(true);
    // The stand-in offers an update, whose sheet opens by itself.
    await page.locator('.sheet[data-m="update"]:not([hidden])').waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "关于" }).click();
    await page.locator('.view[data-v="about"]').waitFor();
    expect(await page.locator(".about-hero").innerText()).toContain("Windows x64");
  });
});
