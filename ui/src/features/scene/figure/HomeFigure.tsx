// The player figure standing in the home photo: its shadow, its hit area and the figure itself. It
// plays the user's action (or the scene's), searches while the game is prepared and greets a launch.
import { useEffect, useRef, useState } from "react";
import { useApp, usePort } from "../../../state/provider";
import { useStore } from "../../../state/store";
import { prefersReducedMotion } from "../../../widgets/motion/motion";
import { useStageFit } from "../../../widgets/stage";
import { FigureCanvas, useFigureGestures } from "../player/FigureCanvas";
import { BORED_AFTER_MS, BORED_SWITCH_MS, actionOf, type ActionName } from "../player/logic";
import type { CapeInput, PlayerFigure } from "../player/types";
import { figureTask } from "./homeLogic";
import "./figure.css";

export interface HomeFigureProps {
  /** The launch dock's state: idle, check, download, launch or run. */
  dock: string;
  /** The website scene's action, used while the user's is idle and no photo of their own is shown. */
  sceneAction: string | null;
  pointer: () => { x: number; y: number };
}

export function HomeFigure({ dock, sceneAction, pointer }: HomeFigureProps) {
  const app = useApp();
  const fit = useStageFit();
  const capes = usePort("capes");
  const wardrobe = usePort("wardrobe");
  const update = usePort("update");
  const { capes: view } = useStore(capes.state);
  const [figure, setFigure] = useState<PlayerFigure | null>(null);
  const gestures = useFigureGestures(figure, false);
  // While a figure that lost its context waits to be made anew, its shadow and hit area go too.
  const [away, setAway] = useState(false);

  const user = actionOf(app.config.avatarAction);
  const action: ActionName = sceneAction !== null && user === "idle" ? actionOf(sceneAction) : user;
  const { task, outcome } = figureTask(dock, update.notice()?.phase ?? null);

  // The worn cape of the list.
  const worn = view?.items.find((item) => item.key === view.worn) ?? null;
  const wornKey = worn === null ? null : `${worn.key}@${worn.version}`;
  const [cape, setCape] = useState<CapeInput | null>(null);
  useEffect(() => {
    let live = true;
    void wardrobe.capeImage(worn).then((src) => live && setCape(src === null ? null : { src, animation: worn?.animation ?? null }));
    return () => {
      live = false;
    };
  }, [wornKey]);

  // Entering the launch greets.
  const lastDock = useRef(dock);
  useEffect(() => {
    if (dock === "launch" && lastDock.current !== "launch") figure?.greet();
    lastDock.current = dock;
  }, [dock, figure]);

  // Presses on the home page swing; a context menu there ducks.
  useEffect(() => {
    if (!figure) return;
    const onHome = (target: EventTarget | null) => {
      const element = target instanceof Element ? target : null;
      if (!element || app.page !== "home" || element.closest("button, a, input, textarea, select, [role=button], .side, .win, #titlebar")) return false;
      return element.closest('.view[data-v="home"]') !== null || element.id === "app";
    };
    const onDown = (event: PointerEvent) => {
      if (event.button === 0 && onHome(event.target)) figure.swing();
    };
    const onMenu = (event: MouseEvent) => {
      if (!onHome(event.target)) return;
      event.preventDefault();
      figure.duck();
    };
    window.addEventListener("pointerdown", onDown);
    window.addEventListener("contextmenu", onMenu);
    return () => {
      window.removeEventListener("pointerdown", onDown);
      window.removeEventListener("contextmenu", onMenu);
    };
  }, [figure, app.page]);

  const skin = app.skinOf(app.account);
  return (
    <>
      <button id="avatarHit" type="button" tabIndex={-1} aria-hidden="true" hidden={away} {...gestures} />
      <div id="ashadow" hidden={away} />
      <FigureCanvas
        id="avatar"
        className="home-figure"
        gestures={false}
        skin={{ src: skin }}
        defaultSkin={app.assets.defaultSkin}
        cape={cape}
        action={action}
        studio={false}
        active={app.page === "home" && dock !== "run" && !app.studio}
        still={app.still}
        reduced={app.still || prefersReducedMotion()}
        fit={fit}
        fidgets={app.switches.fidget}
        boredAfter={app.switches.bored ? BORED_SWITCH_MS : BORED_AFTER_MS}
        task={task}
        outcome={outcome}
        pointer={pointer}
        onFigure={setFigure}
        onAway={setAway}
      />
    </>
  );
}
