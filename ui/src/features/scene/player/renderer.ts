// The player figure on the skin viewer: actions, the inertial blend, springs, gestures, fidgets and
// the frame loop. Loaded on demand (see load.ts) so the first paint never carries three.js.
import { LinearSRGBColorSpace, Quaternion, Vector3, type Object3D } from "three";
import { CrouchAnimation, HitAnimation, IdleAnimation, SkinViewer, WalkingAnimation, WaveAnimation, type PlayerAnimation, type PlayerObject } from "skinview3d";
import {
  DUCK_S,
  FigureChooser,
  GREET_HOP_S,
  GREET_WAVE_S,
  MAX_SHIFT_SPEED,
  MAX_TURN_SPEED,
  SWING_S,
  approach,
  blendCarry,
  blendOffset,
  clamp,
  facingTarget,
  fidgetWeight,
  headLook,
  springAtRest,
  stepFacing,
  stepKick,
  type ActionName,
  type Outcome,
  type Task,
} from "./logic";
import { createBack } from "./back";
import { captureRest } from "./restPose";
import { CAPE_REST, duckPose, fidgetPose, handMade, joints, rummageOver, swingPose } from "./poses";
import type { CapeInput, FigureDescription, FigureOptions, PlayerFigure } from "./types";
import { PICTURES, loadImage } from "../../../widgets/assets/assets";
import { accentColour, createFigureYard, type SparkleBurst } from "./yard";
import { RummageState, chooseWithYard, rummagePose, taskWithYard } from "./yardTimeline";

const WIDTH = 800;
const HEIGHT = 808;
const SETTLED_GAP = 32;
/** After a pointer move a sleeping figure draws this long, until the scene's eased pointer moves. */
const FOLLOW_MS = 300;
const STILL_AT = 1.4;
const NO_HAND: readonly ActionName[] = ["wave", "hit", "swim", "rummage", "dance", "cheer", "flaunt", "elytra"];

interface Pose {
  position: Vector3[];
  rotation: Quaternion[];
}

function emptyPose(count: number): Pose {
  return { position: Array.from({ length: count }, () => new Vector3()), rotation: Array.from({ length: count }, () => new Quaternion()) };
}

function readPose(parts: Object3D[], into: Pose): void {
  parts.forEach((part, i) => {
    into.position[i]!.copy(part.position);
    into.rotation[i]!.copy(part.quaternion);
  });
}

function round(value: number): number {
  return Math.round(value * 1000) / 1000;
}

/** Loads a picture and checks it is a skin: 64 wide, 64 or 32 high. */
async function loadSkinPicture(src: string): Promise<HTMLImageElement> {
  const image = await loadImage(src);
  if (image.naturalWidth === 64 && (image.naturalHeight === 64 || image.naturalHeight === 32)) return image;
  throw new Error("not a skin");
}

/** The logo mark for the yard's block; none if it will not load. */
function loadLogo(): Promise<HTMLImageElement | null> {
  return loadImage(PICTURES.logoMark).catch(() => null);
}

export function createPlayerFigure(canvas: HTMLCanvasElement, options: FigureOptions): Promise<PlayerFigure> {
  const { still, reduced, pacer } = options;
  const motion = !still && !reduced;
  const started = performance.now();
  const now = () => performance.now() - started;
  // Where drawing is dear (low-spec mode, WebGL on the processor) the figure draws at the screen's
  // own resolution rather than twice it.
  const ratio = (fit: number) => Math.min((window.devicePixelRatio || 1) * fit * (pacer.lowSpec || pacer.software ? 1 : 2), 3);
  let fitNow = options.fit;

  const viewer = new SkinViewer({
    canvas,
    width: WIDTH,
    height: HEIGHT,
    pixelRatio: ratio(options.fit),
    renderPaused: true,
    // A sleeping figure draws nothing; where the window paints without GL compositing it reads the
    // canvas again on every repaint, so the canvas keeps its last picture.
    preserveDrawingBuffer: true,
    fov: 26,
    zoom: 0.52,
    enableControls: false,
  });
  viewer.controls.enabled = false;
  viewer.autoRotate = false;
  viewer.globalLight.color.set("#ffe6c4");
  viewer.globalLight.intensity = 2.5;
  viewer.cameraLight.color.set("#fff0dc");
  viewer.cameraLight.intensity = 40;
  viewer.camera.near = Math.max(0.1, viewer.camera.position.length() - 40);
  viewer.camera.far = viewer.camera.position.length() + 40;
  viewer.camera.updateProjectionMatrix();
  const player: PlayerObject = viewer.playerObject;
  const parts = joints(player);
  const basePlayerY = player.position.y;
  // Every pose starts from the joints as made (see restPose.ts).
  const restoreJoints = captureRest(parts);

  const library: Partial<Record<ActionName, PlayerAnimation>> = {};
  const idle = new IdleAnimation();
  idle.speed = 0.8;
  const walk = new WalkingAnimation();
  walk.speed = 0.9;
  const wave = new WaveAnimation("right");
  const crouch = new CrouchAnimation();
  crouch.runOnce = true;
  const hit = new HitAnimation();
  hit.speed = 1.15;
  Object.assign(library, { idle, walk, hit });

  const chooser = new FigureChooser(
    { now, random: Math.random, motion, fidgets: options.fidgets, boredAfter: options.boredAfter },
    options.action,
  );
  chooser.setStudio(options.studio);

  // The yard: its props stay in the wrapper (they do not turn with the figure), the block in the right hand.
  const rummage = new RummageState(motion);
  // The viewer draws through a linear composer; like the skin, the yard's pixels go through as painted.
  const yard = createFigureYard(LinearSRGBColorSpace, loadLogo());
  viewer.playerWrapper.add(yard.group);
  player.skin.rightArm.add(yard.icon);
  let yardStarts = -1;
  let acting = false;
  let offAfterYard = false;
  let sparkled = 0;
  /** Where the block's sparkles go: the figure's particle pool (made below, used only in frames). */
  const onSparkles = (burst: SparkleBurst) => {
    sparkled += burst.count;
    back.pool.spawn(burst.count, burst.at, { palette: burst.palette });
  };
  if (chooser.shown === "rummage") rummage.start(false);

  let active = false;
  let disposed = false;
  let frames = 0;
  /** Wakes a loop that sleeps while settled when a fidget or boredom is due. */
  let alarm: ReturnType<typeof setTimeout> | null = null;
  /** The pointer the last frame looked at, whether it had moved, and until when to keep following it. */
  const seen = { x: NaN, y: NaN };
  let pointerMoved = true;
  let followUntil = 0;
  let rise = 0;
  let turn = 0;
  let skinFallback = false;
  const facing = { value: facingTarget(chooser.shown, chooser.studio, 0, 0), speed: 0 };
  const kick = { value: 0, speed: 0 };
  let sway = 0;
  let head = { yaw: 0, pitch: 0 };
  let swingAt = -1;
  let duckAt = -1;
  let duckBack = false;
  let hopAt = -1;
  let handUntil = -1;
  let hand = 0;

  // The blend: the last two shown poses and their frame time, and the offsets of a running blend.
  const last = emptyPose(parts.length);
  const before = emptyPose(parts.length);
  let lastGap = Infinity;
  let havePose = false;
  const own = emptyPose(parts.length);
  const turnOffset = parts.map(() => new Quaternion());
  const shiftOffset = parts.map(() => new Vector3());
  const angularVelocity = parts.map(() => new Vector3());
  const linearVelocity = parts.map(() => new Vector3());
  let blendReady = false;

  const setRise = (y: number) => {
    rise = y;
  };

  /** The pose of an action p seconds in, on reset joints. */
  const poseAction = (action: ActionName, p: number) => {
    restoreJoints();
    player.resetJoints();
    player.rotation.set(0, 0, 0);
    player.position.set(0, basePlayerY, 0);
    rise = 0;
    const at = (animation: PlayerAnimation) => {
      animation.progress = p * animation.speed;
      animation.update(player, 0);
    };
    switch (action) {
      case "idle":
      case "walk":
      case "hit":
        at(library[action]!);
        break;
      case "wave":
        at(idle);
        at(wave);
        break;
      case "crouch":
        at(idle);
        at(crouch);
        break;
      default:
        handMade(player, action, p, setRise);
    }
    player.position.y = basePlayerY + rise;
  };

  /** Starts a blend: the new animation's own velocity over 1/120 s, the offsets on the next frame. */
  const startBlend = (action: ActionName) => {
    const step = 1 / 120;
    poseAction(action, step);
    readPose(parts, own);
    poseAction(action, 0);
    const q = new Quaternion();
    parts.forEach((part, i) => {
      const velocity = own.position[i]!.clone().sub(part.position).divideScalar(step);
      linearVelocity[i]!.copy(velocity);
      q.copy(part.quaternion).invert().premultiply(own.rotation[i]!);
      const angle = 2 * Math.acos(clamp(q.w, -1, 1));
      const axis = new Vector3(q.x, q.y, q.z);
      if (axis.lengthSq() > 1e-12) axis.normalize();
      angularVelocity[i]!.copy(axis.multiplyScalar((angle > Math.PI ? angle - 2 * Math.PI : angle) / step));
    });
    blendReady = false;
  };

  const applyBlend = (t: number, length: number) => {
    if (!blendReady) {
      // First frame of the blend: offsets from the last shown pose, and its velocity less the new one's.
      const q = new Quaternion();
      parts.forEach((part, i) => {
        shiftOffset[i]!.copy(last.position[i]!).sub(part.position);
        const turnQ = q.copy(part.quaternion).invert().premultiply(last.rotation[i]!);
        if (turnQ.w < 0) turnQ.set(-turnQ.x, -turnQ.y, -turnQ.z, -turnQ.w);
        turnOffset[i]!.copy(turnQ);
        const seconds = lastGap;
        const lin = new Vector3();
        const ang = new Vector3();
        if (seconds < 0.12 && havePose) {
          const dt = Math.max(seconds, 1 / 240);
          lin.copy(last.position[i]!).sub(before.position[i]!).divideScalar(dt).clampLength(0, MAX_SHIFT_SPEED);
          const dq = new Quaternion().copy(before.rotation[i]!).invert().premultiply(last.rotation[i]!);
          if (dq.w < 0) dq.set(-dq.x, -dq.y, -dq.z, -dq.w);
          const angle = 2 * Math.acos(clamp(dq.w, -1, 1));
          const axis = new Vector3(dq.x, dq.y, dq.z);
          if (axis.lengthSq() > 1e-12) axis.normalize();
          ang.copy(axis.multiplyScalar(angle / dt)).clampLength(0, MAX_TURN_SPEED);
        }
        linearVelocity[i]!.copy(lin.sub(linearVelocity[i]!).clampLength(0, MAX_SHIFT_SPEED));
        angularVelocity[i]!.copy(ang.sub(angularVelocity[i]!).clampLength(0, MAX_TURN_SPEED));
      });
      blendReady = true;
    }
    const fade = blendOffset(t, length);
    const carry = blendCarry(t, length);
    const identity = new Quaternion();
    const q = new Quaternion();
    const spin = new Quaternion();
    parts.forEach((part, i) => {
      part.position.addScaledVector(shiftOffset[i]!, fade).addScaledVector(linearVelocity[i]!, carry);
      q.copy(identity).slerp(turnOffset[i]!, fade);
      const w = angularVelocity[i]!;
      const speed = w.length();
      if (speed > 1e-9) spin.setFromAxisAngle(w.clone().divideScalar(speed), speed * carry);
      else spin.identity();
      part.quaternion.premultiply(q).premultiply(spin);
    });
  };

  const pointer = () => options.pointer?.() ?? { x: 0, y: 0 };

  // Cape and wings, their dissolves and particles.
  const back = createBack({
    viewer,
    player,
    motion,
    now,
    inWardrobe: () => chooser.studio || chooser.studioWeight > 0.02,
    kick: (amount) => (kick.speed += amount),
    onCapeChange: (loaded) => (chooser.hasCape = loaded),
    accentFrom: options.app ?? null,
  });

  /** One frame of the figure; dt in seconds. */
  const tick = (dt: number) => {
    const started = chooseWithYard(chooser, rummage, dt);
    if (started) startBlend(started.to);
    const shown = chooser.shown;
    if (rummage.starts !== yardStarts) {
      yardStarts = rummage.starts;
      yard.paintIcon(accentColour());
    }
    const p = still ? STILL_AT : motion ? chooser.played : 0;
    poseAction(shown, p);
    if (started) poseAction(shown, 0);

    // Facing and wardrobe weight.
    const ptr = still ? { x: -0.18, y: 0.08 } : pointer();
    pointerMoved = Math.abs(ptr.x - seen.x) >= 1e-4 || Math.abs(ptr.y - seen.y) >= 1e-4;
    seen.x = ptr.x;
    seen.y = ptr.y;
    stepFacing(facing, facingTarget(shown, chooser.studio, turn, still ? 0 : ptr.x), dt, motion);
    turn = chooser.studio ? turn : 0;
    player.rotation.y += facing.value;

    // Cape sway and kick.
    sway = approach(sway, Math.min(0.2 * Math.abs(facing.speed), 0.85), 7, dt);
    if (motion) stepKick(kick, dt);
    if (!(shown === "fly" || shown === "elytra")) player.cape.rotation.x += sway + Math.max(kick.value, -0.12);
    const worn = back.worn;
    if (worn > 0 && worn < 1) player.cape.rotation.x += 0.04 * worn * Math.sin(0.055 * now());
    back.dissolve(dt);

    // Gestures.
    const t = now() / 1000;
    chooser.gestureBusy = false;
    if (motion && swingAt >= 0) {
      const x = (t - swingAt) / SWING_S;
      if (x >= 1) swingAt = -1;
      else {
        swingPose(player, x);
        chooser.gestureBusy = true;
      }
    }
    if (motion && duckAt >= 0) {
      let x = (t - duckAt) / DUCK_S;
      if (duckBack) x = 1 - x;
      if (x >= 1 || x <= 0) duckAt = -1;
      else {
        duckPose(player, x);
        chooser.gestureBusy = true;
      }
    }
    if (motion && hopAt >= 0) {
      const x = (t - hopAt) / GREET_HOP_S;
      if (x >= 1) hopAt = -1;
      else {
        player.position.y += 3 * Math.sin(Math.PI * x);
        chooser.gestureBusy = true;
      }
    }
    const handWanted = motion && t < handUntil && !NO_HAND.includes(shown) ? 1 : 0;
    hand = approach(hand, handWanted, 12, dt);
    if (hand > 0.001) {
      player.skin.rightArm.rotation.z -= hand * (2.45 + 0.3 * Math.sin(13 * t));
      chooser.gestureBusy = true;
    }

    // Look.
    head = headLook(ptr.x, ptr.y, chooser.studioWeight);
    if (shown === "flaunt" || shown === "elytra") head.yaw = head.yaw + (0.95 + clamp(0.12 * ptr.x, -0.12, 0.12) - head.yaw) * 0.6;
    player.skin.head.rotation.y += head.yaw;
    player.skin.head.rotation.x += head.pitch;

    // Fidgets.
    const fidget = chooser.fidget;
    if (fidget) fidgetPose(player, fidget.name, fidget.s, fidgetWeight(fidget.name, fidget.s, fidget.fade), fidget.side, (amount) => (kick.speed += amount));

    // The yard: props, the search pose, its one-shot moments and the page's hold on the figure.
    yard.place(rummage.clock, rummage.R, rummage.found, rummage.presence);
    if (shown === "rummage") {
      const pose = rummagePose(rummage.clock, rummage.R, rummage.found);
      rummageOver(player, pose);
      rise += pose.hop;
    }
    for (const event of rummage.events()) {
      kick.speed += event.kick;
      if (event.sparkles > 0) onSparkles(yard.burst(event.sparkles));
    }
    const acts = rummage.running(shown === "rummage");
    if (acts !== acting) {
      acting = acts;
      if (acts) document.documentElement.setAttribute("data-act", "1");
      else document.documentElement.removeAttribute("data-act");
    }
    back.present(dt, shown, p, started !== null);

    if (chooser.blend && motion) applyBlend(chooser.blend.t, chooser.blend.length);

    // Remember the pose for the next blend.
    for (let i = 0; i < parts.length; i++) {
      before.position[i]!.copy(last.position[i]!);
      before.rotation[i]!.copy(last.rotation[i]!);
    }
    readPose(parts, last);
    lastGap = dt;
    havePose = true;

    back.draw(dt);
    options.app?.style.setProperty("--ax", `${round(-11 * ptr.x)}px`);
    options.app?.style.setProperty("--ay", `${round(-4.6 * ptr.y)}px`);
    viewer.render();
    frames++;
  };

  const settled = () =>
    chooser.settled() &&
    rummage.presence === 0 &&
    swingAt < 0 &&
    duckAt < 0 &&
    hopAt < 0 &&
    hand < 0.001 &&
    springAtRest(kick) &&
    Math.abs(facing.speed) < 1e-3 &&
    sway < 1e-3 &&
    back.settled();

  /**
   * Where drawing is dear (low-spec mode, or WebGL on the processor) a settled figure that follows
   * the pointer already stops drawing until something changes; elsewhere it keeps its idle motion.
   */
  const sleeps = () => (pacer.lowSpec || pacer.software) && settled() && !pointerMoved && performance.now() > followUntil;

  const clearAlarm = () => {
    if (alarm !== null) clearTimeout(alarm);
    alarm = null;
  };

  const schedule = () => {
    if (disposed || !active || still || document.hidden) return;
    if (sleeps()) {
      paced.restart();
      const wait = chooser.nextChangeIn();
      if (alarm === null && Number.isFinite(wait)) alarm = setTimeout(wake, wait + 1);
      return;
    }
    paced.request(settled() ? SETTLED_GAP : 0);
  };

  function loop(_time: number, elapsedMs: number) {
    if (disposed || !active || document.hidden) return;
    tick(pacer.away ? 0.1 : clamp(elapsedMs / 1000, 0, 0.05));
    // A deactivation that waited for the yard's task scene happens after the frame it ended in.
    if (offAfterYard && !acting) {
      offAfterYard = false;
      active = false;
      return;
    }
    schedule();
  }
  const paced = pacer.loop(loop);

  function wake() {
    clearAlarm();
    if (!document.hidden && !paced.pending) paced.restart();
    schedule();
  }
  /** A pointer move wakes a sleeping figure: its head and the parallax follow the eased pointer. */
  const follow = () => {
    followUntil = performance.now() + FOLLOW_MS;
    if (!paced.pending) schedule();
  };
  const onInput = () => chooser.input();
  const onMove = (event: PointerEvent) => {
    if (event.movementX !== 0 || event.movementY !== 0) onInput();
    follow();
  };
  document.addEventListener("visibilitychange", wake);
  const unlisten = pacer.listen(() => {
    if (viewer.pixelRatio !== ratio(fitNow)) {
      viewer.pixelRatio = ratio(fitNow);
      if (!active || still) tick(0);
    }
    wake();
  });
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerdown", onInput);
  window.addEventListener("keydown", onInput);
  window.addEventListener("wheel", onInput, { passive: true });

  const stop = () => {
    paced.cancel();
    clearAlarm();
  };

  const applySkin = async (src: string, slim?: boolean) => {
    const model = slim === undefined ? "auto-detect" : slim ? "slim" : "default";
    try {
      const picture = await loadSkinPicture(src);
      if (disposed) return;
      viewer.loadSkin(picture, { model });
      skinFallback = false;
    } catch {
      // A picture of the wrong size or kind wears the default look.
      if (disposed) return;
      skinFallback = true;
      try {
        viewer.loadSkin(await loadSkinPicture(options.defaultSkin), { model: "default" });
      } catch {
        viewer.loadSkin(null);
      }
    }
    redraw();
  };

  const redraw = () => {
    if (disposed) return;
    if (still || !active) {
      tick(0);
      return;
    }
    wake();
  };

  const figure: PlayerFigure = {
    setSkin: (src, slim) => applySkin(src, slim),
    setActive(on) {
      offAfterYard = !on && active && acting;
      if (offAfterYard) return;
      if (on === active) return;
      active = on;
      if (on) wake();
      else stop();
    },
    setFit(scale) {
      fitNow = scale;
      viewer.pixelRatio = ratio(scale);
      redraw();
    },
    setTask(task: Task, outcome?: Outcome) {
      taskWithYard(chooser, rummage, task, outcome);
      wake();
    },
    setAction(name) {
      chooser.setAction(name);
      redraw();
    },
    async setCape(cape: CapeInput | null) {
      try {
        await back.setCape(cape);
      } finally {
        redraw();
      }
    },
    erodeCape(amount) {
      back.erode(amount);
      wake();
    },
    breakCape() {
      back.burst();
      wake();
    },
    celebrateCape() {
      back.celebrate();
      wake();
    },
    setStudio(on) {
      chooser.setStudio(on);
      if (!on) turn = 0;
      redraw();
    },
    spin(radians) {
      turn += radians;
      redraw();
    },
    swing() {
      const t = now() / 1000;
      if (!motion || chooser.shown === "hit") return;
      if (swingAt >= 0 && (t - swingAt) / SWING_S < 0.5) return;
      swingAt = t;
      wake();
    },
    duck() {
      const t = now() / 1000;
      if (!motion || chooser.shown === "crouch" || chooser.shown === "sit") return;
      if (duckAt >= 0) {
        const x = (t - duckAt) / DUCK_S;
        if (!duckBack && x > 0.5) {
          duckBack = true;
          duckAt = t - (1 - x) * DUCK_S;
        }
        return;
      }
      duckBack = false;
      duckAt = t;
      wake();
    },
    greet() {
      const t = now() / 1000;
      if (!motion || chooser.shown === "rummage") return;
      if (hopAt < 0) kick.speed += 2.4;
      hopAt = t;
      handUntil = t + GREET_WAVE_S;
      wake();
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      stop();
      document.removeEventListener("visibilitychange", wake);
      unlisten();
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerdown", onInput);
      window.removeEventListener("keydown", onInput);
      window.removeEventListener("wheel", onInput);
      if (acting) document.documentElement.removeAttribute("data-act");
      yard.dispose();
      back.dispose();
      viewer.dispose();
      // Give the context back at once rather than when the canvas is collected.
      viewer.renderer.forceContextLoss();
    },
    describe(): FigureDescription {
      const box = canvas.getBoundingClientRect();
      return {
        action: chooser.shown,
        wanted: chooser.wanted(),
        fidget: chooser.fidget?.name ?? null,
        bored: chooser.bored,
        blending: chooser.blend !== null,
        studio: chooser.studio,
        active,
        frames,
        asleep: !paced.pending,
        task: chooser.task,
        cape: { loaded: back.loaded, worn: round(back.worn), visible: back.loaded && player.cape.visible && back.worn < 1 },
        back: back.describe(),
        turn: round(player.rotation.y),
        rise: round(rise),
        wingSpread: round(player.elytra.leftWing.rotation.z),
        wingSweep: round(player.elytra.leftWing.rotation.x),
        head: { yaw: round(head.yaw), pitch: round(head.pitch) },
        canvas: { x: round(box.x), y: round(box.y), width: round(box.width), height: round(box.height) },
        skinFallback,
        yard: {
          phase: rummage.phase(chooser.shown === "rummage"),
          clock: round(rummage.clock),
          task: rummage.task,
          found: rummage.found,
          sparkles: sparkled,
          ...yard.rects(viewer.camera, box),
        },
      };
    },
  };

  // The first pose: the animation at its start (or the still pose) with the still look.
  return applySkin(options.skin, options.slim).then(() => {
    tick(0);
    return figure;
  });
}
