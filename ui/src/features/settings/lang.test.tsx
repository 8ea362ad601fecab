import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../../texts/translate";
import { MotionContext } from "../../widgets/motion/motion";
import { LangPage } from "./LangPage";

describe("the language page", () => {
  it("lists the languages in order, marks the current one and describes them in the page's language", () => {
    const setLanguage = vi.fn();
    const { container } = render(
      <MotionContext value={false}>
        <LangPage t={makeTranslator("ja_jp")} language="ja_jp" setLanguage={setLanguage} />
      </MotionContext>,
    );
    const rows = screen.getAllByRole("button");
    expect(rows.map((row) => row.dataset.lang)).toEqual(["zh_cn", "zh_tw", "en_us", "ja_jp"]);
    const current = screen.getByRole("button", { current: true });
    expect(current.dataset.lang).toBe("ja_jp");
    expect(current.className).toBe("row tall lang-row on");
    expect(container.querySelectorAll(".lang-check")).toHaveLength(1);
    expect(current.querySelector(".lang-check")).not.toBeNull();
    expect(rows[2]?.textContent).toContain(makeTranslator("ja_jp")("lang.en_us"));

    fireEvent.click(screen.getByRole("button", { name: /English/ }));
    expect(setLanguage).toHaveBeenCalledWith("en_us");
  });
});
