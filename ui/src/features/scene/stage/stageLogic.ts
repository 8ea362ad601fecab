// The stage's rules as plain functions: camera presets and the camera window, theme and daylight
// tints, the photo cut, and when the renderer needs another frame.
import { STAGE_HEIGHT, STAGE_WIDTH } from "../../../widgets/stage";
import type { ThemeName } from "../../../themes/themes";

export type Rgb = readonly [number, number, number];

export type CameraMode = "home" | "page" | "launch" | "run" | "studio";

export interface Camera {
  zoom: number;
  ox: number;
  oy: number;
  focus: number;
  dim: number;
  sat: number;
}

/** The figure's feet on the stage, as fractions of the stage. */
export const ANCHOR: readonly [number, number] = [1126 / STAGE_WIDTH, 655 / STAGE_HEIGHT];
/** Where the built-in photo's figure stands; a custom photo's feet shift the camera by the difference. */
export const DEFAULT_FEET: readonly [number, number] = [0.625, 0.78];
const STAGE_ASPECT = STAGE_WIDTH / STAGE_HEIGHT;

const PRESETS: Readonly<Record<Exclude<CameraMode, "page">, Camera>> = {
  home: { zoom: 1.24, ox: 0.02, oy: 0.1935, focus: 0, dim: 1, sat: 1 },
  launch: { zoom: 1.34, ox: 0.075, oy: 0.225, focus: 0, dim: 0.9, sat: 1.06 },
  run: { zoom: 1.34, ox: 0.075, oy: 0.225, focus: 0.62, dim: 0.52, sat: 0.7 },
  studio: { zoom: 1.81, ox: 0.2917, oy: 0.2954, focus: 0.26, dim: 0.8, sat: 0.94 },
};

export interface ThemeTint {
  colour: Rgb;
  amount: number;
  pageDim: number;
}

export const THEME_TINTS: Readonly<Record<ThemeName, ThemeTint>> = {
  dark: { colour: [0.04, 0.06, 0.05], amount: 0, pageDim: 0.46 },
  blue: { colour: [0.05, 0.09, 0.2], amount: 0.1, pageDim: 0.44 },
  midnight: { colour: [0.13, 0.15, 0.18], amount: 0.08, pageDim: 0.42 },
  purple: { colour: [0.16, 0.05, 0.3], amount: 0.12, pageDim: 0.44 },
  light: { colour: [1, 1, 1], amount: 0.05, pageDim: 0.86 },
  ocean: { colour: [0.62, 0.78, 1], amount: 0.1, pageDim: 0.82 },
  sakura: { colour: [1, 0.72, 0.66], amount: 0.1, pageDim: 0.84 },
};

/** The camera's target for a mode; the page mode dims by the theme. */
export function cameraPreset(mode: CameraMode, theme: ThemeName): Camera {
  if (mode === "page") return { zoom: 1.1, ox: 0.05, oy: 0.06, focus: 1, dim: THEME_TINTS[theme].pageDim, sat: 0.84 };
  return { ...PRESETS[mode] };
}

/** The first frames come into focus from a blurred, dark home camera (a still page starts sharp). */
export function startCamera(still: boolean): Camera {
  return still ? { ...PRESETS.home } : { ...PRESETS.home, focus: 1, dim: 0.3 };
}

export interface CameraWindow {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The part of the photo (0..1) the camera shows on a stage of that size: a viewport of another
 * shape than 5:3 crops around the figure's anchor; a custom photo's feet shift the window.
 */
export function cameraWindow(
  camera: Pick<Camera, "zoom" | "ox" | "oy">,
  stageWidth: number,
  stageHeight: number,
  footShift: readonly [number, number] = [0, 0],
): CameraWindow {
  const z = 1 / camera.zoom;
  const n = stageWidth / stageHeight / STAGE_ASPECT;
  const width = z * Math.min(n, 1);
  const height = z * Math.min(1 / n, 1);
  let ox = camera.ox;
  let oy = camera.oy;
  if (footShift[0] !== 0 || footShift[1] !== 0) {
    ox = clamp(ox + footShift[0], 0, 1 - z);
    oy = clamp(oy + footShift[1], 0, 1 - z);
  }
  return { x: ox + (z - width) * ANCHOR[0], y: oy + (z - height) * ANCHOR[1], width, height };
}

export function footShift(feet: readonly [number, number] | null): [number, number] {
  return feet === null ? [0, 0] : [feet[0] - DEFAULT_FEET[0], feet[1] - DEFAULT_FEET[1]];
}

interface DaylightRow {
  hour: number;
  colour: Rgb;
  amount: number;
  night: number;
}

const NIGHT: Rgb = [0.55, 0.66, 1];
const DAY: Rgb = [1, 1, 1];
const DAYLIGHT: readonly DaylightRow[] = [
  { hour: 0, colour: NIGHT, amount: 0.4, night: 1 },
  { hour: 5, colour: NIGHT, amount: 0.4, night: 1 },
  { hour: 6.5, colour: [1, 0.82, 0.78], amount: 0.24, night: 0.3 },
  { hour: 8, colour: DAY, amount: 0, night: 0 },
  { hour: 16, colour: DAY, amount: 0, night: 0 },
  { hour: 18, colour: [1, 0.8, 0.58], amount: 0.28, night: 0 },
  { hour: 19.5, colour: [0.78, 0.68, 0.92], amount: 0.32, night: 0.5 },
  { hour: 21, colour: NIGHT, amount: 0.4, night: 1 },
  { hour: 24, colour: NIGHT, amount: 0.4, night: 1 },
];

export interface Daylight {
  colour: Rgb;
  amount: number;
  night: number;
}

export const NO_DAYLIGHT: Daylight = { colour: DAY, amount: 0, night: 0 };

const smoothstep = (t: number) => t * t * (3 - 2 * t);
const mix = (a: number, b: number, t: number) => a + (b - a) * t;

/** The time of day's tint at the date's local time. */
export function daylightAt(date: Date): Daylight {
  const hour = date.getHours() + date.getMinutes() / 60;
  const index = Math.max(0, DAYLIGHT.findIndex((row, i) => i + 1 < DAYLIGHT.length && hour < DAYLIGHT[i + 1]!.hour));
  const from = DAYLIGHT[index]!;
  const to = DAYLIGHT[index + 1]!;
  const t = smoothstep(clamp((hour - from.hour) / (to.hour - from.hour), 0, 1));
  return {
    colour: [mix(from.colour[0], to.colour[0], t), mix(from.colour[1], to.colour[1], t), mix(from.colour[2], to.colour[2], t)],
    amount: mix(from.amount, to.amount, t),
    night: mix(from.night, to.night, t),
  };
}

export interface PhotoCut {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  /** The canvas the cut is drawn into. */
  width: number;
  height: number;
}

/** The largest centred 5:3 cut of a picture, drawn at most 2,400 px wide. */
export function photoCut(width: number, height: number): PhotoCut {
  const sw = Math.min(width, height * STAGE_ASPECT);
  const sh = sw / STAGE_ASPECT;
  const out = Math.round(Math.min(2400, sw));
  return { sx: (width - sw) / 2, sy: (height - sh) / 2, sw, sh, width: out, height: Math.round(out / STAGE_ASPECT) };
}

const CAMERA_KEYS = ["zoom", "ox", "oy", "focus", "dim", "sat"] as const;

/** Moves the camera towards its target by the eased fraction; gives whether it still moves. */
export function easeCamera(current: Camera, target: Camera, dt: number): boolean {
  const k = 1 - Math.exp(-4.6 * dt);
  let moving = false;
  for (const key of CAMERA_KEYS) {
    current[key] += (target[key] - current[key]) * k;
    if (Math.abs(target[key] - current[key]) >= 0.001) moving = true;
    else current[key] = target[key];
  }
  return moving;
}

export interface Pointer {
  x: number;
  y: number;
}

/** Eases the pointer; gives whether it still differs from its target by 0.0005 or more. */
export function easePointer(current: Pointer, target: Pointer, dt: number): boolean {
  const k = 1 - Math.exp(-3.6 * dt);
  current.x += (target.x - current.x) * k;
  current.y += (target.y - current.y) * k;
  return Math.abs(target.x - current.x) >= 0.0005 || Math.abs(target.y - current.y) >= 0.0005;
}

export interface LoopState {
  cameraMoving: boolean;
  pointerMoving: boolean;
  animated: boolean;
  /** The shader's time stands still: reduced motion, paused while the game runs, or low-spec mode. */
  timeStands: boolean;
}

/**
 * Whether the scene draws another frame: while something eases, or always while its time runs.
 * With the time standing every further frame would be the same picture.
 */
export function wantsFrame(state: LoopState): boolean {
  return state.cameraMoving || (state.animated && (state.pointerMoving || !state.timeStands));
}

/** The camera mode for the page state. */
export function stageMode(page: string, studio: boolean, dock: string): CameraMode {
  if (page !== "home") return "page";
  if (studio) return "studio";
  if (dock === "idle") return "home";
  return dock === "run" ? "run" : "launch";
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}
