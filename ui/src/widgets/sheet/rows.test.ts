import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { settle } from "../../testing/settle";
import { ROW, ROWS, keepFocusInPlace } from "./rows";

/** A page: a bar, a list of rows with a play, a rename and a delete each, and a control after it. */
function page(rows: number): { row(i: number): HTMLElement; button(id: string): HTMLElement } {
  document.body.innerHTML = `
    <div class="view">
      <button id="add">Add</button>
      <div ${ROWS}>
        ${Array.from({ length: rows }, (_, i) => `<div ${ROW} id="r${i}"><button>Play ${i}</button><button>Rename ${i}</button><button id="d${i}">Delete ${i}</button></div>`).join("")}
      </div>
      <button id="after">After</button>
    </div>`;
  return {
    row: (i) => document.getElementById(`r${i}`) as HTMLElement,
    button: (id) => document.getElementById(id) as HTMLElement,
  };
}

const focused = () => (document.activeElement === document.body ? "body" : (document.activeElement?.id || document.activeElement?.textContent));

let stop: () => void;
beforeEach(() => {
  stop = keepFocusInPlace(document);
});
afterEach(() => {
  stop();
  document.body.innerHTML = "";
});

describe("the focus when the row that held it goes", () => {
  it.each([
    ["the next row's same control", 4, [1], "d1", "d2"],
    ["the previous row's, from the last row", 4, [3], "d3", "d2"],
    // The next rows went with it: the nearest row left before it.
    ["the previous row's, when the rows after it went too", 4, [1, 2, 3], "d1", "d0"],
    ["the control after the list, when no row is left", 2, [0, 1], "d1", "after"],
  ])("goes to %s", async (_name, count, removed, from, to) => {
    const { row, button } = page(count);
    button(from).focus();
    for (const index of removed) row(index).remove();
    await settle();
    expect(focused()).toBe(to);
  });

  it("goes to the next control, else the one before, when a control outside any row goes", async () => {
    const { button } = page(1);
    button("add").focus();
    button("add").remove();
    await settle();
    expect(focused()).toBe("Play 0");
    button("after").focus();
    button("after").remove();
    await settle();
    expect(focused()).toBe("d0");
  });

  it("waits while the control is only disabled, and gives it the focus back once enabled", async () => {
    const { button } = page(1);
    const control = button("after") as HTMLButtonElement;
    control.focus();
    // The browser lets go of the focus of a control that is disabled.
    control.blur();
    control.disabled = true;
    await settle();
    expect(focused()).toBe("body");
    control.disabled = false;
    await settle();
    expect(focused()).toBe("after");
  });

  it("leaves the focus be where a press on nothing let it go", async () => {
    const { row, button } = page(2);
    button("d0").focus();
    document.querySelector(".view")?.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    button("d0").blur();
    row(0).remove();
    await settle();
    expect(focused()).toBe("body");
  });
});
