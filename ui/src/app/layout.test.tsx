import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { createService } from "../service/service";
import { createShellWindow } from "../service/shellWindow";
import { PAGES, SHEETS } from "../state/nav";
import { recordingBridge } from "../testing/recordingBridge";
import { sampleBoot } from "../testing/samples";
import { FEATURES } from "./features";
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
      ".wardrobe-stage",
      ".studio-acts",
      ...PAGES.filter((page) => page !== "home").map((page) => `view ${page}`),
      ".drop-zone",
    ]);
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

  it("has exactly one feature for every page and every sheet, and ids unique in the whole page", () => {
    for (const page of PAGES) expect(FEATURES.filter((feature) => feature.pages?.[page] !== undefined), page).toHaveLength(1);
    for (const sheet of SHEETS) expect(FEATURES.filter((feature) => feature.sheets?.[sheet] !== undefined), sheet).toHaveLength(1);
    const { container } = renderRoot();
    const ids = [...container.querySelectorAll("[id]")].map((element) => element.id);
    expect(ids.filter((id, index) => ids.indexOf(id) !== index)).toEqual([]);
  });
});
