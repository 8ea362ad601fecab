// The light-ray overlay: a WebGL1 canvas at half resolution, screen-blended over the scene. It
// fades in on the home page and out elsewhere, then draws one black frame and sleeps.
import type { FramePacer } from "../../../widgets/motion/framePacer";
import { fullScreenTriangle, linkProgram } from "./gl";
import { SOFTWARE_BUFFER } from "./homeScene";
import { RAYS_FRAGMENT, RAYS_VERTEX } from "./shaders";

export interface RayOverlay {
  /** Whether the rays show: the home page with the launch dock not running the game. */
  shown(on: boolean): void;
  pointer(x: number, y: number): void;
  readonly frames: number;
  destroy(): void;
}

interface Gpu {
  gl: WebGLRenderingContext;
  program: WebGLProgram;
  size: WebGLUniformLocation | null;
  ptr: WebGLUniformLocation | null;
  time: WebGLUniformLocation | null;
  strength: WebGLUniformLocation | null;
}

function build(canvas: HTMLCanvasElement): Gpu | null {
  const gl = canvas.getContext("webgl", { alpha: false, antialias: false });
  if (!gl || gl.isContextLost()) return null;
  const program = linkProgram(gl, RAYS_VERTEX, RAYS_FRAGMENT);
  if (!program || !fullScreenTriangle(gl)) return null;
  return {
    gl,
    program,
    size: gl.getUniformLocation(program, "uSize"),
    ptr: gl.getUniformLocation(program, "uPtr"),
    time: gl.getUniformLocation(program, "uT"),
    strength: gl.getUniformLocation(program, "uS"),
  };
}

/** The strength's step towards its goal: min(3 dt, 1) of the way. */
export function stepStrength(strength: number, goal: number, dt: number): number {
  return strength + (goal - strength) * Math.min(3 * dt, 1);
}

export function createRayOverlay(canvas: HTMLCanvasElement, pacer: FramePacer): RayOverlay {
  let gpu = build(canvas);
  let strength = 0;
  let goal = 0;
  let time = 0;
  let frames = 0;
  let lost = false;
  const ptr = { x: 0, y: 0 };
  const ptrTarget = { x: 0, y: 0 };

  const draw = () => {
    if (!gpu || lost) return;
    const { gl } = gpu;
    // Half the device's resolution; where GL is software, half the scene's smaller buffer.
    const factor = pacer.software ? SOFTWARE_BUFFER / 2 : devicePixelRatio / 2;
    const width = Math.max(1, Math.round(canvas.clientWidth * factor));
    const height = Math.max(1, Math.round(canvas.clientHeight * factor));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    gl.viewport(0, 0, width, height);
    gl.useProgram(gpu.program);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.uniform2f(gpu.size, width, height);
    gl.uniform2f(gpu.ptr, ptr.x, ptr.y);
    gl.uniform1f(gpu.time, time);
    gl.uniform1f(gpu.strength, strength);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    frames++;
  };

  const tick = (_now: number, elapsedMs: number) => {
    const dt = Math.min(elapsedMs / 1000, 0.1);
    time += dt;
    strength = stepStrength(strength, goal, dt);
    const k = 1 - Math.pow(0.95, 60 * dt);
    ptr.x += (ptrTarget.x - ptr.x) * k;
    ptr.y += (ptrTarget.y - ptr.y) * k;
    if (goal === 0 && strength < 0.005) {
      strength = 0;
      draw();
      loop.restart();
      return;
    }
    draw();
    schedule();
  };
  const loop = pacer.loop(tick, { yields: true, sparse: true });

  function schedule() {
    if (!gpu || lost) return;
    // With GL on the processor the pacer gives the rays the scene's slower pace, in the same frames.
    loop.request(32);
  }

  const onLost = (event: Event) => {
    event.preventDefault();
    lost = true;
    loop.cancel();
    setTimeout(() => lost && (canvas.style.visibility = "hidden"), 1000);
  };
  const onRestored = () => {
    lost = false;
    gpu = build(canvas);
    if (!gpu) return;
    canvas.style.visibility = "";
    loop.restart();
    schedule();
  };
  canvas.addEventListener("webglcontextlost", onLost);
  canvas.addEventListener("webglcontextrestored", onRestored);
  const stopPacer = pacer.listen(() => goal > 0 && schedule());

  return {
    shown(on) {
      goal = on ? 1 : 0;
      schedule();
    },
    pointer(x, y) {
      ptrTarget.x = x;
      ptrTarget.y = y;
    },
    get frames() {
      return frames;
    },
    destroy() {
      loop.cancel();
      stopPacer();
      canvas.removeEventListener("webglcontextlost", onLost);
      canvas.removeEventListener("webglcontextrestored", onRestored);
      gpu?.gl.getExtension("WEBGL_lose_context")?.loseContext();
      gpu = null;
    },
  };
}
