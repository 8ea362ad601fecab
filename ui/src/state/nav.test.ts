import { describe, expect, it } from "vitest";
import { NAV_GROUPS, NAV_ORDER, PAGES, isTextInput, shortcutPage, shortcutText, versionLabel, type ShortcutKey } from "./nav";

const key = (changes: Partial<ShortcutKey>): ShortcutKey => ({
  ctrlKey: true,
  altKey: false,
  metaKey: false,
  shiftKey: false,
  key: "",
  code: "",
  ...changes,
});

describe("navigation", () => {
  it("lists every page once in the sidebar groups", () => {
    const listed = NAV_GROUPS.flatMap((group) => group.items.map((item) => item.page));
    expect([...listed].sort()).toEqual([...PAGES].sort());
    expect(NAV_ORDER).toHaveLength(9);
  });

  it.each([
    ["home", "Ctrl+1"],
    ["logs", "Ctrl+3"],
    ["music", "Ctrl+9"],
    ["game", "Ctrl+,"],
    ["look", null],
    ["about", null],
  ])("shortcut text of %s is %s", (page, text) => {
    expect(shortcutText(page)).toBe(text);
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
  ])("%s goes to %s", (_name, event, page) => {
    expect(shortcutPage(event)).toBe(page);
  });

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
