// The stage behind every page: the living photograph, the light rays over it, and the wardrobe's
// place for its controls. It wires the page state to the renderer; nothing here reaches the back end.
import { useEffect, useRef, useState } from "react";
import { useApp, usePort } from "../../state/provider";
import { useStore } from "../../state/store";
import { ownedTimers } from "../../state/timers";
import { currentTheme } from "../../themes/themes";
import { moveRimLight } from "../../widgets/decor/Rim";
import { framePacer } from "../../widgets/motion/framePacer";
import { prefersReducedMotion, useMotion } from "../../widgets/motion/motion";
import { stageFit } from "../../widgets/stage";
import { HomeFigure } from "./figure/HomeFigure";
import { createHomeScene, type HomeScene } from "./stage/homeScene";
import { applyLenses, lensesAvailable } from "./stage/lens";
import { preparePhoto } from "./stage/preparePhoto";
import { createRayOverlay, type RayOverlay } from "./stage/rays";
import { clamp, daylightAt, NO_DAYLIGHT, stageMode } from "./stage/stageLogic";
import "./stage/stage.css";

const DAYLIGHT_EVERY_MS = 60_000;
const NO_POINTER = { x: 0, y: 0 };
const SETTLE_RESIZE_MS = 200;
const LATE_RESIZE_MS = 2_000;

declare global {
  interface Window {
    /** The stage is drawn and dressed; browser tests wait for it. */
    __ready?: boolean;
    /** The renderers' frame counts, for tests that check the loops sleep. */
    __stageFrames?: () => { scene: number; rays: number; asleep: boolean; software: boolean };
  }
}

/** The pointer relative to the stage, −1..1 on each axis. */
function stagePointer(event: PointerEvent): [number, number] {
  return [clamp((event.clientX / window.innerWidth) * 2 - 1, -1, 1), clamp((event.clientY / window.innerHeight) * 2 - 1, -1, 1)];
}

/** Moves the light of every visible glass rim to the pointer, in the rim's unscaled coordinates. */
function trackRims(event: PointerEvent): void {
  for (const rim of document.querySelectorAll<SVGSVGElement>("[data-rim]")) {
    const block = rim.parentElement;
    if (!block) continue;
    if (block.offsetParent === null && !block.closest(".side")) continue;
    const box = block.getBoundingClientRect();
    if (box.width === 0) continue;
    const scale = block.offsetWidth > 0 ? box.width / block.offsetWidth : 1;
    moveRimLight(rim, (event.clientX - box.left) / scale, (event.clientY - box.top) / scale);
  }
}

/**
 * False until the page has painted once. Making the scene's graphics contexts and shaders takes a
 * few hundred milliseconds where GL runs in software; the first paint shows the photo under the
 * stage and does not wait for them.
 */
function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    // A frame's callback runs just before its paint; the task queued there runs after it.
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setPainted(true), 0)));
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
  return painted;
}

export function Stage() {
  const app = useApp();
  const motion = useMotion();
  const media = usePort("media");
  const launch = usePort("launch");
  const { backdrop } = useStore(media.state);
  const dock = launch.describe(useStore(launch.current), app.t).state;
  const scene = media.homeScene(app.config.siteScene);
  const sceneCanvas = useRef<HTMLCanvasElement>(null);
  const raysCanvas = useRef<HTMLCanvasElement>(null);
  const [renderer, setRenderer] = useState<HomeScene | null>(null);
  const rays = useRef<RayOverlay | null>(null);
  const still = app.still;
  const reduced = still || prefersReducedMotion();
  const showRays = motion && !reduced && !app.config.lowSpec;
  const painted = useAfterFirstPaint();
  const theme = currentTheme(app.config.themeId, app.switches.tint);

  // The renderer lives as long as the page, from its first paint on.
  useEffect(() => {
    const canvas = sceneCanvas.current;
    if (!painted || !canvas) return;
    canvas.dataset.live = "";
    const home = createHomeScene(canvas, app.assets.photo, { still, reduced, disabled: app.switches.noscene, pacer: framePacer });
    home.start();
    setRenderer(home);

    const timers = ownedTimers();
    const resize = () => {
      const fit = stageFit(window.innerWidth, window.innerHeight);
      home.resize(fit.width, fit.height, fit.fit * (window.devicePixelRatio || 1));
    };
    resize();
    let settle: ReturnType<typeof setTimeout> | null = null;
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => {
      resize();
      timers.cancel(settle);
      settle = timers.later(resize, SETTLE_RESIZE_MS);
    });
    observer?.observe(canvas);
    window.addEventListener("resize", resize);
    document.addEventListener("visibilitychange", resize);
    timers.later(resize, LATE_RESIZE_MS);

    // Pointer: parallax and the glass rims' light, at most once per frame.
    let pending: PointerEvent | null = null;
    let frame = 0;
    const onMove = (event: PointerEvent) => {
      pending = event;
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (!pending) return;
        const [x, y] = stagePointer(pending);
        home.pointer(x, y);
        rays.current?.pointer(x, y);
        if (motion) trackRims(pending);
      });
    };
    window.addEventListener("pointermove", onMove);

    // Lenses once the fonts are in, then the page is ready.
    let live = true;
    let removeLenses = () => {};
    void (document.fonts?.ready ?? Promise.resolve()).then(() => {
      if (!live) return;
      if (lensesAvailable(app.switches.nolens)) removeLenses = applyLenses(document.documentElement);
      if (still) home.draw();
      requestAnimationFrame(() => requestAnimationFrame(() => (window.__ready = true)));
    });
    window.__stageFrames = () => ({ scene: home.frames, rays: rays.current?.frames ?? 0, asleep: home.asleep, software: framePacer.software });

    return () => {
      live = false;
      removeLenses();
      observer?.disconnect();
      window.removeEventListener("resize", resize);
      document.removeEventListener("visibilitychange", resize);
      window.removeEventListener("pointermove", onMove);
      if (frame) cancelAnimationFrame(frame);
      timers.clear();
      home.destroy();
      setRenderer(null);
    };
    // The renderer is made once; its inputs follow through the effects below.
  }, [painted]);

  // The ray overlay, while motion is allowed and low-spec mode is off.
  useEffect(() => {
    const canvas = raysCanvas.current;
    if (!painted || !showRays || !canvas) return;
    const overlay = createRayOverlay(canvas, framePacer);
    rays.current = overlay;
    return () => {
      overlay.destroy();
      rays.current = null;
    };
  }, [showRays, painted]);

  const mode = stageMode(app.page, app.studio, dock);
  useEffect(() => {
    renderer?.mode(mode, { pause: mode === "run" });
    rays.current?.shown(app.page === "home" && dock !== "run");
  }, [renderer, mode, app.page, dock, showRays]);

  useEffect(() => renderer?.tint(theme), [renderer, theme]);

  useEffect(() => {
    if (!renderer) return;
    if (!app.config.sceneDaylight || still) {
      renderer.daylight(NO_DAYLIGHT.colour, 0, 0);
      return;
    }
    const apply = () => {
      const day = daylightAt(new Date());
      renderer.daylight(day.colour, day.amount, day.night);
    };
    apply();
    const timer = setInterval(apply, DAYLIGHT_EVERY_MS);
    return () => clearInterval(timer);
  }, [renderer, app.config.sceneDaylight, still]);

  // The photo: the player's own, else the website's scene, else the built-in one.
  const photo = backdrop ?? scene?.photo ?? null;
  const feet: readonly [number, number] | null =
    backdrop !== null
      ? [app.config.backdropFootX, app.config.backdropFootY]
      : scene !== null
        ? [scene.footX, scene.footY]
        : null;
  const [footX, footY] = feet ?? [0, 0];
  useEffect(() => {
    if (!renderer) return;
    if (photo === null) {
      renderer.photo(null);
      return;
    }
    let live = true;
    preparePhoto(photo).then(
      (canvas) => live && renderer.photo(canvas, [footX, footY]),
      () => live && renderer.photo(null),
    );
    return () => {
      live = false;
    };
  }, [renderer, photo, footX, footY]);

  return (
    <div className="stage-scene" aria-hidden="true">
      <canvas id="scene" ref={sceneCanvas} width={1500} height={900} />
      <div id="shade" />
      {showRays && <canvas className="fx-rays" ref={raysCanvas} />}
      {/* The wardrobe shows its own figure; this one waits hidden meanwhile. */}
      {!app.switches.noavatar && (
        <HomeFigure dock={dock} sceneAction={backdrop === null ? (scene?.action ?? null) : null} pointer={() => renderer?.ptr ?? NO_POINTER} />
      )}
    </div>
  );
}
