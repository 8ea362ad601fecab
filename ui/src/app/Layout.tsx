import { useLayoutEffect, useRef, type PointerEvent, type RefObject } from "react";
import { capesSlice } from "../features/capes/slice";
import { musicSlice } from "../features/music/slice";
import { packsSlice } from "../features/packs/slice";
import { skinsSlice } from "../features/skins/slice";
import { FeaturePage, FeatureSheet, Slot, useApp, useSlice } from "../state/provider";
import { DropZone } from "../widgets/drop/DropZone";
import { animate, useMotion } from "../widgets/motion/motion";
import { springEasing } from "../widgets/motion/spring";
import { holdFocus, releaseFocus } from "../widgets/sheet/modal";
import { applyStageFit, stageFit } from "../widgets/stage";
import { Sidebar } from "./Sidebar";
import { Toasts } from "./Toasts";
import { WindowControls } from "./WindowControls";

/** Scales the 1500 × 900 interface to the window by its shorter side. */
function useStageScaling(): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const fit = () => applyStageFit(root, stageFit(window.innerWidth, window.innerHeight));
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, []);
}

/** On the first render of the home page the frame's parts rise in one after another. */
function useOpening(page: string, motion: boolean): void {
  useLayoutEffect(() => {
    if (!motion || page !== "home") return;
    const parts = [
      ...document.querySelectorAll('.view[data-v="home"] .st'),
      ...document.querySelectorAll("#app > .side, .studio-acts, #app > .win"),
    ];
    const [easing, duration] = springEasing(150, 21);
    parts.forEach((element, i) =>
      animate(
        element,
        [
          { opacity: 0, transform: "translateY(14px)" },
          { opacity: 1, transform: "none" },
        ],
        { duration, easing, delay: 120 + 60 * i, fill: "backwards" },
      ),
    );
    // Only the first render opens.
  }, []);
}

/**
 * The open wardrobe holds the keyboard as a sheet does: its panel in the sidebar and its controls
 * on the stage. Everything else is hidden meanwhile, so nothing turns inert: the window's buttons
 * stay in the pointer's reach.
 */
function useWardrobeFocus(open: boolean, controls: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const stage = controls.current;
    const side = stage?.parentElement?.querySelector<HTMLElement>(":scope > .side");
    if (!open || !stage || !side) return;
    const parts = [side, stage];
    holdFocus(parts, { layer: true, inertRest: false });
    return () => releaseFocus(parts);
  }, [open]);
}

export function Layout() {
  const app = useApp();
  const capes = useSlice(capesSlice).api;
  const skins = useSlice(skinsSlice).api;
  const music = useSlice(musicSlice).api;
  const packs = useSlice(packsSlice).api;
  const motion = useMotion();
  useStageScaling();
  useOpening(app.page, motion);
  const studioControls = useRef<HTMLDivElement>(null);
  useWardrobeFocus(app.studio, studioControls);

  const onTitlePointerDown = (event: PointerEvent) => {
    if (event.button === 0) void app.window.startDragging();
  };

  return (
    <div id="stage">
      <div id="app">
        <Slot name="stage" />
        <Sidebar />
        <div id="titlebar" onPointerDown={onTitlePointerDown} onDoubleClick={() => void app.window.toggleMaximize()} />
        <WindowControls />
        <FeaturePage page="home" />
        <div ref={studioControls} className="studio-controls">
          <Slot name="studio.controls" />
        </div>
        {app.layout.pages.filter((page) => page !== "home").map((page) => (
          <FeaturePage key={page} page={page} />
        ))}
        <DropZone
          actions={{
            t: app.t,
            service: { musicAdd: music.add, installPack: packs.install },
            toast: app.toast,
            showError: app.showError,
            studio: () => ({ open: app.studio, tab: skins.tab.get() }),
            openStudio: (tab) => {
              skins.setTab(tab);
              capes.openStudio();
            },
            addSkin: skins.addSkin,
            draftCape: (file) => capes.draftCape(file),
            go: (page) => app.layout.isPage(page) && app.go(page),
          }}
        />
      </div>
      <div id="scrim" className="scrim" onClick={app.closeSheet} />
      {app.layout.sheets.map((sheet) => (
        <FeatureSheet key={sheet} sheet={sheet} />
      ))}
      <Toasts />
    </div>
  );
}
