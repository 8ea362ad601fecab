import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../../texts/translate";
import { MotionContext } from "../../widgets/motion/motion";
import { GameFolderSection, type GameFolderSectionProps } from "./GameFolderSection";

const t = makeTranslator("en_us");

function setup(changes: Partial<GameFolderSectionProps> = {}) {
  const props: GameFolderSectionProps = {
    t,
    gameRoot: "/mnt/games/client",
    defaultRoot: "/home/u/.zorvclient-qel",
    rootOverridden: false,
    openGameDir: vi.fn(async () => null),
    pickDirectory: vi.fn(),
    planDirectory: vi.fn(),
    showError: vi.fn(),
    ...changes,
  };
  render(
    <MotionContext value={false}>
      <GameFolderSection {...props} />
    </MotionContext>,
  );
  return props;
}

const buttons = () => screen.getAllByRole("button").map((button) => button.id);

describe("the game folder block", () => {
  it.each([
    ["moved elsewhere", {}, ["dirOpen", "dirChange", "dirReset"]],
    ["at the default location", { gameRoot: "/home/u/.zorvclient-qel" }, ["dirOpen", "dirChange"]],
    ["set by the launch option", { rootOverridden: true }, ["dirOpen"]],
  ])("%s offers %j", (_name, changes, ids) => {
    setup(changes);
    expect(screen.getByRole("heading", { name: "Folder" })).toBeTruthy();
    const path = document.getElementById("gameDir") as HTMLElement;
    expect(path.className).toBe("end path");
    expect(path.dataset.tip).toBe(path.textContent);
    expect(buttons()).toEqual(ids);
    expect(screen.queryByText(t("game.overridden")) !== null).toBe("rootOverridden" in changes);
  });

  it("opens, picks and goes back to the default location", async () => {
    const props = setup();
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    fireEvent.click(screen.getByRole("button", { name: "Use default location" }));
    expect(props.openGameDir).toHaveBeenCalledTimes(1);
    expect(props.pickDirectory).toHaveBeenCalledTimes(1);
    expect(props.planDirectory).toHaveBeenCalledWith(null);
    expect(props.showError).not.toHaveBeenCalled();
  });

  it("shows why the folder could not be opened", async () => {
    const failure = { code: "open.failed", detail: "no handler" };
    const props = setup({ openGameDir: vi.fn(async () => Promise.reject(failure)) });
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await waitFor(() => expect(props.showError).toHaveBeenCalledWith(failure));
  });
});
