// The living photograph behind every page: a WebGL2 shader over the home photo, the website's
// scene photo or the player's own, with camera presets, parallax and the time of day. It draws
// only while something moves; a lost context suspends it and the still picture shows through.
import type { FramePacer } from "../../../widgets/motion/framePacer";
import type { ThemeName } from "../../../themes/themes";
import { depthLeafMap, MAP_HEIGHT, MAP_WIDTH } from "./depthMap";
import { fullScreenTriangle, linkProgram, rendererName, softwareRenderer } from "./gl";
import { SCENE_FRAGMENT, SCENE_VERTEX } from "./shaders";
import {
  cameraPreset,
  cameraWindow,
  clamp,
  easeCamera,
  easePointer,
  footShift,
  NO_DAYLIGHT,
  startCamera,
  THEME_TINTS,
  wantsFrame,
  type Camera,
  type CameraMode,
  type Daylight,
  type Pointer,
  type Rgb,
} from "./stageLogic";

export interface HomeSceneOptions {
  still: boolean;
  reduced: boolean;
  disabled: boolean;
  pacer: FramePacer;
}

export interface HomeScene {
  start(): void;
  mode(name: CameraMode, options?: { pause?: boolean }): void;
  tint(theme: ThemeName): void;
  pointer(x: number, y: number): void;
  readonly ptr: Pointer;
  resize(width: number, height: number, scale: number): void;
  draw(): void;
  photo(picture: HTMLCanvasElement | null, feet?: readonly [number, number]): void;
  daylight(colour: Rgb, amount: number, night: number): void;
  /** Frames drawn since the start, for tests and benchmarks. */
  readonly frames: number;
  /** No frame is asked for: the loop sleeps until something changes. */
  readonly asleep: boolean;
  destroy(): void;
}

const STILL_TIME = 14.6;
/** A graphics card draws the whole scene in a few milliseconds; the processor takes far longer. */
const SOFTWARE_FRAME_MS = 30;
/**
 * The drawing buffer's scale where GL runs on the processor: a quarter of the pixels to shade and
 * composite; the picture is soft and the browser scales it up.
 */
export const SOFTWARE_BUFFER = 0.5;
const HIDE_AFTER_LOSS_MS = 1000;
const UNIFORMS = ["uPhoto", "uDepth", "uWin", "uPtr", "uT", "uFocus", "uDim", "uSat", "uCustom", "uDayAmt", "uNight", "uTintAmt", "uDay", "uTint"] as const;
type UniformName = (typeof UNIFORMS)[number];

interface Gpu {
  gl: WebGL2RenderingContext;
  program: WebGLProgram;
  buffer: WebGLBuffer;
  photo: WebGLTexture;
  depth: WebGLTexture;
  uniforms: Record<UniformName, WebGLUniformLocation | null>;
}

function compile(gl: WebGL2RenderingContext): Omit<Gpu, "photo" | "depth"> | null {
  const program = linkProgram(gl, SCENE_VERTEX, SCENE_FRAGMENT);
  const buffer = program && fullScreenTriangle(gl);
  if (!program || !buffer) return null;
  const uniforms = Object.fromEntries(UNIFORMS.map((name) => [name, gl.getUniformLocation(program, name)])) as Gpu["uniforms"];
  return { gl, program, buffer, uniforms };
}

/** The map's source: the picture scaled to 240 × 144. */
function mapPixels(picture: CanvasImageSource): Uint8ClampedArray | null {
  const canvas = document.createElement("canvas");
  canvas.width = MAP_WIDTH;
  canvas.height = MAP_HEIGHT;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.drawImage(picture, 0, 0, MAP_WIDTH, MAP_HEIGHT);
  return context.getImageData(0, 0, MAP_WIDTH, MAP_HEIGHT).data;
}

export function createHomeScene(canvas: HTMLCanvasElement, builtIn: HTMLImageElement, options: HomeSceneOptions): HomeScene {
  const { still, reduced, pacer } = options;
  const current: Camera = startCamera(still);
  let target: Camera = cameraPreset("home", "dark");
  let theme: ThemeName = "dark";
  let modeName: CameraMode = "home";
  let paused = false;
  let animated = true;
  const ptr: Pointer = { x: 0, y: 0 };
  const ptrTarget: Pointer = { x: 0, y: 0 };
  let time = still ? STILL_TIME : 0;
  let stageWidth = 1500;
  let stageHeight = 900;
  let scale = 1;
  let picture: CanvasImageSource = builtIn;
  let custom = false;
  let shift: [number, number] = [0, 0];
  let day: Daylight = NO_DAYLIGHT;
  let gpu: Gpu | null = null;
  let started = false;
  let frames = 0;
  let timeFirstFrame = false;
  /**
   * The canvas is hidden while its buffer would show black, and the photo under the stage shows: a new
   * context's buffer until its first frame, and where GL is software (the page painted without
   * compositing) a resized buffer until its second frame.
   */
  let blank = false;
  let framesAtSize = 0;
  let hideTimer: ReturnType<typeof setTimeout> | null = null;
  let lost = false;
  let moving = true;
  const stops: (() => void)[] = [];

  const uploadPhoto = () => {
    if (!gpu) return;
    const { gl } = gpu;
    const ready = picture instanceof HTMLImageElement ? picture.complete && picture.naturalWidth > 0 : true;
    if (!ready) return;
    gl.bindTexture(gl.TEXTURE_2D, gpu.photo);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, picture as TexImageSource);
    gl.generateMipmap(gl.TEXTURE_2D);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.MIRRORED_REPEAT);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.MIRRORED_REPEAT);
    const pixels = mapPixels(picture);
    gl.bindTexture(gl.TEXTURE_2D, gpu.depth);
    const map = pixels ? depthLeafMap(pixels) : new Uint8Array(MAP_WIDTH * MAP_HEIGHT * 4);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, MAP_WIDTH, MAP_HEIGHT, 0, gl.RGBA, gl.UNSIGNED_BYTE, map);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  };

  const build = (): boolean => {
    if (options.disabled) return false;
    const gl = canvas.getContext("webgl2", { antialias: false, alpha: false, preserveDrawingBuffer: still });
    if (!gl || gl.isContextLost()) return false;
    const compiled = compile(gl);
    const photo = gl.createTexture();
    const depth = gl.createTexture();
    if (!compiled || !photo || !depth) return false;
    gpu = { ...compiled, photo, depth };
    hideUntilDrawn();
    // Where GL runs on the processor the page's renderers take their cheaper paths.
    if (softwareRenderer(rendererName(gl))) pacer.setSoftware(true);
    timeFirstFrame = true;
    uploadPhoto();
    return true;
  };

  function hideUntilDrawn() {
    blank = true;
    framesAtSize = 0;
    canvas.style.visibility = "hidden";
  }

  /** Sizes the drawing buffer for the stage; gives whether it changed. */
  const sizeBuffer = (): boolean => {
    const factor = pacer.software ? SOFTWARE_BUFFER : animated && !pacer.lowSpec ? clamp(scale, 1, 2) : 1;
    const width = Math.max(1, Math.round(stageWidth * factor));
    const height = Math.max(1, Math.round(stageHeight * factor));
    if (canvas.width === width && canvas.height === height) return false;
    canvas.width = width;
    canvas.height = height;
    return true;
  };

  const render = () => {
    if (!gpu || lost) return;
    const { gl, uniforms: u } = gpu;
    if (sizeBuffer() && pacer.software) hideUntilDrawn();
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.useProgram(gpu.program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gpu.buffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, gpu.photo);
    gl.uniform1i(u.uPhoto, 0);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, gpu.depth);
    gl.uniform1i(u.uDepth, 1);
    const window = cameraWindow(current, stageWidth, stageHeight, custom ? shift : [0, 0]);
    gl.uniform4f(u.uWin, window.x, window.y, window.width, window.height);
    gl.uniform2f(u.uPtr, ptr.x, ptr.y);
    gl.uniform1f(u.uT, time);
    gl.uniform1f(u.uFocus, current.focus);
    gl.uniform1f(u.uDim, current.dim);
    gl.uniform1f(u.uSat, current.sat);
    gl.uniform1f(u.uCustom, custom ? 1 : 0);
    gl.uniform3f(u.uDay, ...day.colour);
    gl.uniform1f(u.uDayAmt, day.amount);
    gl.uniform1f(u.uNight, day.night);
    const tint = THEME_TINTS[theme];
    gl.uniform3f(u.uTint, ...tint.colour);
    gl.uniform1f(u.uTintAmt, tint.amount);
    const start = timeFirstFrame ? performance.now() : 0;
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    // Some engines hide the renderer's name; one timed frame tells a processor from a graphics card.
    if (timeFirstFrame) {
      timeFirstFrame = false;
      gl.finish();
      if (performance.now() - start > SOFTWARE_FRAME_MS) pacer.setSoftware(true);
    }
    frames++;
    framesAtSize++;
    if (blank && framesAtSize >= (pacer.software ? 2 : 1)) {
      blank = false;
      canvas.style.visibility = "";
    }
  };

  const tick = (_now: number, elapsedMs: number) => {
    const dt = Math.min(elapsedMs / 1000, 0.1);
    const timeRuns = animated && !paused && !reduced && !pacer.lowSpec && !still;
    if (timeRuns) time += dt;
    // In low-spec mode the camera jumps: each eased frame of the whole scene is dear where it is on.
    const cameraMoving = easeCamera(current, target, still || pacer.lowSpec ? 1e9 : dt);
    const pointerMoving = easePointer(ptr, ptrTarget, still ? 1e9 : dt);
    moving = cameraMoving || pointerMoving;
    render();
    // A hidden canvas draws on until it shows, even where the picture stands still.
    if (blank || wantsFrame({ cameraMoving, pointerMoving, animated: animated && !still, timeStands: !timeRuns })) schedule();
    else loop.restart();
  };
  const loop = pacer.loop(tick, { yields: true, sparse: true });

  /** Asks for a frame, spaced by the pacer's gap. */
  function schedule() {
    if (!started || lost || !gpu) return;
    if (document.visibilityState === "hidden") return;
    // Where GL is software the pacer keeps the yielding loops further apart still.
    loop.request(moving ? 0 : 32);
  }

  const wake = () => {
    moving = true;
    schedule();
  };

  const onLost = (event: Event) => {
    event.preventDefault();
    lost = true;
    loop.cancel();
    hideTimer = setTimeout(() => (canvas.style.visibility = "hidden"), HIDE_AFTER_LOSS_MS);
  };
  const onRestored = () => {
    lost = false;
    if (hideTimer !== null) clearTimeout(hideTimer);
    gpu = null;
    if (build()) {
      loop.restart();
      render();
      wake();
    }
  };
  canvas.addEventListener("webglcontextlost", onLost);
  canvas.addEventListener("webglcontextrestored", onRestored);
  stops.push(() => {
    canvas.removeEventListener("webglcontextlost", onLost);
    canvas.removeEventListener("webglcontextrestored", onRestored);
  });

  if (!build()) canvas.style.visibility = "hidden";
  if (builtIn instanceof HTMLImageElement && !builtIn.complete) {
    const loaded = () => {
      if (!custom) {
        uploadPhoto();
        wake();
      }
    };
    builtIn.addEventListener("load", loaded, { once: true });
    stops.push(() => builtIn.removeEventListener("load", loaded));
  }

  return {
    start() {
      if (started) return;
      started = true;
      stops.push(pacer.listen(wake));
      const visible = () => wake();
      document.addEventListener("visibilitychange", visible);
      stops.push(() => document.removeEventListener("visibilitychange", visible));
      wake();
    },
    mode(name, options = {}) {
      modeName = name;
      target = cameraPreset(name, theme);
      paused = options.pause ?? false;
      animated = name !== "page";
      if (still) Object.assign(current, target);
      wake();
    },
    tint(next) {
      theme = next;
      target = cameraPreset(modeName, theme);
      if (target.focus > 0.5) target.dim = THEME_TINTS[theme].pageDim;
      if (still) Object.assign(current, target);
      wake();
    },
    pointer(x, y) {
      ptrTarget.x = clamp(x, -1, 1);
      ptrTarget.y = clamp(y, -1, 1);
      if (animated) wake();
    },
    get ptr() {
      return ptr;
    },
    resize(width, height, nextScale) {
      stageWidth = width;
      stageHeight = height;
      scale = nextScale;
      wake();
    },
    draw: render,
    photo(next, feet) {
      picture = next ?? builtIn;
      custom = next !== null;
      shift = next !== null ? footShift(feet ?? null) : [0, 0];
      uploadPhoto();
      wake();
    },
    daylight(colour, amount, night) {
      day = { colour, amount, night };
      wake();
    },
    get frames() {
      return frames;
    },
    get asleep() {
      return !loop.pending;
    },
    destroy() {
      started = false;
      loop.cancel();
      if (hideTimer !== null) clearTimeout(hideTimer);
      for (const stop of stops.splice(0)) stop();
      if (gpu && !lost) {
        const { gl } = gpu;
        gl.deleteTexture(gpu.photo);
        gl.deleteTexture(gpu.depth);
        gl.deleteBuffer(gpu.buffer);
        gl.deleteProgram(gpu.program);
      }
      gpu = null;
    },
  };
}
