import { describe, expect, it } from "vitest";
import { isolate } from "./bidi";
import { fillPlaceholders } from "./translate";

const FSI = "\u2068";
const PDI = "\u2069";
const RLI = "\u2067";
const RLO = "\u202E";

describe("isolate", () => {
  it.each([
    ["text that turns nothing stays as it is", "Steve · 披风 1.8.9", "Steve · 披风 1.8.9"],
    ["a right-to-left name is isolated", "שלום 12", `${FSI}שלום 12${PDI}`],
    ["an override is closed with its isolate", `a${RLO}b`, `${FSI}a${RLO}b${PDI}`],
    ["a stray closing isolate is dropped: it would close ours", `a${PDI}${RLO}b`, `${FSI}a${RLO}b${PDI}`],
    ["an isolate left open is closed first", `a${RLI}b`, `${FSI}a${RLI}b${PDI}${PDI}`],
    ["a closed isolate of its own stays", `${RLI}a${PDI}b${RLO}`, `${FSI}${RLI}a${PDI}b${RLO}${PDI}`],
    ["each line is isolated on its own", `a${RLO}\nb\r\n${RLI}c`, `${FSI}a${RLO}${PDI}\nb\r\n${FSI}${RLI}c${PDI}${PDI}`],
    ["Arabic digits count as right to left", "١٢-٣٤", `${FSI}١٢-٣٤${PDI}`],
  ])("%s", (_case, text, isolated) => {
    expect(isolate(text)).toBe(isolated);
  });

  it("closes every isolate a text opens, however deep", () => {
    const deep = RLI.repeat(200) + RLO;
    expect(isolate(deep)).toBe(FSI + deep + PDI.repeat(201));
  });
});

describe("placeholders", () => {
  it("isolate what fills them, numbers and plain names as they are", () => {
    expect(fillPlaceholders("Saved {0} to {1} ({2})", [`cape${RLO}`, "Downloads", 3])).toBe(`Saved ${FSI}cape${RLO}${PDI} to Downloads (3)`);
  });
});
