import { describe, expect, it } from "vitest";
import { isTextInput, pageMap, versionLabel, type NavGroupName, type PageDeclaration, type ShortcutKey } from "./nav";

const key = (changes: Partial<ShortcutKey>): ShortcutKey => ({
  ctrlKey: true,
  altKey: false,
  metaKey: false,
  shiftKey: false,
  key: "",
  code: "",
  ...changes,
});

const view = () => null;
const page = (group: NavGroupName, order: number, key?: string): PageDeclaration => ({
  view,
  group,
  order,
  label: "",
  glyph: "home",
  tile: "",
  ...(key === undefined ? {} : { key }),
});

// Two features whose pages are declared out of the sidebar's order; eleven pages, so two lack a digit.
const features = [
  {
    pages: {
      game: page("settings", 10, ","),
      zorv: page("zorv", 10),
      logs: page("main", 30, "L"),
      about: page("foot", 10),
      configs: page("zorv", 20),
      servers: page("zorv", 30),
    },
    sheets: { notice: { view, closesWhileHeld: true }, bind: { view } },
  },
  {
    pages: { home: page("main", 10), changelog: page("main", 20), shots: page("zorv", 40), packs: page("zorv", 50), music: page("zorv", 60) },
    sheets: { backdrop: { view } },
  },
];

describe("the page map", () => {
  const map = pageMap(features);

  it("orders the pages by the sidebar's groups and places, and leaves out empty groups", () => {
    expect(map.pages).toEqual(["home", "changelog", "logs", "zorv", "configs", "servers", "shots", "packs", "music", "game", "about"]);
    expect(map.groups.map((group) => [group.title, group.items.length])).toEqual([
      [null, 3],
      ["nav.zorv", 6],
      ["nav.settings", 1],
      [null, 1],
    ]);
    expect(pageMap([features[1]!]).groups.map((group) => group.title)).toEqual([null, "nav.zorv"]);
    expect(map.sheets).toEqual(["notice", "bind", "backdrop"]);
    expect([map.isPage("music"), map.isPage("lang"), map.isSheet("bind"), map.isSheet("dir")]).toEqual([true, false, true, false]);
    expect([map.closesWhileHeld("notice"), map.closesWhileHeld("bind")]).toEqual([true, false]);
  });

  it("refuses a page, a sheet or a page key declared twice", () => {
    expect(() => pageMap([{ pages: { home: page("main", 1) } }, { pages: { home: page("main", 2) } }])).toThrow("the page home");
    expect(() => pageMap([{ sheets: { bind: { view } } }, { sheets: { bind: { view } } }])).toThrow("the sheet bind");
    expect(() => pageMap([{ pages: { home: page("main", 1, "l"), logs: page("main", 2, "L") } }])).toThrow("the key l");
  });

  it.each([
    ["home", "Ctrl+1"],
    ["logs", "Ctrl+3"],
    ["music", "Ctrl+9"],
    ["game", "Ctrl+,"],
    ["about", null],
  ])("shortcut text of %s is %s", (id, text) => {
    expect(map.shortcutText(id)).toBe(text);
  });

  it.each([
    ["Ctrl+4", key({ key: "4", code: "Digit4" }), "zorv"],
    ["Ctrl+keypad 9", key({ key: "9", code: "Numpad9" }), "music"],
    ["Ctrl+1", key({ key: "1", code: "Digit1" }), "home"],
    ["Ctrl+0", key({ key: "0", code: "Digit0" }), null],
    ["Ctrl+Shift+4", key({ key: "$", code: "Digit4", shiftKey: true }), null],
    ["Alt+4", key({ key: "4", code: "Digit4", ctrlKey: false, altKey: true }), null],
    ["Ctrl+Alt+4", key({ key: "4", code: "Digit4", altKey: true }), null],
    ["Ctrl+Meta+4", key({ key: "4", code: "Digit4", metaKey: true }), null],
    ["4 alone", key({ key: "4", code: "Digit4", ctrlKey: false }), null],
    ["Ctrl+L", key({ key: "l", code: "KeyL" }), "logs"],
    ["Ctrl+L with caps lock", key({ key: "L", code: "KeyL" }), "logs"],
    ["Ctrl+,", key({ key: ",", code: "Comma" }), "game"],
    ["Ctrl+K", key({ key: "k", code: "KeyK" }), null],
    // A layout that puts a digit elsewhere still goes by the key's place.
    ["Ctrl+& on an AZERTY top row", key({ key: "&", code: "Digit1" }), "home"],
  ])("%s goes to %s", (_name, event, target) => {
    expect(map.shortcutPage(event)).toBe(target);
  });
});

describe("navigation", () => {
  it.each([
    ['<input id="t">', true],
    ['<textarea id="t"></textarea>', true],
    ['<select id="t"></select>', true],
    ['<div contenteditable=""><b id="t">x</b></div>', true],
    ['<div contenteditable="true" id="t"></div>', true],
    ['<div contenteditable="false" id="t"></div>', false],
    ['<button id="t">x</button>', false],
  ])("typing target %s: %s", (html, expected) => {
    document.body.innerHTML = html;
    expect(isTextInput({ target: document.getElementById("t") })).toBe(expected);
    document.body.innerHTML = "";
  });

  it.each([
    ["2.0.9", "stable", "2.0.9"],
    ["2.0.9", "beta", "2.0.9 Beta"],
    ["2.1.0", "", "2.1.0"],
  ])("version %s on %s reads %s", (version, channel, label) => {
    expect(versionLabel(version, channel)).toBe(label);
  });
});
