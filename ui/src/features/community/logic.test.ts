import { describe, expect, it } from "vitest";
import { bannerEntry, chooseNotice, mergeNotice, noticeEntry, readDismissed, withDismissed } from "./logic";

const entries = (count: number, prefix = "e") => Array.from({ length: count }, (_, i) => `${prefix}${i}`);

describe("dismissed list", () => {
  it.each([
    ["nothing stored", null, []],
    ["not JSON", "{oops", []],
    ["not an array", '{"a":1}', []],
    ["only its texts", '["a", 1, null, "b", {"c":2}]', ["a", "b"]],
    ["the last 200 of a longer list", JSON.stringify(entries(250)), entries(250).slice(50)],
  ])("reads %s", (_name, stored, expected) => {
    expect(readDismissed(stored)).toEqual(expected);
  });

  it.each([
    ["appends a new entry", ["a", "b"], "c", ["a", "b", "c"]],
    ["moves an existing entry to the end", ["a", "b", "c"], "a", ["b", "c", "a"]],
    ["drops the oldest at the 201st entry", entries(200), "new", [...entries(200).slice(1), "new"]],
    ["keeps 200 when a full list re-adds its first entry", entries(200), "e0", [...entries(200).slice(1), "e0"]],
  ])("%s", (_name, list, entry, expected) => {
    expect(withDismissed(list, entry)).toEqual(expected);
  });

  it("names notices by id and popup version and banners by account", () => {
    expect(noticeEntry({ id: "n1", popupVersion: 2 })).toBe("notice:n1:2");
    expect(noticeEntry({ id: "n1" })).toBe("notice:n1:0");
    expect(bannerEntry("MICROSOFT:Alex", "supporter")).toBe("MICROSOFT:Alex|supporter");
  });
});

describe("notice choice", () => {
  const items = [
    { id: "a", popupVersion: 3 },
    { id: "b" },
  ];

  it.each([
    ["the first when nothing is dismissed", [], "a"],
    ["a notice again when a newer popup version is published", ["notice:a:2"], "a"],
    ["the next when the first is dismissed in its version", ["notice:a:3"], "b"],
    ["none when all are dismissed", ["notice:a:3", "notice:b:0"], null],
  ])("picks %s", (_name, dismissed, expected) => {
    expect(chooseNotice(items, dismissed)?.id ?? null).toBe(expected);
  });

  it("lets the full answer win but keeps the list's popup version", () => {
    const item = { id: "a", popupVersion: 3, title: "short" };
    expect(mergeNotice(item, { id: "a", popupVersion: 9, title: "long", blocks: [] })).toEqual({
      id: "a",
      popupVersion: 3,
      title: "long",
      blocks: [],
    });
    expect(mergeNotice({ id: "b" }, { id: "b", popupVersion: 4 })).toEqual({ id: "b" });
    expect(mergeNotice(item, null)).toBe(item);
  });
});
