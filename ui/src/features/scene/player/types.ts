// The player figure's outside: what the stage and the wardrobe hand it and what they may ask of it.
// Kept apart from the renderer so importing the types never loads three.js.
import type { FramePacer } from "../../../widgets/motion/framePacer";
import type { BackDescription } from "./backLogic";
import type { ActionName, Outcome, Task } from "./logic";
import type { YardPhase } from "./yardTimeline";

export interface FigureOptions {
  /** The skin picture (data URL or address), and its arm model when known. */
  skin: string;
  slim?: boolean;
  /** The look shown when a skin picture cannot be used. */
  defaultSkin: string;
  /** One pose, no loop. */
  still: boolean;
  /** Motion is reduced: the loop runs but animations and gestures stand still. */
  reduced: boolean;
  /** The stage's scale, for the pixel ratio. */
  fit: number;
  /** The eased pointer of the scene behind, −1..1. */
  pointer?: () => { x: number; y: number };
  /** The element that gets the parallax variables --ax and --ay. */
  app?: HTMLElement | null;
  action: ActionName;
  studio: boolean;
  /** The fidget switch: null, "" for all in turn, or one fidget's name. */
  fidgets: string | null;
  /** Milliseconds without input before the figure sits down. */
  boredAfter: number;
  pacer: FramePacer;
}

export interface CapeInput {
  src: string;
  animation?: { frameWidth: number; frameHeight: number; delays: number[] } | null;
}

export interface FigureDescription {
  action: ActionName;
  wanted: ActionName;
  fidget: string | null;
  bored: boolean;
  blending: boolean;
  studio: boolean;
  active: boolean;
  /** Frames drawn since creation, and whether the loop sleeps. */
  frames: number;
  asleep: boolean;
  task: Task;
  cape: { loaded: boolean; worn: number; visible: boolean };
  /** What the back wears, each part's presence (0 shown .. 1 gone), and the particles alive. */
  back: BackDescription;
  /** The whole figure's yaw, its rise, and the head's look. */
  turn: number;
  rise: number;
  wingSpread: number;
  wingSweep: number;
  head: { yaw: number; pitch: number };
  canvas: { x: number; y: number; width: number; height: number };
  skinFallback: boolean;
  /** The launch scene around the figure: its phase (null while hidden), clock, sparkles made and where cart and track are on the page. */
  yard: {
    phase: YardPhase | null;
    clock: number;
    task: boolean;
    found: boolean;
    sparkles: number;
    cart: Rect | null;
    track: Rect | null;
  };
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PlayerFigure {
  setSkin(src: string, slim?: boolean): Promise<void>;
  setActive(on: boolean): void;
  setFit(scale: number): void;
  setTask(task: Task, outcome?: Outcome): void;
  setAction(name: ActionName): void;
  setCape(cape: CapeInput | null): Promise<void>;
  erodeCape(amount: number): void;
  breakCape(): void;
  celebrateCape(): void;
  setStudio(on: boolean): void;
  spin(radians: number): void;
  swing(): void;
  duck(): void;
  greet(): void;
  dispose(): void;
  describe(): FigureDescription;
}
