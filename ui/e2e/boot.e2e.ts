import { describe, expect, it } from "vitest";
import { sampleBoot } from "../src/testing/samples";
import { bridgeRecord, usePageHarness, waitForShow, type FakeBridgeRecord } from "./harness";

const harness = usePageHarness();

describe("first page inside the shell", () => {
  it("renders the boot reply and shows the window once it is rendered", async () => {
    const snapshot = sampleBoot({ gameRoot: "/srv/zorv/game", rootOverridden: true });
    const page = await harness.openWithBridge({ replies: { boot: snapshot } });

    await page.getByRole("heading", { name: "Zorv Launcher" }).waitFor();
    await waitForShow(page);
    expect(await page.getByLabel("Version").innerText()).toBe("2.0.9");
    expect(await page.getByLabel("Platform").innerText()).toBe("linux-x64");
    const roots = await page.getByRole("region", { name: "Game folder" }).innerText();
    expect(roots).toContain("/srv/zorv/game");
    expect(roots).toContain("/home/player/.zorv/game");
    expect(roots).toMatch(/ZORV_GAME_ROOT\s+yes/);
    expect(await page.locator('li[aria-current="true"]').innerText()).toContain("Alex");
    expect(await page.getByRole("region", { name: "Accounts" }).innerText()).toContain("Builder");
    expect(await page.getByRole("region", { name: "Settings" }).innerText()).toMatch(/memoryGb\s+4/);

    const record = await bridgeRecord(page);
    expect(record.calls).toEqual([{ command: "boot", args: {} }]);
    expect(record.shows).toHaveLength(1);
    expect(record.shows[0]).toContain("2.0.9");
    expect(record.shows[0]).toContain("Builder");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en-us");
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
    await page.waitForFunction(() =>
      (window as unknown as { __fakeBridge: FakeBridgeRecord }).__fakeBridge.calls.some((call) => call.window === "close"),
    );
    const record = await bridgeRecord(page);
    expect(record.shows).toHaveLength(1);
    expect(record.shows[0]).toContain(line);
  });

  it("boots again from the failure panel", async () => {
    const page = await harness.openWithBridge({ rejections: { boot: { code: "unknown", detail: "first try" } } });
    await page.getByRole("button", { name: "Try again" }).waitFor();
    await page.evaluate(() => {
      const shell = (window as unknown as { __zorvShell: { invoke(command: string): Promise<unknown> } }).__zorvShell;
      shell.invoke = () => Promise.reject({ code: "unknown", detail: "second try" });
    });
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByText("unknown: second try").waitFor();
  });
});

describe("first page in a plain browser", () => {
  it("says it needs the launcher", async () => {
    const page = await harness.openPlain();
    const notice = page.getByRole("alert");
    await notice.getByRole("heading", { name: "Zorv Launcher" }).waitFor();
    expect(await notice.innerText()).toContain("runs inside the Zorv Launcher");
  });
});
