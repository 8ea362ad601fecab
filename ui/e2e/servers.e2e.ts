import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { fakeBridge, screenshotter, usePageHarness } from "./harness";

const harness = usePageHarness();
const screenshot = screenshotter("servers-");

const LIST = [
  { name: "Hub", address: "hub.example.test", icon: null },
  { name: "Far away", address: "far.example.test:25570", icon: null },
];
const STATUS = { online: true, latencyMs: 42, players: 1234, max: 5000, version: "1.8.9", motd: "§6Gold §lbold", favicon: null };

describe("the servers page inside the launcher", () => {
  it("lists, pings, adds and reorders through the back end's commands", async () => {
    const page = await harness.openWithBridge(
      {
        replies: { boot: sampleBoot(), server_list: LIST, server_ping: STATUS, server_add: [...LIST, { name: "New", address: "new.example.test", icon: null }] },
        rules: { server_reorder: { reply: [LIST[1], LIST[0]] } },
      },
      { query: "still&noscene&noavatar", media: { reducedMotion: "reduce" } },
    );
    const bridge = fakeBridge(page);
    await page.getByRole("button", { name: "Servers", exact: true }).click();
    await page.locator('.view[data-v="servers"]:not([hidden]) .server-row').first().waitFor();
    await page.locator(".server-row .signal.s5").nth(1).waitFor();
    expect(await bridge.argsOf("server_ping")).toEqual([{ address: "hub.example.test" }, { address: "far.example.test:25570" }]);
    expect(await page.locator(".server-row").first().locator(".server-players").innerText()).toBe("1,234 / 5,000 players");
    expect(await page.locator(".server-row .lit").count()).toBe(10);
    await screenshot(page, "list");

    await page.locator("#serverAddress").fill("  new.example.test ");
    await page.locator("#serverAddress").press("Enter");
    await bridge.waitForCalls("server_add");
    expect(await bridge.argsOf("server_add")).toEqual([{ name: "new.example.test", address: "new.example.test" }]);
    await page.locator('.server-row[data-address="new.example.test"]').waitFor();

    await page.locator('.server-row[data-address="far.example.test:25570"]').dragTo(page.locator('.server-row[data-address="hub.example.test"]'), {
      targetPosition: { x: 20, y: 2 },
    });
    await bridge.waitForCalls("server_reorder");
    expect(await bridge.argsOf("server_reorder")).toEqual([{ addresses: ["far.example.test:25570", "hub.example.test", "new.example.test"] }]);
  });
});
