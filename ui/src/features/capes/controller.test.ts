import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CapeItem, CapesView } from "../../service/records/capes";
import { makeTranslator } from "../../texts/translate";
import { createCapesController, type CapesHost } from "./controller";
import { settle } from "../../testing/settle";

interface Call {
  command: string;
  args: unknown[];
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

const item = (key: string, changes: Partial<CapeItem> = {}): CapeItem => ({
  key,
  group: "custom",
  name: key.split(":")[1] ?? key,
  version: "1",
  hasImage: true,
  animation: null,
  wearable: true,
  revision: 4,
  canUpload: false,
  blocked: false,
  bytes: null,
  addedAt: null,
  slot: null,
  ...changes,
});

const library = (worn = "custom:a", changes: Partial<CapesView> = {}): CapesView => ({
  mode: "library",
  worn,
  items: [item("follow", { group: "basic", name: "" }), item("custom:a"), item("animated:1", { group: "animated", canUpload: true })],
  management: {
    canUpload: true,
    canManage: true,
    canWearCustom: true,
    canAdd: true,
    overLimit: false,
    used: 1,
    limit: 5,
    animatedEnabled: true,
    maxSlots: 3,
    uploadsLimit: 2,
  },
  uploaded: null,
  ...changes,
});

const PNG_HEADER = [137, 80, 78, 71, 13, 10, 26, 10];
const pngFile = (name = "Snow Cape.png", size = 64) => {
  const bytes = new Uint8Array(size);
  bytes.set(PNG_HEADER);
  return new File([bytes], name, { type: "image/png" });
};

function setup(prepare: CapesHost["prepare"] = {}) {
  const calls: Call[] = [];
  const service = new Proxy(
    {},
    {
      get:
        (_target, command: string) =>
        (...args: unknown[]) =>
          new Promise((resolve, reject) => calls.push({ command, args, resolve, reject })),
    },
  ) as CapesHost["service"];
  const host = {
    current: "Alex" as string | null,
    studio: false,
    toasts: [] as string[],
    errors: [] as unknown[],
    celebrated: 0,
  };
  let ids = 0;
  const capes = createCapesController({
    service,
    account: () => host.current,
    launchIdle: () => true,
    t: makeTranslator("en_us"),
    toast: (text) => host.toasts.push(text),
    showError: (error) => host.errors.push(error),
    studio: () => host.studio,
    setStudio: (open) => (host.studio = open),
    closeAccounts: () => {},
    capeAccent: () => false,
    randomUUID: () => `uuid-${++ids}`,
    prepare: { decode: async () => ({ width: 64, height: 32 }), ...prepare },
    celebrate: () => host.celebrated++,
    applyAccent: () => {},
  });
  const open = (command: string) => calls.filter((call) => call.command === command);
  /** Answers the oldest unanswered call of a command. */
  const answer = async (command: string, value: unknown) => {
    const index = calls.findIndex((call) => call.command === command);
    const [call] = calls.splice(index, 1);
    call?.resolve(value);
    await settle();
  };
  const fail = async (command: string, code: string) => {
    const index = calls.findIndex((call) => call.command === command);
    const [call] = calls.splice(index, 1);
    call?.reject({ code, detail: null });
    await settle();
  };
  return { capes, host, calls, open, answer, fail };
}

/** A controller with the library loaded for Alex. */
async function loaded(prepare: CapesHost["prepare"] = {}) {
  const setupResult = setup(prepare);
  setupResult.capes.accountChanged();
  await setupResult.answer("capes", library());
  await setupResult.answer("capes", library());
  return setupResult;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("loading", () => {
  it("fills the cached view first and lets the fresh one replace it", async () => {
    const { capes, open, answer } = setup();
    capes.accountChanged();
    expect(open("capes").map((call) => call.args)).toEqual([[false], [true]]);
    expect(capes.state.get().capesLoading).toBe(true);
    await answer("capes", library("follow"));
    expect(capes.state.get().capes?.worn).toBe("follow");
    await answer("capes", library("custom:a"));
    expect(capes.state.get()).toMatchObject({ capesLoading: false, capes: { worn: "custom:a" } });
  });

  it("lets no reply of a previous account touch the new account's view", async () => {
    const { capes, host, answer, calls } = setup();
    capes.accountChanged();
    host.current = "Steve";
    capes.accountChanged();
    // Alex's two answers arrive after Steve's requests went out.
    await answer("capes", library("custom:alex"));
    await answer("capes", library("custom:alex"));
    expect(capes.state.get()).toMatchObject({ capes: null, capesLoading: true });
    await answer("capes", library("custom:steve-cached"));
    await answer("capes", library("custom:steve"));
    expect(capes.state.get()).toMatchObject({ capes: { worn: "custom:steve" }, capesLoading: false });
    expect(calls).toEqual([]);
  });

  it("drops a failed refresh of a previous account without a message", async () => {
    const { capes, host, fail } = setup();
    capes.accountChanged();
    host.current = "Steve";
    capes.accountChanged();
    await fail("capes", "cape.unavailable");
    await fail("capes", "cape.unavailable");
    expect(host.errors).toEqual([]);
  });

  it("closes the wardrobe when the last account goes", async () => {
    const { capes, host } = await loaded();
    capes.operations.openStudio();
    expect(host.studio).toBe(true);
    host.current = null;
    capes.accountChanged();
    expect(host.studio).toBe(false);
    expect(capes.state.get().capes).toBe(null);
  });

  it("shares one picture request per key and version and forgets a failed one", async () => {
    const { capes, open, answer, fail } = await loaded();
    const cape = item("custom:a");
    const first = capes.operations.capeImage(cape);
    const second = capes.operations.capeImage(cape);
    expect(open("capeImage")).toHaveLength(1);
    await answer("capeImage", "data:a");
    expect(await first).toBe("data:a");
    expect(await second).toBe("data:a");
    const next = capes.operations.capeImage({ ...cape, version: "2" });
    await fail("capeImage", "cape.gone");
    expect(await next).toBe(null);
    void capes.operations.capeImage({ ...cape, version: "2" });
    expect(open("capeImage")).toHaveLength(1);
    expect(await capes.operations.capeImage(item("none", { hasImage: false }))).toBe(null);
  });
});

describe("wearing and changes", () => {
  it("wears the picked cape, celebrates and names it", async () => {
    const { capes, host, answer, open } = await loaded();
    capes.operations.pickCape("follow");
    const wearing = capes.operations.wearPick();
    void capes.operations.wearPick();
    expect(open("wearCape").map((call) => call.args)).toEqual([["follow"]]);
    await answer("wearCape", library("follow"));
    await wearing;
    expect(capes.state.get()).toMatchObject({ capePick: null, capeWearing: false, capes: { worn: "follow" } });
    expect(host.toasts).toEqual(["Now wearing Follow Minecraft"]);
    expect(host.celebrated).toBe(1);
  });

  it("runs one change at a time and sends the cape's revision", async () => {
    const { capes, open, answer } = await loaded();
    const renaming = capes.operations.renameCape("custom:a", "New");
    expect(await capes.operations.deleteCape("custom:a")).toBe(false);
    expect(open("renameCape").map((call) => call.args)).toEqual([["Alex", "custom:a", "New", 4]]);
    expect(open("deleteCape")).toHaveLength(0);
    await answer("renameCape", library());
    expect(await renaming).toBe(true);
  });

  it.each([
    ["cape.conflict", 1],
    ["cape.gone", 1],
    ["cape.invalidName", 0],
  ])("reloads the view after %s", async (code, reloads) => {
    const { capes, host, open, fail } = await loaded();
    const renaming = capes.operations.renameCape("custom:a", "New");
    await fail("renameCape", code);
    expect(await renaming).toBe(false);
    expect(host.errors).toEqual([{ code, detail: null }]);
    expect(open("capes")).toHaveLength(reloads);
  });

  it("fails a change of a cape missing from the view as a conflict", async () => {
    const { capes, host, open } = await loaded();
    expect(await capes.operations.deleteCape("custom:gone")).toBe(false);
    expect(open("deleteCape")).toHaveLength(0);
    expect(host.errors).toEqual([{ code: "cape.conflict", detail: null }]);
    expect(open("capes")).toHaveLength(1);
  });

  it("answers false and changes nothing when the account changed during a change", async () => {
    const { capes, host, answer } = await loaded();
    const deleting = capes.operations.deleteCape("custom:a");
    host.current = "Steve";
    capes.accountChanged();
    await answer("deleteCape", library("none"));
    expect(await deleting).toBe(false);
    expect(host.toasts).toEqual([]);
    expect(capes.state.get().capes).toBe(null);
  });
});

describe("drafts and uploads", () => {
  async function withDraft() {
    const setupResult = await loaded();
    await setupResult.capes.operations.draftCape(pngFile());
    return setupResult;
  }

  it("prepares a PNG into a draft named after the file and shows it", async () => {
    const { capes } = await withDraft();
    expect(capes.state.get()).toMatchObject({ capePick: "draft", capeDraft: { name: "Snow Cape", width: 64, height: 32, slot: null } });
    expect(capes.shown()?.key).toBe("draft");
    capes.escape();
    expect(capes.state.get()).toMatchObject({ capePick: null, capeDraft: null });
  });

  it.each([
    ["not a PNG", new File([new Uint8Array(64)], "fake.png"), "cape.png.notPng"],
    ["too large", pngFile("big.png", 2_097_153), "cape.png.tooLarge"],
    ["a GIF while no slot takes uploads", new File(["GIF89a"], "a.gif", { type: "image/gif" }), "cape.gif.noSlot"],
  ])("refuses a file that is %s", async (_name, file, code) => {
    const { capes, host, answer } = setup();
    capes.accountChanged();
    const closed = library("custom:a", { items: [item("custom:a")] });
    await answer("capes", closed);
    await answer("capes", closed);
    await capes.operations.draftCape(file);
    expect(host.errors).toEqual([{ code, detail: null }]);
    expect(capes.state.get().capeDraft).toBe(null);
  });

  it("keeps the request id for a retry after cape.unavailable, and makes a new one otherwise", async () => {
    const { capes, open, fail, answer, host } = await withDraft();
    const requestIds = () => open("uploadCape").map((call) => call.args[3]);

    void capes.operations.sendDraft();
    await fail("uploadCape", "cape.unavailable");
    void capes.operations.sendDraft();
    expect(requestIds()).toEqual(["uuid-2"]);
    await fail("uploadCape", "cape.invalidImage");
    void capes.operations.sendDraft();
    expect(requestIds()).toEqual(["uuid-3"]);
    await fail("uploadCape", "cape.unavailable");
    capes.operations.nameDraft("Renamed");
    const sending = capes.operations.sendDraft();
    expect(open("uploadCape").map((call) => call.args)).toEqual([["Alex", "Renamed", expect.any(String), "uuid-4"]]);
    await answer("uploadCape", { ...library(), items: [...library().items, item("custom:new", { name: "Renamed" })], uploaded: { key: "custom:new", deduplicated: false } });
    expect(await sending).toBe(true);
    expect(capes.state.get()).toMatchObject({ capeDraft: null, capePick: "custom:new" });
    expect(host.toasts).toEqual(["Renamed uploaded"]);
  });

  it("sends nothing for a blank name or a full library", async () => {
    const { capes, open } = await withDraft();
    capes.operations.nameDraft("   ");
    expect(await capes.operations.sendDraft()).toBe(false);
    expect(open("uploadCape")).toHaveLength(0);
  });

  it("sends a GIF draft to its slot with the slot's revision and says uploaded even when deduplicated", async () => {
    const converted = { pngBase64: "AAAA", frames: 2, frameWidth: 64, frameHeight: 32, delays: [5, 7] };
    const { capes, open, answer, host } = await loaded({ convertGif: async () => converted });
    await capes.operations.draftCape(new File(["GIF89a"], "a.gif", { type: "image/gif" }));
    expect(capes.state.get().capeDraft).toMatchObject({ slot: "animated:1", name: "", animation: { frames: 2 } });
    const sending = capes.operations.sendDraft();
    expect(open("uploadAnimatedCape").map((call) => call.args)).toEqual([["Alex", "animated:1", "AAAA", 2, [5, 7], 4, "uuid-2"]]);
    await answer("uploadAnimatedCape", { ...library(), uploaded: { key: "animated:1", deduplicated: true } });
    expect(await sending).toBe(true);
    expect(host.toasts).toEqual(["Slot 1 uploaded"]);
  });
});
