import { describe, expect, it, vi } from "vitest";
import {
  EVENT_METHODS,
  callMethod,
  callerArgs,
  contract,
  contractMismatches,
  sampleArg,
  type ArgType,
  type ContractCommand,
} from "../testing/contract";
import { freeName } from "../testing/freeName";
import { recordingBridge, type RecordedCall } from "../testing/recordingBridge";
import type { ShellBridge } from "./bridge";
import { EVENT_PAYLOADS, REPLY_SHAPES } from "./commands";
import { RAW_LIMITS, audioType, createService, encodeFileName, type Service } from "./service";

const LINUX_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function setup(userAgent = LINUX_AGENT) {
  const bridge = recordingBridge();
  const service = createService(bridge, { language: () => "ja_jp", userAgent });
  return { bridge, service };
}

function hasType(value: unknown, type: ArgType, optional: boolean): boolean {
  if (value === null) return optional;
  const whole = (low: number, high: number) => Number.isInteger(value) && (value as number) >= low && (value as number) <= high;
  switch (type) {
    case "text": return typeof value === "string";
    case "bool": return typeof value === "boolean";
    case "u32": return whole(0, 4_294_967_295);
    case "i64": return Number.isSafeInteger(value);
    case "u8": return whole(0, 255);
    case "text-list": return Array.isArray(value) && value.every((item) => typeof item === "string");
    case "u32-list": return Array.isArray(value) && value.every((item) => Number.isInteger(item) && item >= 0);
    case "Config":
    case "PageInfo": return typeof value === "object" && !Array.isArray(value);
  }
}

/** Calls a command's method with sample values; gives the caller's arguments and the reply. */
async function callThrough(service: Service, command: ContractCommand) {
  const reply = await callMethod(service, command);
  return { callerArgs: callerArgs(command), reply };
}

describe("service against the shared contract", () => {
  it("has exactly one method per contract method, plus the two event methods", () => {
    const { service } = setup();
    expect(contractMismatches(contract.commands, Object.keys(service))).toEqual([]);
  });

  const [sample = contract.commands[0]!] = contract.commands;
  const methods = contract.commands.map((command) => command.method).concat(EVENT_METHODS);
  /** A new command, named to be none of the commands and methods given. */
  const newCommand = (commands: readonly ContractCommand[], names: readonly string[]): ContractCommand => ({
    ...sample,
    name: freeName("notes_list", commands.map((command) => command.name)),
    method: freeName("notesList", [...names, ...commands.map((command) => command.method)]),
    runs: "async",
  });
  // The sample stays new whatever the contract holds: here also on the contract with a command of the
  // names the sample takes on the real one.
  const taken = newCommand(contract.commands, methods);
  describe.each([
    ["the contract", contract.commands, methods],
    [`the contract with a command ${taken.name}`, [...contract.commands, taken], [...methods, taken.method]],
  ])("on %s", (_contract, commands: ContractCommand[], names: string[]) => {
    const added = newCommand(commands, names);
    it.each([
      ["a new command with its method", [...commands, added], [...names, added.method], []],
      ["a new command without its method", [...commands, added], names, [`${added.name} has no service method ${added.method}`]],
      ["a method without its command", commands, [...names, added.method], [`the service method ${added.method} has no command`]],
      ["a command listed twice", [...commands, { ...sample, method: added.method }], [...names, added.method], [`the command ${sample.name} is listed twice`]],
      ["two commands on one method", [...commands, { ...added, method: sample.method }], names, [`${sample.name} and ${added.name} share the method ${sample.method}`]],
    ])("finds %s", (_name, listed: ContractCommand[], named: string[], problems: string[]) => {
      expect(contractMismatches(listed, named)).toEqual(problems);
    });
  });

  it("finds a command that runs neither way", () => {
    expect(contractMismatches([{ ...sample, runs: "later" as "sync" }], [sample.method])).toEqual([`${sample.name} runs neither sync nor async`]);
  });

  it("types the reply of every command, in the shape category the contract names", () => {
    expect(Object.keys(REPLY_SHAPES).sort()).toEqual(contract.commands.map((command) => command.name).sort());
    for (const command of contract.commands) {
      const shapes: readonly string[] = REPLY_SHAPES[command.name as keyof typeof REPLY_SHAPES];
      // A reply typed as something the page cannot read has no shape.
      expect(shapes.length, command.name).toBeGreaterThan(0);
      if (command.reply === "bytes") expect(shapes, command.name).toEqual(["bytes"]);
      else expect(shapes, command.name).not.toContain("bytes");
    }
  });

  it("types the payload of every event as the contract names it", () => {
    expect(EVENT_PAYLOADS).toEqual(Object.fromEntries(contract.events.map((event) => [event.name, event.payload])));
  });

  it("keeps the raw-body limits the back end enforces", () => {
    for (const command of contract.commands.filter((c) => c.body === "raw")) {
      const limits = RAW_LIMITS[command.name as keyof typeof RAW_LIMITS];
      expect(limits, command.name).toEqual({ limit: command.rawLimit, tooLargeKey: command.tooLargeKey });
    }
  });

  const linuxSent = contract.commands.filter((command) => command.when !== "windows");
  const windowsSent = contract.commands.filter(
    (command) => command.when === "windows" || command.when === "any",
  );

  it.each([
    ...linuxSent.map((command) => ["Linux", command.method, LINUX_AGENT, command] as const),
    ...windowsSent.map((command) => ["Windows", command.method, WINDOWS_AGENT, command] as const),
  ])("%s: %s sends its command's name and argument keys", async (_platform, _method, agent, command) => {
    const { bridge, service } = setup(agent);
    const { callerArgs } = await callThrough(service, command);

    expect(bridge.calls).toHaveLength(1);
    const call = bridge.calls[0] as RecordedCall;
    expect(call.command).toBe(command.name);
    if (command.body === "raw") {
      expect(call.kind).toBe("raw");
      if (call.kind !== "raw") return;
      expect(call.body).toBeInstanceOf(File);
      expect(call.headers).toEqual({ [command.nameHeader as string]: "R%C3%A9sum%C3%A9%20pack.zip" });
      return;
    }
    expect(call.kind).toBe(command.reply === "bytes" ? "bytes" : "invoke");
    if (call.kind === "raw") return;
    const args = call.args ?? {};
    expect(Object.keys(args).sort()).toEqual(command.args.map((arg) => arg.key).sort());
    for (const arg of command.args) expect(hasType(args[arg.key], arg.type, arg.optional), arg.key).toBe(true);
    for (const arg of callerArgs) expect(args[arg.key], arg.key).toEqual(sampleArg(arg.type, arg.key));
  });

  it.each(contract.commands.filter((command) => command.when === "notWindows" && command.args.length > 0 && !command.name.startsWith("backdrop")))(
    "Windows: $method builds a picture address instead of sending $name",
    async (command) => {
      const { bridge, service } = setup(WINDOWS_AGENT);
      const method = service[command.method as keyof Service] as (path: string) => Promise<string>;
      const route = { shot_thumbnail: "thumb", shot_full: "shot", music_cover: "cover" }[command.name];
      await expect(method("C:\\Shots\\a b&c.png")).resolves.toBe(
        `http://zorv.localhost/${route}?path=C%3A%5CShots%5Ca%20b%26c.png`,
      );
      expect(bridge.calls).toEqual([]);
    },
  );
});

describe("page-made values", () => {
  it("gives installConfig fresh random ids on every call", async () => {
    const { bridge, service } = setup();
    await service.installConfig("library", "cfg-1", "PvP", true);
    await service.installConfig("library", "cfg-1", "PvP", true);
    const ids = bridge.calls.flatMap((call) => (call.kind === "invoke" ? [call.args?.fileId, call.args?.recordId] : []));
    expect(ids).toHaveLength(4);
    for (const id of ids) expect(id).toMatch(UUID);
    expect(new Set(ids).size).toBe(4);
  });

  it.each([
    ["skinAdd without slim", (s: Service) => s.skinAdd("Steve", "AAAA"), { name: "Steve", pngBase64: "AAAA", slim: null }],
    ["skinUpdate with a name only", (s: Service) => s.skinUpdate("k1", { name: "New" }), { id: "k1", name: "New", slim: null }],
    ["skinUpdate with slim false only", (s: Service) => s.skinUpdate("k1", { slim: false }), { id: "k1", name: null, slim: false }],
    ["startLaunch without a server", (s: Service) => s.startLaunch(), { server: null, language: "ja_jp" }],
    ["startLaunch with a server", (s: Service) => s.startLaunch("mc.example.org"), { server: "mc.example.org", language: "ja_jp" }],
    ["redeemCode without a slot", (s: Service) => s.redeemCode("CODE"), { code: "CODE", slot: null }],
    ["redeemCode with slot 0", (s: Service) => s.redeemCode("CODE", 0), { code: "CODE", slot: 0 }],
    ["backdropSet without a path", (s: Service) => s.backdropSet(null, "Pick"), { path: null, dialogTitle: "Pick" }],
  ])("%s", async (_name, act, args) => {
    const { bridge, service } = setup();
    await act(service);
    expect(bridge.calls).toEqual([expect.objectContaining({ args })]);
  });

  it("reads the language at the moment of the launch", async () => {
    const bridge = recordingBridge();
    let language = "zh_cn";
    const service = createService(bridge, { language: () => language, userAgent: LINUX_AGENT });
    language = "en_us";
    await service.startLaunch(null);
    expect(bridge.calls[0]).toMatchObject({ args: { language: "en_us" } });
  });

  it.each([
    ["song.wav", "audio/wav"],
    ["SONG.WAV", "audio/wav"],
    ["a.Ogg", "audio/ogg"],
    ["a.mp3", "audio/mpeg"],
    ["a.flac", "audio/mpeg"],
    ["wav", "audio/mpeg"],
    ["a.ogg.mp3", "audio/mpeg"],
  ])("audio type of %s is %s", (path, type) => {
    expect(audioType(path)).toBe(type);
  });

  it("turns the song's bytes into an object URL of that type", async () => {
    const { bridge, service } = setup();
    bridge.answer = () => Promise.resolve(new Uint8Array([82, 73, 70, 70]).buffer);
    const created: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      created.push(blob as Blob);
      return "blob:song";
    });
    await expect(service.musicAudio("/music/Loop.OGG")).resolves.toBe("blob:song");
    expect(created).toHaveLength(1);
    expect(created[0]?.type).toBe("audio/ogg");
    expect(new Uint8Array(await (created[0] as Blob).arrayBuffer())).toEqual(new Uint8Array([82, 73, 70, 70]));
  });

  it.each([
    ["plain ASCII", "pack.zip", "pack.zip"],
    ["space and reserved characters", "a b&c=d%.zip", "a%20b%26c%3Dd%25.zip"],
    ["CJK", "音乐.mp3", "%E9%9F%B3%E4%B9%90.mp3"],
    ["emoji", "🎵.mp3", "%F0%9F%8E%B5.mp3"],
    ["a lone surrogate", "a\uD800b.mp3", "a%EF%BF%BDb.mp3"],
    ["a control character", "a\nb", "a%0Ab"],
  ])("encodes a file name with %s as visible ASCII", (_case, name, encoded) => {
    expect(encodeFileName(name)).toBe(encoded);
    expect(encodeFileName(name)).toMatch(/^[\x21-\x7E]*$/);
  });
});

describe("raw bodies", () => {
  function fileOfSize(name: string, size: number): File {
    const file = new File([new Uint8Array([0])], name);
    Object.defineProperty(file, "size", { value: size });
    return file;
  }

  it.each([
    ["installPack", "install_pack", 1_073_741_824, "pack.tooLarge"],
    ["musicAdd", "music_add", 314_572_800, "music.tooLarge"],
  ] as const)("%s sends a body at the limit and refuses one byte more", async (method, command, limit, key) => {
    const { bridge, service } = setup();
    await service[method](fileOfSize("at-limit.zip", limit));
    expect(bridge.calls).toEqual([expect.objectContaining({ kind: "raw", command })]);

    await expect(service[method](fileOfSize("over.zip", limit + 1))).rejects.toEqual({ code: key, detail: null });
    expect(bridge.calls).toHaveLength(1);
  });

  it("hands the file itself to the transport without reading it", async () => {
    const { bridge, service } = setup();
    const file = new File(["zip bytes"], "pack.zip");
    const read = vi.spyOn(file, "arrayBuffer");
    await service.installPack(file);
    expect(bridge.calls[0]).toMatchObject({ body: file });
    expect(read).not.toHaveBeenCalled();
  });
});

describe("pictures on a Windows user agent", () => {
  it.each([
    ["backdropImage", (s: Service) => s.backdropImage(), "backdrop_version", {}],
    ["backdropSet", (s: Service) => s.backdropSet("C:\\p.png", "Pick"), "backdrop_place", { path: "C:\\p.png", dialogTitle: "Pick" }],
  ])("%s asks for the version and builds the backdrop address", async (_name, act, command, args) => {
    const { bridge, service } = setup(WINDOWS_AGENT);
    bridge.answer = () => Promise.resolve(12);
    await expect(act(service)).resolves.toBe("http://zorv.localhost/backdrop?v=12");
    expect(bridge.calls).toEqual([{ kind: "invoke", command, args }]);

    bridge.answer = () => Promise.resolve(null);
    await expect(act(service)).resolves.toBeNull();
  });

  it("passes data URLs through elsewhere", async () => {
    const { bridge, service } = setup(LINUX_AGENT);
    bridge.answer = () => Promise.resolve("data:image/png;base64,AAAA");
    await expect(service.shotThumbnail("/s/a.png")).resolves.toBe("data:image/png;base64,AAAA");
    await expect(service.backdropImage()).resolves.toBe("data:image/png;base64,AAAA");
  });
});

describe("failures", () => {
  it.each([
    ["an error value", { code: "config.saveFailed", detail: null }],
    ["a shell refusal", "invalid args `page` for command `config_library`"],
  ])("reject with %s unchanged", async (_name, failure) => {
    const { bridge, service } = setup();
    bridge.answer = () => Promise.reject(failure);
    await expect(service.configLibrary("", 0, "", "", "")).rejects.toBe(failure);
  });
});

describe("events", () => {
  it("routes the eight events to their handlers and leaves music-event alone", () => {
    const { bridge, service } = setup();
    const seen: [string, unknown[]][] = [];
    const record = (name: string) => (...payload: unknown[]) => void seen.push([name, payload]);
    service.subscribe({
      launch: record("launch"),
      accounts: record("accounts"),
      repair: record("repair"),
      directory: record("directory"),
      update: record("update"),
      closeBlocked: record("closeBlocked"),
      sessionEnded: record("sessionEnded"),
      leaving: record("leaving"),
    });
    for (const event of contract.events) bridge.emit(event.name, { from: event.name });

    const expected = contract.events
      .filter((event) => event.handler !== "onMusic")
      .map((event) => [event.handler, event.payload === "none" ? [] : [{ from: event.name }]]);
    expect(seen).toEqual(expected);
    expect(bridge.listenerCount("music-event")).toBe(0);
  });

  it("onMusic delivers until it is stopped", () => {
    const { bridge, service } = setup();
    const handler = vi.fn();
    const stop = service.onMusic(handler);
    bridge.emit("music-event", { type: "title", title: "A" });
    stop();
    bridge.emit("music-event", { type: "progress" });
    expect(handler.mock.calls).toEqual([[{ type: "title", title: "A" }]]);
    expect(bridge.listenerCount("music-event")).toBe(0);
  });

  it("onMusic's stop takes effect when called before the listening is set up", async () => {
    const bridge = recordingBridge();
    const unlisten = vi.fn();
    let deliver: ((payload: unknown) => void) | null = null;
    let setUp: (fn: () => void) => void = () => {};
    // A shell whose listening becomes active later, as a promise of the unlisten function.
    const lateListen = ((_event: string, handler: (payload: unknown) => void) => {
      deliver = handler;
      return new Promise<() => void>((resolve) => (setUp = resolve));
    }) as unknown as ShellBridge["listen"];
    bridge.listen = lateListen;
    const service = createService(bridge, { language: () => "en_us", userAgent: LINUX_AGENT });
    const handler = vi.fn();

    const stop = service.onMusic(handler);
    stop();
    (deliver as ((payload: unknown) => void) | null)?.({ type: "title" });
    setUp(unlisten);
    await Promise.resolve();
    await Promise.resolve();

    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(handler).not.toHaveBeenCalled();
  });
});
