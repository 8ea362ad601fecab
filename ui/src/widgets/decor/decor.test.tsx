import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../texts/translate";
import { SupporterBadge, TypeTag } from "./Decor";
import { gradientId, rimRect } from "./logic";

describe("rim geometry", () => {
  it.each([
    ["a card with 14 px corners", 300, 120, 14, { width: 299, height: 119, rx: 13.5 }],
    ["a pill, capped at half its height", 200, 28, 999, { width: 199, height: 27, rx: 13.5 }],
    ["square corners", 100, 50, 0, { width: 99, height: 49, rx: 0 }],
    ["not laid out yet", 0, 0, 14, { width: 0, height: 0, rx: 0 }],
  ])("%s", (_case, width, height, radius, expected) => {
    expect(rimRect(width, height, radius)).toEqual({ x: 0.5, y: 0.5, ...expected });
  });

  it("makes gradient ids of letters and digits only", () => {
    expect(gradientId("«r1:a»")).toBe("rimr1a");
  });
});

describe("small decorations", () => {
  it("a type tag shows its type's text and class", () => {
    render(<TypeTag type="remove" t={makeTranslator("en_us")} />);
    expect(screen.getByText("Removed").className).toBe("type remove");
  });

  it("the supporter badge names itself, carries no title and cannot be dragged", () => {
    render(<SupporterBadge label="Supporter" />);
    const badge = screen.getByRole("img", { name: "Supporter" });
    // No title: inside the account card the toolkit would show it over the card.
    expect(badge.hasAttribute("title")).toBe(false);
    expect(badge.getAttribute("draggable")).toBe("false");
  });
});
