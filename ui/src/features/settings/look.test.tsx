import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../../texts/translate";
import { MotionContext } from "../../widgets/motion/motion";
import { LookPage, type LookPageProps } from "./LookPage";
import { lighten, siteSceneHint, tileTilt } from "./logic";

const t = makeTranslator("en_us");

describe("appearance logic", () => {
  const box = { left: 100, top: 50, width: 200, height: 100 };
  it.each([
    [200, 100, { tx: "0.000", ty: "0.000" }],
    [100, 50, { tx: "-0.500", ty: "-0.500" }],
    [300, 150, { tx: "0.500", ty: "0.500" }],
    [400, 0, { tx: "0.500", ty: "-0.500" }],
    [250, 75, { tx: "0.250", ty: "-0.250" }],
  ])("a pointer at (%d, %d) tilts the tile by %j", (x, y, tilt) => {
    expect(tileTilt(x, y, box)).toEqual(tilt);
  });

  it("lightens the tile colour towards white for the shimmer", () => {
    expect(lighten([255, 191, 178], 0.55)).toBe("rgb(255 226 220)");
    expect(lighten([19, 19, 20], 0.55)).toBe("rgb(149 149 149)");
  });

  it.each([
    ["Lantern Festival", false, "Now showing: Lantern Festival"],
    ["Lantern Festival", true, t("scene.siteHint")],
    [null, false, t("scene.siteHint")],
  ])("the website-scene hint with caption %j and own picture %s", (caption, own, hint) => {
    expect(siteSceneHint(t, caption, own)).toBe(hint);
  });
});

function setup(changes: Partial<LookPageProps> = {}) {
  const props: LookPageProps = {
    t,
    config: { glassStrength: 70, capeAccent: false, sceneDaylight: true, siteScene: true, lowSpec: false },
    tint: "dark",
    patchConfig: vi.fn(),
    changeTint: vi.fn(),
    ownPhoto: null,
    sceneCaption: null,
    setBackdrop: vi.fn(async () => true),
    clearBackdrop: vi.fn(async () => null),
    openSheet: vi.fn(),
    ...changes,
  };
  render(
    <MotionContext value={false}>
      <LookPage {...props} />
    </MotionContext>,
  );
  return props;
}

describe("the appearance page", () => {
  it("shows seven theme tiles with the current one pressed, and picks a theme where clicked", () => {
    const props = setup({ tint: "ocean" });
    expect(screen.getByRole("heading", { level: 1, name: "Appearance" })).toBeTruthy();
    const tiles = screen.getAllByRole("button", { pressed: false }).filter((button) => button.classList.contains("th"));
    expect(tiles).toHaveLength(6);
    expect(screen.getByRole("button", { name: "Sea", pressed: true }).dataset.t).toBe("ocean");

    fireEvent.click(screen.getByRole("button", { name: "Sakura" }), { detail: 1, clientX: 640, clientY: 220 });
    expect(props.changeTint).toHaveBeenLastCalledWith("sakura", 640, 220);
    // A keyboard click has no position.
    fireEvent.click(screen.getByRole("button", { name: "Dark blue" }), { detail: 0 });
    expect(props.changeTint).toHaveBeenLastCalledWith("blue", null, null);
  });

  it("patches each switch's key and the glass strength", () => {
    const props = setup();
    fireEvent.click(screen.getByRole("switch", { name: "Accent from your cape" }));
    fireEvent.click(screen.getByRole("switch", { name: "Follow the time of day" }));
    fireEvent.click(screen.getByRole("switch", { name: "Website scenes" }));
    fireEvent.click(screen.getByRole("switch", { name: "Low-spec mode" }));
    fireEvent.keyDown(screen.getByRole("slider", { name: "Panel tint" }), { key: "ArrowRight" });
    expect(vi.mocked(props.patchConfig).mock.calls).toEqual([
      [{ capeAccent: true }],
      [{ sceneDaylight: false }],
      [{ siteScene: false }],
      [{ lowSpec: true }],
      [{ glassStrength: 80 }],
    ]);
    expect(screen.getByText("70%")).toBeTruthy();
  });

  it("opens the backdrop sheet only when a picture was chosen", async () => {
    const props = setup({ setBackdrop: vi.fn(async () => false) });
    expect(screen.getByText("Default picture")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Use default picture" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Choose picture" }));
    await waitFor(() => expect(props.setBackdrop).toHaveBeenCalledTimes(1));
    expect(props.openSheet).not.toHaveBeenCalled();
  });

  it("offers reset and placement for an own picture", async () => {
    const props = setup({ ownPhoto: "data:image/png;base64,AAAA", sceneCaption: "Lantern Festival" });
    expect(screen.getByText("Your own picture")).toBeTruthy();
    expect(screen.getByText(t("scene.siteHint"))).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Choose picture" }));
    await waitFor(() => expect(props.openSheet).toHaveBeenCalledWith("backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "Use default picture" }));
    expect(props.clearBackdrop).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Choose where to stand" }));
    expect(props.openSheet).toHaveBeenCalledTimes(2);
  });
});
