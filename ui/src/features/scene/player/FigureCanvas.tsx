// A canvas with the player figure on it. The renderer is fetched the first time one is shown; the
// figure follows the props, and its GPU resources go when the canvas leaves the page.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { registerPlayerFigure } from "../../../widgets/figure";
import { framePacer } from "../../../widgets/motion/framePacer";
import { loadPlayerFigure } from "./load";
import type { ActionName, Outcome, Task } from "./logic";
import { useRemakeAfterLoss, watchContextLoss } from "./remake";
import type { CapeInput, FigureDescription, PlayerFigure } from "./types";

declare global {
  interface Window {
    /** The figure on the page, for browser tests: its snapshot and how many are alive. */
    __figure?: {
      describe(): FigureDescription | null;
      alive: number;
      made: number;
      /** Wears another skin picture, or the given one again for null. */
      setSkin(src: string | null): Promise<void> | undefined;
      /** Wears another cape picture, or the given cape again for null. */
      setCape(src: string | null): Promise<void> | undefined;
      /** Loses the running figure's WebGL context, as a driver reset would; false without one. */
      loseContext(): boolean;
    };
  }
}

/** The figures alive, oldest first; tests talk to the one running, else the newest. */
const hook = {
  live: [] as PlayerFigure[],
  made: 0,
  skin: null as FigureCanvasProps["skin"] | null,
  cape: null as CapeInput | null,
  canvases: new WeakMap<PlayerFigure, HTMLCanvasElement>(),
};
const newest = () => hook.live.find((figure) => figure.describe().active) ?? hook.live.at(-1) ?? null;

function exposeHook(): void {
  window.__figure = {
    describe: () => newest()?.describe() ?? null,
    get alive() {
      return hook.live.length;
    },
    get made() {
      return hook.made;
    },
    setSkin: (src) => {
      const given = hook.skin;
      if (src === null) return given ? newest()?.setSkin(given.src, given.slim) : undefined;
      return newest()?.setSkin(src);
    },
    setCape: (src) => newest()?.setCape(src === null ? hook.cape : { src }),
    loseContext: () => {
      const figure = newest();
      const context = figure ? hook.canvases.get(figure)?.getContext("webgl2") : null;
      const lose = context?.getExtension("WEBGL_lose_context");
      lose?.loseContext();
      return lose !== undefined && lose !== null;
    },
  };
}

/** A press that moves this far sideways turns the figure instead of greeting. */
const DRAG_PX = 6;
const TURN_PER_PX = 0.011;

export interface FigureCanvasProps {
  id?: string;
  className?: string;
  skin: { src: string; slim?: boolean };
  defaultSkin: string;
  cape: CapeInput | null;
  action: ActionName;
  studio: boolean;
  active: boolean;
  still: boolean;
  reduced: boolean;
  fit?: number;
  fidgets: string | null;
  boredAfter: number;
  task?: Task;
  outcome?: Outcome;
  pointer?: () => { x: number; y: number };
  /** The canvas takes presses itself (the wardrobe); otherwise a hit area does (the home stage). */
  gestures?: boolean;
  /** Called once the figure is made and again with null when it goes. */
  onFigure?: (figure: PlayerFigure | null) => void;
  /** Told when the figure goes away after a lost context (true) and when it comes back (false). */
  onAway?: (away: boolean) => void;
}

export function FigureCanvas(props: FigureCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [figure, setFigure] = useState<PlayerFigure | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const remake = useRemakeAfterLoss(props.onAway);

  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    let live = true;
    let made: PlayerFigure | null = null;
    let unregister = () => {};
    let stopWatching = () => {};
    const release = () => {
      live = false;
      stopWatching();
      if (!made) return;
      unregister();
      made.dispose();
      hook.live = hook.live.filter((figure) => figure !== made);
      made = null;
      latest.current.onFigure?.(null);
      setFigure(null);
    };
    // The figure and its resources go at once; a new one comes on a new canvas.
    stopWatching = watchContextLoss(element, () => {
      release();
      remake.lost();
    });
    const p = latest.current;
    exposeHook();
    void loadPlayerFigure(element, {
      skin: p.skin.src,
      ...(p.skin.slim === undefined ? {} : { slim: p.skin.slim }),
      defaultSkin: p.defaultSkin,
      still: p.still,
      reduced: p.reduced,
      fit: p.fit ?? 1,
      ...(p.pointer ? { pointer: p.pointer } : {}),
      app: document.getElementById("app"),
      action: p.action,
      studio: p.studio,
      fidgets: p.fidgets,
      boredAfter: p.boredAfter,
      pacer: framePacer,
    }).then(
      (next) => {
        if (!live) {
          next.dispose();
          return;
        }
        made = next;
        hook.canvases.set(next, element);
        hook.live.push(next);
        hook.made++;
        // The cape's celebration, erosion and burst go to the figure on screen.
        unregister = registerPlayerFigure({
          celebrateCape: () => next.celebrateCape(),
          erodeCape: (amount) => next.erodeCape(amount),
          breakCape: () => next.breakCape(),
          shown: () => latest.current.active,
        });
        setFigure(next);
        latest.current.onFigure?.(next);
      },
      // Without WebGL there is no figure; the page goes on without it.
      () => {},
    );
    return release;
  }, [remake.generation]);

  const skinKey = `${props.skin.src}|${props.skin.slim}`;
  useEffect(() => {
    if (!figure) return;
    hook.skin = props.skin;
    void figure.setSkin(props.skin.src, props.skin.slim);
  }, [figure, skinKey]);
  useEffect(() => {
    // An unreadable cape picture leaves the figure without a cape; the reason goes to the log.
    hook.cape = props.cape;
    figure?.setCape(props.cape).catch((error: unknown) => console.warn("The figure's cape was not shown:", error instanceof Error ? error.message : error));
  }, [figure, props.cape?.src]);
  useEffect(() => figure?.setAction(props.action), [figure, props.action]);
  useEffect(() => figure?.setStudio(props.studio), [figure, props.studio]);
  useEffect(() => figure?.setTask(props.task ?? null, props.outcome), [figure, props.task, props.outcome]);
  useEffect(() => figure?.setActive(props.active), [figure, props.active]);
  useEffect(() => {
    if (props.fit !== undefined) figure?.setFit(props.fit);
  }, [figure, props.fit]);

  const gestures = useFigureGestures(figure, props.studio);

  return (
    <canvas
      key={remake.generation}
      ref={canvas}
      hidden={remake.away}
      id={props.id}
      className={props.className}
      width={800}
      height={808}
      {...(props.gestures === false ? {} : gestures)}
    />
  );
}

/**
 * Presses on the figure: one that moves more than 6 px sideways is a drag, which in the wardrobe turns
 * it; a click without a drag greets; a context menu ducks.
 */
export function useFigureGestures(figure: PlayerFigure | null, studio: boolean) {
  const press = useRef<{ x: number; last: number; dragged: boolean } | null>(null);
  return {
    onPointerDown(event: ReactPointerEvent) {
      if (event.button !== 0) return;
      press.current = { x: event.clientX, last: event.clientX, dragged: false };
      event.currentTarget.setPointerCapture?.(event.pointerId);
    },
    onPointerMove(event: ReactPointerEvent) {
      const state = press.current;
      if (!state) return;
      if (!state.dragged && Math.abs(event.clientX - state.x) > DRAG_PX) state.dragged = true;
      if (state.dragged && studio) figure?.spin((event.clientX - state.last) * TURN_PER_PX);
      state.last = event.clientX;
    },
    onPointerUp() {
      const state = press.current;
      press.current = null;
      if (state && !state.dragged) figure?.greet();
    },
    onPointerCancel() {
      press.current = null;
    },
    onContextMenu(event: React.MouseEvent) {
      event.preventDefault();
      figure?.duck();
    },
  };
}
