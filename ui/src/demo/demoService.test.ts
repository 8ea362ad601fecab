import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createService, type EventHandlers, type Service } from "../service/service";
import type { Tagged } from "../service/types";
import { NO_SWITCHES, readSwitches, type PreviewSwitches } from "../state/switches";
import { REPLY_SHAPES } from "../service/commands";
import { shapeOf } from "../service/shapes";
import { callMethod, contract } from "../testing/contract";
import { recordingBridge } from "../testing/recordingBridge";
import { sampleCapesView } from "./capes";
import { sampleActivity } from "./community";
import { createDemo, createDemoService } from "./demoService";
import { seededRandom } from "./random";

const assets = { defaultSkin: "skin", defaultHead: "head" };

function demo(query = "") {
  const switches: PreviewSwitches = query === "" ? NO_SWITCHES : readSwitches(query);
  const service = createDemoService(assets, switches);
  const events: { at: number; name: string; payload: unknown }[] = [];
  const start = Date.now();
  const record = (name: string) => (payload?: unknown) => events.push({ at: Date.now() - start, name, payload });
  const handlers: EventHandlers = {
    launch: record("launch"),
    accounts: record("accounts"),
    repair: record("repair"),
    directory: record("directory"),
    update: record("update"),
    closeBlocked: record("closeBlocked"),
    sessionEnded: record("sessionEnded"),
    leaving: record("leaving"),
  };
  service.subscribe(handlers);
  service.onMusic((event: Tagged) => events.push({ at: Date.now() - start, name: "music", payload: event }));
  return { service, events, typesOf: (name: string) => events.filter((event) => event.name === name).map((event) => (event.payload as Tagged).type) };
}

/** The outcome of a call once the simulated time has passed: its answer or its error code. */
async function outcome(call: Promise<unknown>, ms = 5_000): Promise<unknown> {
  const settled = call.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: (error as { code?: string }).code ?? error }),
  );
  await vi.advanceTimersByTimeAsync(ms);
  return settled;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("demo service", () => {
  it("has exactly the members of the launcher's service", () => {
    const real = createService(recordingBridge(), { language: () => "en_us" });
    expect(Object.keys(createDemoService(assets)).sort()).toEqual(Object.keys(real).sort());
  });

  it("keeps settings and accounts in memory, but never the channels through a save", async () => {
    const { service } = demo();
    const boot = await service.boot();
    await service.saveConfig({ ...boot.config, memoryGb: 6, launcherChannel: "beta" });
    await service.addOffline("Steve", null);
    const again = await service.boot();
    expect(again.config).toMatchObject({ memoryGb: 6, launcherChannel: "stable", language: "zh_cn", welcomed: true });
    expect(again.accounts.current).toBe("Steve");
    expect(again.accounts.accounts.find((account) => account.name === "Alex")?.head).toBe("head");
    expect(again.logs).toHaveLength(9);
    expect(new Set(again.logs.map((line) => line.cls))).toEqual(new Set(["l-info", "l-warn", "l-err", "l-cmd"]));
  });

  it.each([
    ["", null, null],
    ["?session=crash", "outOfMemory", null],
    ["?state=run", null, "running"],
    ["?state=offline", null, "starting"],
    ["?state=elsewhere", null, null],
  ])("starts from the switches %s", async (query, crash, launch) => {
    const boot = await demo(query).service.boot();
    expect((boot.session?.crash as { cause?: string } | null)?.cause ?? null).toBe(crash);
    expect(boot.launch?.type ?? null).toBe(launch);
  });
});

describe("demo rules", () => {
  type Row = [name: string, query: string, call: (service: Service) => Promise<unknown>, expected: unknown];
  const refused = (code: string) => ({ error: code });
  const rows: Row[] = [
    ["a 12-character link code", "", (s) => s.bindCodePreview("AB12CD34EF56"), { value: expect.objectContaining({ accountHint: expect.any(String) }) }],
    ["an 11-character link code", "", (s) => s.bindCodePreview("AB12CD34EF5"), refused("bind.linkCodeInvalid")],
    ["a link code with a sign", "", (s) => s.bindCodePreview("AB12CD34EF5!"), refused("bind.linkCodeInvalid")],
    ["a site already linked", "?zorv=siteLinked", (s) => s.bindSite(false), refused("bind.siteAlreadyLinked")],
    ["a site window closed", "?zorv=unlinked", (s) => Promise.all([s.bindSite(true), s.bindSiteCancel()]), refused("bind.siteClosed")],
    ["linking on the site", "?zorv=unlinked", (s) => s.bindSite(false).then(() => s.communityStatus()), { value: expect.objectContaining({ mode: "linked" }) }],
    ["a bad redemption code", "", (s) => s.redeemPreview("my-bad-code"), refused("redeem.invalid")],
    ["a cape code", "", (s) => s.redeemPreview("summer-cape"), { value: expect.objectContaining({ product: "CAPE_ADDON", durationMonths: 3 }) }],
    ["a plan code", "", (s) => s.redeemPreview("HELLO"), { value: expect.objectContaining({ product: "SUPPORTER", durationDays: 31 }) }],
    ["activity before linking", "?zorv=unlinked", (s) => s.communityActivity(), refused("community.notLinked")],
    ["activity of an offline account", "", (s) => s.switchAccount("Builder").then(() => s.communityActivity()), refused("community.offline")],
    ["the status of an offline account", "", (s) => s.switchAccount("Builder").then(() => s.communityStatus()), { value: expect.objectContaining({ mode: "offline" }) }],
    ["a listed server in another case", "", (s) => s.serverAdd("Again", "PLAY.zorvcraft.net"), refused("server.exists")],
    ["a LAN server", "", (s) => s.serverPing("192.168.1.20"), { value: expect.objectContaining({ online: false }) }],
    ["a song link that is no web address", "", (s) => s.musicDownload("ftp://songs/a.mp3"), refused("music.badLink")],
    ["a song link of blanks", "", (s) => s.musicDownload("  https://  "), refused("music.badLink")],
    ["a second song download", "", (s) => s.musicDownload("https://a").then(() => s.musicDownload("https://b")), refused("music.busy")],
    ["a file that is no song", "", (s) => s.musicAdd(new File(["x"], "song.flac")), refused("music.notAudio")],
    ["a song without a cover", "", (s) => s.musicList().then((songs) => s.musicCover(songs[2]?.path ?? "")), refused("music.noCover")],
    ["renaming a song that is gone", "", (s) => s.musicRename("C:\\nowhere.mp3", "x"), refused("music.gone")],
    ["a file that is no ZIP", "", (s) => s.installPack(new File(["x"], "pack.rar")), refused("pack.invalid")],
    ["a shader ZIP", "", (s) => s.installPack(new File(["x"], "My SHADER pack.zip")), { value: { kind: "shaderPack", name: "My SHADER pack.zip" } }],
    ["a cancelled sign-in", "", (s) => Promise.all([s.loginMicrosoft(null), s.cancelLogin()]), refused("login.cancelled")],
    ["a cape change with an old revision", "", (s) => s.renameCape("Alex", "custom:7b0e", "x", 0), refused("cape.conflict")],
    ["a repair before any check", "", (s) => s.startRepair(), { value: null }],
    ["an offline name of two letters", "", (s) => s.addOffline("Al", null), refused("login.invalidName")],
    ["an offline name with a hyphen", "", (s) => s.addOffline("Al-ex", null), refused("login.invalidName")],
    [
      "an offline account under a Microsoft account's name",
      "",
      (s) => s.addOffline("Builder", null).then(() => s.addOffline("Alex", "C:\\skin.png")),
      { value: expect.objectContaining({ current: "Alex", accounts: [expect.objectContaining({ name: "Alex", type: "MICROSOFT" }), expect.objectContaining({ name: "Builder" })] }) },
    ],
    ["an offline account with a skin", "", (s) => s.addOffline("Steve_2", "C:\\skin.png"), { value: expect.objectContaining({ accounts: expect.arrayContaining([{ name: "Steve_2", type: "OFFLINE", state: "signedOut", skin: "skin", head: "head" }]) }) }],
    ["switching to an account that is not there", "", (s) => s.switchAccount("alex"), refused("account.notFound")],
    ["a launch without an account", "", (s) => s.removeAccount("Alex").then(() => s.removeAccount("Builder")).then(() => s.startLaunch()), refused("launch.noAccount")],
    ["a second launch", "", (s) => s.startLaunch().then(() => s.startLaunch()), refused("launch.alreadyRunning")],
  ];

  it.each(rows)("%s", async (_name, query, call, expected) => {
    expect(await outcome(call(demo(query).service))).toEqual(expected);
  });

  it("fills the wardrobe up to 60 skins", async () => {
    const { service } = demo();
    for (let i = 1; i < 60; i++) await outcome(service.skinAdd(`skin ${i}`, "AA=="), 200);
    expect(await outcome(service.skinAdd("one more", "AA=="), 200)).toEqual(refused("skin.full"));
  });

  it("sorts servers by the given order in any case, unknown ones last", async () => {
    const { service } = demo();
    const sorted = (await outcome(service.serverReorder(["192.168.1.20", "PLAY.ZORVCRAFT.NET"]))) as { value: { address: string }[] };
    expect(sorted.value.map((entry) => entry.address)).toEqual(["192.168.1.20", "play.zorvcraft.net", "mc.friends-of-zorv.org:25570"]);
  });

  it("searches configs without regard to case, six to a page, and filters by tag", async () => {
    const { service } = demo();
    const first = (await outcome(service.configLibrary("", 1, "", "", "new"))) as { value: { items: unknown[]; pages: number } };
    expect(first.value).toMatchObject({ pages: 2 });
    expect(first.value.items).toHaveLength(6);
    const found = (await outcome(service.configLibrary("max", 1, "", "", "new"))) as { value: { items: { title: string }[] } };
    expect(found.value.items.map((entry) => entry.title)).toEqual(["Max FPS"]);
    const tagged = (await outcome(service.configLibrary("", 1, "cinematic", "", "new"))) as { value: { items: { tags: string[] }[] } };
    expect(tagged.value.items.every((entry) => entry.tags.includes("cinematic"))).toBe(true);
  });
});

// What the demo's long jobs show the page, in order, and how they end; not how long they take.
describe("demo timelines", () => {
  /** Long enough for any of the demo's jobs to end. */
  const SETTLED = 60_000;
  const at = (events: { at: number; name: string; payload: unknown }[], type: string) =>
    events.findIndex((event) => (event.payload as Tagged | null)?.type === type);
  const rising = (values: number[]) => values.every((value, i) => i === 0 || value >= (values[i - 1] ?? 0));

  it("plays a launch: checks up to every file, then starting, running, exited and the session", async () => {
    const { service, events } = demo();
    await outcome(service.startLaunch(), SETTLED);
    const checks = events.filter((event) => event.name === "launch" && (event.payload as Tagged).type === "check").map((event) => event.payload as { done: number; total: number });
    expect(rising(checks.map((check) => check.done))).toBe(true);
    expect(checks.at(-1)?.done).toBe(checks.at(-1)?.total);
    const steps = [at(events, "check"), at(events, "starting"), at(events, "running"), at(events, "exited")];
    expect(steps.every((index) => index >= 0)).toBe(true);
    expect([...steps].sort((x, y) => x - y)).toEqual(steps);
    expect(events.at(-1)).toMatchObject({ name: "sessionEnded", payload: { code: 0, crash: null } });
  });

  it("logs the launch as the launcher does, masking the token on the command line", async () => {
    const { service, events } = demo();
    await outcome(service.startLaunch("mc.example.org"), SETTLED);
    const lines = events.filter((event) => (event.payload as Tagged).type === "log").map((event) => event.payload as { cls: string; text: string });
    expect(lines[0]).toEqual({ type: "log", cls: "l-info", text: "INFO Launch identity: username=Alex, type=Microsoft" });
    expect(lines.map((line) => line.text)).toEqual(
      expect.arrayContaining(["INFO Joining mc.example.org (mc.example.org:25565)", "INFO Game process started", "INFO Game process exited with code 0"]),
    );
    expect(lines.find((line) => line.cls === "l-cmd")?.text).toMatch(/^CMD java -Xmx4G .* --accessToken \*\*\*$/);
  });

  it("crashes at once when more memory is set than the machine can give, and runs with less", async () => {
    const { service, events } = demo();
    const boot = await service.boot();
    await service.saveConfig({ ...boot.config, memoryGb: 8 });
    await outcome(service.startLaunch(), SETTLED);
    expect(at(events, "running")).toBe(-1);
    expect(events.at(-1)).toMatchObject({
      name: "sessionEnded",
      payload: { code: 1, crash: { cause: "memoryTooHigh", detail: "Could not reserve enough space for 8388608KB object heap", report: null } },
    });
    await service.saveConfig({ ...boot.config, memoryGb: (await service.machine()).recommendedGb });
    await outcome(service.startLaunch(), SETTLED);
    expect(events.at(-1)).toMatchObject({ name: "sessionEnded", payload: { crash: null } });
  });

  it("checks a Microsoft account again after a switch", async () => {
    const { service, events } = demo();
    await service.switchAccount("Builder");
    const view = await outcome(service.switchAccount("Alex"), 0);
    expect(view).toMatchObject({ value: { current: "Alex", accounts: [expect.objectContaining({ state: "verifying" }), expect.anything()] } });
    await vi.advanceTimersByTimeAsync(SETTLED);
    expect(events.at(-1)).toMatchObject({ name: "accounts", payload: { current: "Alex", accounts: [expect.objectContaining({ state: "online" }), expect.anything()] } });
  });

  it("stops a launch that is cancelled before the game starts", async () => {
    const { service, events } = demo();
    await outcome(service.startLaunch(), 0);
    await outcome(service.cancelLaunch(), SETTLED);
    expect(events.at(-1)?.payload).toEqual({ type: "failed", code: "launch.cancelled", detail: null });
    expect(at(events, "starting")).toBe(-1);
  });

  it("prepares the game by downloading, then unpacking the package", async () => {
    const { service, events } = demo();
    await outcome(service.prepareGame(), SETTLED);
    const packages = events.filter((event) => (event.payload as Tagged).type === "package").map((event) => event.payload as { stage: string; percent: number });
    const stages = packages.map((step) => step.stage);
    expect(stages.lastIndexOf("download")).toBeLessThan(stages.indexOf("extract"));
    expect(rising(packages.filter((step) => step.stage === "download").map((step) => step.percent))).toBe(true);
    expect(packages.at(-1)).toMatchObject({ stage: "extract", percent: 100 });
    expect((events.at(-1)?.payload as Tagged).type).toBe("prepared");
  });

  it("repairs every file the check found", async () => {
    const { service, events } = demo();
    await outcome(service.startCheck(), SETTLED);
    expect(events.find((event) => (event.payload as Tagged).type === "checked")?.payload).toMatchObject({
      result: { total: 1_280, missing: 12, mismatched: 4, downloadFiles: 16 },
    });
    await outcome(service.startRepair(), SETTLED);
    expect(events.at(-1)).toMatchObject({ name: "repair", payload: { type: "finished", result: { repaired: 16 } } });
  });

  it("downloads an update with rising progress, and the demo ends it as cancelled", async () => {
    const { service, typesOf, events } = demo();
    await outcome(service.startUpdate(), SETTLED);
    const types = typesOf("update");
    expect(types.at(-1)).toBe("cancelled");
    expect(new Set(types.slice(0, -1))).toEqual(new Set(["progress"]));
    const percents = events.filter((event) => event.name === "update" && (event.payload as Tagged).type === "progress").map((event) => (event.payload as { percent: number }).percent);
    expect(rising(percents)).toBe(true);
  });

  it.each([
    ["https://songs.example/festival", "finished"],
    ["https://songs.example/fail", "failed"],
  ])("downloads the song %s: its title, progress, the conversion, then the outcome", async (url, last) => {
    const { service, typesOf } = demo();
    await outcome(service.musicDownload(url), SETTLED);
    const types = typesOf("music");
    expect(types[0]).toBe("title");
    expect(types.slice(-2)).toEqual(["converting", last]);
    expect(new Set(types.slice(1, -2))).toEqual(new Set(["progress"]));
  });

  it("moves the game folder and keeps the new root", async () => {
    const { service, events, typesOf } = demo();
    const target = (await outcome(service.pickDirectory("Choose the game folder"), 0)) as { value: string };
    await outcome(service.applyDirectory("move", target.value), SETTLED);
    expect(typesOf("directory").at(-1)).toBe("finished");
    expect(events.at(-1)).toMatchObject({ name: "directory", payload: expect.objectContaining({ type: "finished", gameRoot: target.value }) });
    expect((await service.boot()).gameRoot).toBe(target.value);
  });

  it("undoes a folder change that is cancelled", async () => {
    const { service, events, typesOf } = demo();
    await outcome(service.applyDirectory("move", "D:\\Games\\Other"), 0);
    await outcome(service.cancelDirectory(), 0);
    expect(typesOf("directory").at(-1)).toBe("failed");
    expect(events.at(-1)?.payload).toEqual({ type: "failed", code: "directory.cancelled", detail: null });
    expect((await service.boot()).gameRoot).not.toBe("D:\\Games\\Other");
  });
});

describe("demo samples", () => {
  const count = (query: string | null) => {
    const view = sampleCapesView(query);
    const groups: Record<string, number> = {};
    for (const item of view.items) groups[item.group] = (groups[item.group] ?? 0) + 1;
    return { mode: view.mode, groups, management: view.management };
  };

  it.each([
    [null, { basic: 2, custom: 2, animated: 3, granted: 1, official: 2, builtin: 8 }, { used: 2, limit: 5, canUpload: true }],
    ["lapsed", { basic: 2, custom: 3, animated: 3, granted: 1, official: 2, builtin: 8 }, { canUpload: false, canWearCustom: false }],
    ["full", { basic: 2, custom: 5, animated: 3, granted: 1, official: 2, builtin: 8 }, { used: 5, limit: 5, canUpload: false }],
    ["empty", { basic: 2, official: 2, builtin: 8 }, { used: 0, animatedEnabled: false }],
  ])("gives the cape library %s", (variant, groups, management) => {
    expect(count(variant)).toMatchObject({ mode: "library", groups, management });
  });

  it("gives an unbound view without management", () => {
    expect(count("unbound")).toMatchObject({ mode: "unbound", management: null });
  });

  it("counts an upload against the library and gives its picture back as sent", async () => {
    const { service } = demo();
    const uploaded = (await outcome(service.uploadCape("Alex", "Mine", "iVBORw0K", "request"))) as { value: { uploaded: { key: string }; management: { used: number } } };
    expect(uploaded.value.management.used).toBe(3);
    expect(await outcome(service.capeImage(uploaded.value.uploaded.key))).toEqual({ value: "data:image/png;base64,iVBORw0K" });
  });

  it("draws its activity from the minimal standard generator with seed 7", () => {
    const random = seededRandom(7);
    expect([random(), random()].map((value) => Math.round(value * 2_147_483_646) + 1)).toEqual([117_649, 1_977_326_743]);
    expect(sampleActivity(Date.UTC(2026, 4, 1))).toEqual(sampleActivity(Date.UTC(2026, 4, 1)));
  });

  it("answers one announcement only with the switch notice", async () => {
    expect((await demo().service.announcements("en_us")).items).toEqual([]);
    const { items = [] } = await demo("?notice").service.announcements("en_us");
    expect(items).toHaveLength(1);
    const full = await demo("?notice").service.announcement(items[0]?.id ?? "", "en_us");
    const types = new Set((full.blocks as { type: string }[]).map((block) => block.type));
    expect(types).toEqual(new Set(["heading", "paragraph", "list", "quote", "divider", "image", "section"]));
  });
});

describe("preview samples", () => {
  it("gives the repair and folder sheets a checked report and a plan", () => {
    const { preview } = createDemo(assets, readSwitches("?modal=dir"));
    expect(preview.switches.modal).toBe("dir");
    expect(preview.plan).toMatchObject({ problem: null });
    expect(preview.check).toMatchObject({ total: 1_280 });
  });
});

describe("demo replies", () => {
  // With the sample arguments these name nothing the demo holds, or ask for what it refuses.
  const REFUSED = new Map<string, string>([
    ["cape_image", "cape.gone"],
    ["wear_cape", "cape.notAllowed"],
    ["rename_cape", "cape.gone"],
    ["delete_cape", "cape.gone"],
    ["upload_animated_cape", "cape.gone"],
    ["skin_update", "skin.gone"],
    ["skin_remove", "skin.gone"],
    ["skin_wear", "skin.gone"],
    ["bind_code_preview", "bind.linkCodeInvalid"],
    ["announcement", "community.failed"],
    ["config_favorite", "community.failed"],
    ["server_remove", "server.gone"],
    ["music_cover", "music.noCover"],
    ["music_add", "music.notAudio"],
    ["music_rename", "music.gone"],
    ["music_download", "music.badLink"],
    ["add_offline_account", "login.invalidName"],
    ["switch_account", "account.notFound"],
  ]);

  it.each(contract.commands.filter((command) => command.when !== "windows" && command.reply !== "bytes"))(
    "$name answers in a shape its reply type allows",
    async (command) => {
      const { service } = demo();
      const result = (await outcome(callMethod(service, command))) as { value: unknown } | { error: unknown };
      if ("error" in result) {
        expect(result.error, command.name).toBe(REFUSED.get(command.name));
        return;
      }
      expect(REFUSED.has(command.name), command.name).toBe(false);
      expect(REPLY_SHAPES[command.name as keyof typeof REPLY_SHAPES], command.name).toContain(shapeOf(result.value));
    },
  );
});
