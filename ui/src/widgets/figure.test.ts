import { describe, expect, it, vi } from "vitest";
import { breakCape, celebrateCape, erodeCape, registerPlayerFigure } from "./figure";

function figure(shown: boolean) {
  return { celebrateCape: vi.fn(), erodeCape: vi.fn(), breakCape: vi.fn(), shown: () => shown };
}

describe("the registered player figure", () => {
  it("sends cape calls to the figure on screen, whichever registered last", () => {
    const wardrobe = figure(true);
    const home = figure(false);
    const offWardrobe = registerPlayerFigure(wardrobe);
    // The home figure finishes loading after the wardrobe's, but is hidden behind it.
    const offHome = registerPlayerFigure(home);
    erodeCape(0.3);
    breakCape();
    celebrateCape();
    expect(wardrobe.erodeCape).toHaveBeenCalledWith(0.3);
    expect(wardrobe.breakCape).toHaveBeenCalledOnce();
    expect(wardrobe.celebrateCape).toHaveBeenCalledOnce();
    expect(home.erodeCape).not.toHaveBeenCalled();
    // Once the wardrobe's figure is gone the home figure gets them, shown or not.
    offWardrobe();
    celebrateCape();
    expect(home.celebrateCape).toHaveBeenCalledOnce();
    offHome();
    celebrateCape();
    expect(home.celebrateCape).toHaveBeenCalledOnce();
  });
});
