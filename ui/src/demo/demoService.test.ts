import { describe, expect, it } from "vitest";
import { createService } from "../service/service";
import { recordingBridge } from "../testing/recordingBridge";
import { createDemoService } from "./demoService";

describe("demo service", () => {
  it("has exactly the members of the launcher's service", () => {
    const real = createService(recordingBridge(), { language: () => "en_us" });
    const demo = createDemoService({ defaultSkin: "skin", defaultHead: "head" });
    expect(Object.keys(demo).sort()).toEqual(Object.keys(real).sort());
  });

  it("keeps settings and accounts in memory, but never the channels through a save", async () => {
    const demo = createDemoService({ defaultSkin: "skin", defaultHead: "head" });
    const boot = await demo.boot();
    await demo.saveConfig({ ...boot.config, memoryGb: 6, launcherChannel: "beta" });
    await demo.addOffline("Steve", null);
    const again = await demo.boot();
    expect(again.config).toMatchObject({ memoryGb: 6, launcherChannel: "stable" });
    expect(again.accounts.current).toBe("Steve");
    expect(again.accounts.accounts.find((account) => account.name === "Alex")?.head).toBe("head");
  });
});
