import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MotdText } from "./MotdText";
import { parseMotd } from "./logic";
import { DARK_GROUND, hexRgb, luminance } from "../../themes/colour";

describe("parseMotd", () => {
  it.each([
    [
      "colour, then bold on top of it, then a reset",
      "§aGreen §lbold§r plain",
      [
        { text: "Green ", style: { color: "#55ff55" } },
        { text: "bold", style: { color: "#55ff55", bold: true } },
        { text: " plain", style: {} },
      ],
    ],
    ["an unknown code changes nothing and is not shown", "§kx§kyz", [{ text: "x", style: {} }, { text: "yz", style: {} }]],
    ["the first piece stays as it is", "Hi §cred", [{ text: "Hi ", style: {} }, { text: "red", style: { color: "#ff5555" } }]],
    ["a colour drops every format", "§l§obold§9blue", [
      { text: "bold", style: { bold: true, italic: true } },
      { text: "blue", style: { color: "#5555ff" } },
    ]],
    ["codes are read without regard to case", "§Bcyan", [{ text: "cyan", style: { color: "#55ffff" } }]],
    ["the later line decoration replaces the earlier", "§nu§ms", [
      { text: "u", style: { decoration: "underline" } },
      { text: "s", style: { decoration: "line-through" } },
    ]],
    ["a trailing § and empty pieces leave nothing", "a§§e§", [{ text: "a", style: {} }]],
    ["no codes", "plain", [{ text: "plain", style: {} }]],
  ])("%s", (_case, text, segments) => {
    expect(parseMotd(text)).toEqual(segments);
  });
});

describe("MotdText", () => {
  it("draws styled spans with line breaks and no code characters", () => {
    const { container } = render(<MotdText text={"§aGreen §lbold§r plain\n§kline two"} />);
    const motd = container.querySelector("span.motd") as HTMLElement;
    expect(motd.textContent).toBe("Green bold plainline two");
    const [green, bold] = Array.from(motd.children) as HTMLElement[];
    expect(green?.style.color).toBe("#55ff55");
    expect(bold?.style.fontWeight).toBe("600");
    expect(motd.querySelectorAll("br")).toHaveLength(1);
  });

  it("lightens the codes too dark for its dark plate, keeping the others", () => {
    const { container } = render(<MotdText text="§1navy §0black §7grey" />);
    const colours = Array.from(container.querySelectorAll<HTMLElement>("span.motd > span"), (span) => span.style.color);
    expect(colours[2]).toBe("#aaaaaa");
    for (const colour of colours.slice(0, 2)) {
      expect(colour).not.toMatch(/^#0000aa$|^#000000$/);
      expect((luminance(hexRgb(colour)) + 0.05) / (DARK_GROUND + 0.05)).toBeGreaterThanOrEqual(4.5);
    }
  });
});
