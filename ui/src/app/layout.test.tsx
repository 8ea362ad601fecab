import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createService } from "../service/service";
import { createShellWindow } from "../service/shellWindow";
import { recordingBridge } from "../testing/recordingBridge";
import { sampleBoot } from "../testing/samples";
import { FEATURES, PAGES, SHEETS } from "./features";
import { pageMap } from "../state/nav";
import { PageRoot } from "./PageRoot";

function renderRoot() {
  const bridge = recordingBridge();
  return render(
    <PageRoot
      assets={{ photo: new Image(), defaultSkin: "skin.png", defaultHead: "head.png" }}
      service={createService(bridge, { language: () => "en_us" })}
      shell={createShellWindow(bridge)}
      boot={sampleBoot()}
      motion={false}
      still
    />,
  );
}

const describeElement = (element: Element) =>
  element.id ? `#${element.id}` : element.getAttribute("data-v") ? `view ${element.getAttribute("data-v")}` : `.${element.classList[0]}`;

describe("layout", () => {
  it("places every page, the scrim, every sheet and the toasts in their order", () => {
    const { container } = renderRoot();
    const app = container.querySelector("#stage > #app");
    expect([...(app?.children ?? [])].map(describeElement)).toEqual([
      ".stage-scene",
      ".side",
      "#titlebar",
      ".win",
      "view home",
      ".studio-controls",
      ...PAGES.filter((page) => page !== "home").map((page) => `view ${page}`),
      ".drop-zone",
    ]);
    expect([...(app?.querySelector(".studio-controls")?.children ?? [])].map(describeElement)).toEqual([".wardrobe-stage", ".studio-acts"]);
    const after = [...(container.querySelector("#stage")?.children ?? [])].slice(1);
    expect(after.map((element) => element.getAttribute("data-m") ?? describeElement(element))).toEqual(["#scrim", ...SHEETS, ".toasts"]);
    // Only the start page shows; every sheet waits hidden.
    expect([...container.querySelectorAll(".view:not([hidden])")].map((view) => view.getAttribute("data-v"))).toEqual(["home"]);
    expect(container.querySelectorAll(".sheet:not([hidden])")).toHaveLength(0);
  });

  it("draws the shared definitions once: the chevron and the goo filter", () => {
    const { container } = renderRoot();
    expect(container.querySelectorAll("svg.defs #chev, svg.defs #fx-goo, svg.defs #lenses")).toHaveLength(3);
  });

  it.each([
    ["home", "Ctrl+1"],
    ["logs", "Ctrl+3"],
    ["music", "Ctrl+9"],
    ["game", "Ctrl+,"],
    ["look", null],
    ["about", null],
  ])("the features' shortcut for %s is %s", (page, text) => {
    expect(pageMap(FEATURES).shortcutText(page)).toBe(text);
  });

  it("keeps ids unique in the whole page", () => {
    const { container } = renderRoot();
    const ids = [...container.querySelectorAll("[id]")].map((element) => element.id);
    expect(ids.filter((id, index) => ids.indexOf(id) !== index)).toEqual([]);
  });
});
