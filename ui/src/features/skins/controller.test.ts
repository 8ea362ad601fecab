import { describe, expect, it, vi } from "vitest";
import type { SkinItem, SkinState } from "../../service/records/capes";
import { scriptedService } from "../../testing/scriptedService";
import { settle } from "../../testing/settle";
import type { StudioTab } from "../../widgets/drop/router";
import { createSkinsController, type SkinsHost } from "./controller";
import { cardCopies, shownSkin, skinNameFromFile } from "./logic";

const item = (id: string, changes: Partial<SkinItem> = {}): SkinItem => ({ id, name: id, slim: false, addedAt: 1, image: `data:${id}`, ...changes });
const library = (ids: string[], changes: Partial<SkinState> = {}): SkinState => ({
  items: ids.map((id) => item(id)),
  worn: null,
  own: "data:own",
  ownSlim: false,
  account: "MICROSOFT",
  full: false,
  ...changes,
});

const METHODS = ["skinLibrary", "skinAdd", "skinKeepOwn", "skinUpdate", "skinRemove", "skinWear"] as const;

function setup(size = { width: 64, height: 64 }) {
  const scripted = scriptedService<SkinsHost["service"]>(METHODS);
  let account: string | null = "Steve";
  let studio = false;
  let tab: StudioTab = "cape";
  const toast = vi.fn();
  const showError = vi.fn();
  const skins = createSkinsController({
    service: scripted.service,
    account: () => account,
    studio: () => studio,
    setStudio: (open) => {
      studio = open;
      skins.activity();
    },
    tab: () => tab,
    setTab: (next) => {
      tab = next;
      skins.activity();
    },
    t: (key: string) => key,
    toast,
    showError,
    readSize: async () => size,
  });
  const switchAccount = (name: string | null) => {
    account = name;
    skins.accountChanged();
  };
  const leave = () => {
    studio = false;
    skins.activity();
  };
  return { ...scripted, skins, toast, showError, switchAccount, leave, state: () => skins.state.get() };
}

const png = (name: string, bytes = 100, type = "image/png") => new File([new Uint8Array(bytes)], name, { type });

describe("skins panel state", () => {
  it("loads on entering the skins tab and drops the answer asked for another account", async () => {
    const { skins, answer, count, switchAccount, state } = setup();
    skins.operations.openWardrobe();
    expect(count("skinLibrary")).toBe(1);
    switchAccount("Alex");
    expect(count("skinLibrary")).toBe(2);
    answer("skinLibrary", library(["steves"], { worn: "steves" }));
    await settle();
    expect(state().skins).toBeNull();
    expect(state().loading).toBe(true);
    answer("skinLibrary", library(["alexs"]));
    await settle();
    expect(state()).toMatchObject({ skins: { items: [{ id: "alexs" }] }, loading: false, pick: "own" });
  });

  it("keeps only the newest reload's answer", async () => {
    const { skins, answer, state } = setup();
    skins.operations.openWardrobe();
    void skins.operations.reload();
    answer("skinLibrary", library(["new"]), 1);
    await settle();
    answer("skinLibrary", library(["old"]));
    await settle();
    expect(state().skins?.items.map((entry) => entry.id)).toEqual(["new"]);
  });

  it("moves the pick by its rules", async () => {
    const { skins, answer, state } = setup();
    skins.operations.openWardrobe();
    answer("skinLibrary", library(["a"], { worn: "a" }));
    await settle();
    expect(state().pick).toBe("a");

    void skins.operations.addSkin(png("My Skin.old.png"));
    await settle();
    answer("skinAdd", library(["b", "a"], { worn: "a" }));
    await settle();
    expect(state().pick).toBe("b");
    // A picture already there: the pick goes to the answer's first item.
    void skins.operations.addSkin(png("again.png"));
    await settle();
    answer("skinAdd", library(["a", "b"], { worn: "a" }));
    await settle();
    expect(state().pick).toBe("a");

    skins.operations.pickSkin("b");
    void skins.operations.removeSkin("b");
    answer("skinRemove", library(["a"], { worn: "a" }));
    await settle();
    expect(state().pick).toBe("own");
  });

  it("sends an added file's name without its last extension and refuses what is no skin", async () => {
    for (const [file, size, accepted] of [
      [png("My Skin.old.png"), { width: 64, height: 64 }, true],
      [png("legacy.PNG", 100, ""), { width: 64, height: 32 }, true],
      [png("big.png"), { width: 128, height: 128 }, false],
      [png("tall.png"), { width: 64, height: 48 }, false],
      [png("huge.png", 1_048_577), { width: 64, height: 64 }, false],
      [png("skin.jpg", 100, "image/jpeg"), { width: 64, height: 64 }, false],
    ] as const) {
      const { skins, calls, showError, state } = setup(size);
      void skins.operations.addSkin(file);
      await settle();
      if (accepted) {
        expect(calls[0]).toMatchObject({ command: "skinAdd", args: [skinNameFromFile(file.name), expect.any(String), null] });
      } else {
        expect(calls).toEqual([]);
        expect(showError).toHaveBeenCalledWith({ code: "skin.invalid", detail: null });
        expect(state().busy).toBe(false);
      }
    }
    expect(skinNameFromFile("  My Skin.old.png")).toBe("My Skin.old");
    expect(skinNameFromFile(`${"x".repeat(40)}.png`)).toBe("x".repeat(32));
  });

  it("wears the pick once, says how, and never the own or the worn skin", async () => {
    const { skins, answer, count, toast, state } = setup();
    skins.operations.openWardrobe();
    answer("skinLibrary", library(["a", "b"], { worn: "a" }));
    await settle();
    await skins.operations.wearSkin(); // the pick is the worn one
    skins.operations.pickSkin("own");
    await skins.operations.wearSkin();
    expect(count("skinWear")).toBe(0);

    skins.operations.pickSkin("b");
    void skins.operations.wearSkin();
    void skins.operations.wearSkin();
    expect(count("skinWear")).toBe(1);
    answer("skinWear", library(["a", "b"], { worn: "b", account: "OFFLINE" }));
    await settle();
    expect(toast).toHaveBeenCalledWith("skin.wornOffline");
    expect(state()).toMatchObject({ wearing: false, skins: { worn: "b" } });
  });

  it("keeping the own skin picks the worn entry; leaving the tab returns the pick to the worn skin", async () => {
    const { skins, answer, state, leave } = setup();
    skins.operations.openWardrobe();
    answer("skinLibrary", library([]));
    await settle();
    void skins.operations.keepOwn();
    answer("skinKeepOwn", library(["mine"], { worn: "mine" }));
    await settle();
    expect(state().pick).toBe("mine");
    skins.operations.pickSkin("other");
    leave();
    expect(state().pick).toBe("mine");
  });
});

describe("skin pictures", () => {
  it("shows the picked library skin, else the own picture, the account's, or the default", () => {
    const state = library(["a"], { own: null });
    expect(shownSkin(state, "a", { name: "Steve", skin: "data:acc" }, "data:default")).toMatchObject({ id: "a", kept: true });
    expect(shownSkin(state, "own", { name: "Steve", skin: "data:acc" }, "data:default")).toMatchObject({ id: "own", src: "data:acc", kept: false });
    expect(shownSkin(null, "own", null, "data:default")).toEqual({ id: "own", name: "", src: "data:default", slim: false, kept: false });
  });

  it("draws the front view with slim arms and mirrored limbs for the old layout", () => {
    const slim = cardCopies(true, 64);
    expect(slim).toHaveLength(12);
    expect(slim[2]).toEqual({ from: [44, 20, 3, 12], to: [1, 8] });
    const old = cardCopies(false, 32);
    expect(old).toHaveLength(7);
    expect(old[3]).toEqual({ from: [44, 20, 4, 12], to: [12, 8], mirrored: true });
    expect(old[5]).toEqual({ from: [4, 20, 4, 12], to: [8, 20], mirrored: true });
  });
});
