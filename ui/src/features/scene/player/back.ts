// The figure's back: its cape (a picture or an animated strip), the wings painted from it, how each
// appears and goes, the dissolves of a cape change, erosion, burst and celebration, and the pixel
// particles they throw.
import { CanvasTexture, Color, LinearFilter, LinearMipmapLinearFilter, NearestFilter, Vector3, type Material, type Mesh, type Texture } from "three";
import type { PlayerObject, SkinViewer } from "skinview3d";
import { backEquipment, cycleEvents, DISSOLVE_S, elytraPresence, erosionParticles, erosionRows, presenceTargets, stepPresence, type BackDescription, type BackEquipment, type BackEvent } from "./backLogic";
import { capeScale, frameIndex, hasElytraArt, paintWings, sampleFront, WING_AREA, type FrontCell } from "./capeArt";
import { accentColor, addDissolve, dissolveUniforms, EROSION_EDGE } from "./dissolve";
import { accentPalette, ParticlePool, tumbling, type Rgb } from "./particles";
import type { CapeInput } from "./types";
import { loadImage } from "../../../widgets/assets/assets";

export const CAPE_UNREADABLE = "Cape picture could not be read";
/** The previous cape kept for a dissolve is never wider than this. */
const OLD_CAPE_MAX_WIDTH = 512;
const ALL_ROWS = null;

export interface BackHost {
  viewer: SkinViewer;
  player: PlayerObject;
  motion: boolean;
  /** Milliseconds since the figure was made. */
  now(): number;
  /** Whether the wardrobe shows the figure (open, or its weight still above 0.02). */
  inWardrobe(): boolean;
  kick(amount: number): void;
  onCapeChange(loaded: boolean): void;
  /** The element whose --accent colours edges and celebrations. */
  accentFrom?: Element | null;
}


/** A loaded cape: its picture, its drawing canvas and texture, and what it carries. */
interface Worn {
  strip: HTMLImageElement;
  animation: { frameWidth: number; frameHeight: number; delays: number[]; frames: number } | null;
  canvas: HTMLCanvasElement;
  texture: CanvasTexture;
  scale: number;
  ownArt: boolean;
  wingArt: boolean;
  frame: number;
  since: number;
}

function loadPicture(src: string): Promise<HTMLImageElement> {
  return loadImage(src).catch(() => {
    throw new Error(CAPE_UNREADABLE);
  });
}

/** The animation of a strip, or null for a still cape; throws when the picture fits neither. */
function stripLayout(image: HTMLImageElement, animation: CapeInput["animation"]): Worn["animation"] {
  const { naturalWidth: w, naturalHeight: h } = image;
  if (animation && animation.frameWidth > 0 && animation.frameHeight > 0 && h > animation.frameHeight) {
    if (animation.frameWidth !== w || capeScale(animation.frameWidth, animation.frameHeight) === 0) throw new Error(CAPE_UNREADABLE);
    const frames = Math.floor(h / animation.frameHeight);
    return { ...animation, delays: animation.delays.slice(0, frames), frames };
  }
  if (capeScale(w, h) === 0) throw new Error(CAPE_UNREADABLE);
  return null;
}

function release(canvas: HTMLCanvasElement | null): void {
  // A zero-sized canvas gives its backing store back at once.
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

function rgb(color: Color): Rgb {
  return { r: color.r, g: color.g, b: color.b };
}

export function createBack(host: BackHost) {
  const { player, viewer, motion } = host;
  const uniforms = dissolveUniforms();
  const capeGone = { value: 0 };
  const wingsGone = { value: 1 };
  const capeMesh = player.cape.cape as Mesh;
  // Both wings share one material.
  const wingMesh = player.elytra.leftWing.children[0] as Mesh;
  addDissolve(capeMesh.material as Material, uniforms, capeGone);
  addDissolve(wingMesh.material as Material, uniforms, wingsGone);
  const pool = new ParticlePool(viewer.scene);

  let disposed = false;
  let worn: Worn | null = null;
  let oldTexture: Texture | null = null;
  let removing = false;
  let eroding = false;
  let cells: FrontCell[] = [];
  let carry = 0;
  let call = 0;
  let action = "";
  let played = 0;
  const presence = { cape: 1, wings: 1 };

  const accent = () => accentColor(host.accentFrom ?? document.documentElement);
  const equipment = () => backEquipment(worn !== null, action, worn?.wingArt ?? false);
  const shown = () => worn !== null && !removing && uniforms.worn.value < 1;

  const drawFrame = (cape: Worn, index: number) => {
    const context = cape.canvas.getContext("2d", { willReadFrequently: true });
    if (!context) return;
    const { width, height } = cape.canvas;
    context.clearRect(0, 0, width, height);
    context.imageSmoothingEnabled = false;
    const fw = cape.animation?.frameWidth ?? cape.strip.naturalWidth;
    const fh = cape.animation?.frameHeight ?? cape.strip.naturalHeight;
    context.drawImage(cape.strip, 0, index * fh, fw, fh, 0, 0, fw, fh);
    cape.frame = index;
    if (cape.ownArt) return;
    // The wings come from this frame's front.
    const s = cape.scale;
    const w = (WING_AREA.x + WING_AREA.w) * s;
    const h = (WING_AREA.y + WING_AREA.h) * s;
    try {
      const pixels = context.getImageData(0, 0, w, h);
      paintWings(pixels, s);
      context.putImageData(pixels, 0, 0);
      cape.wingArt = true;
    } catch {
      cape.wingArt = false;
    }
  };

  const sample = () => {
    if (!worn) return;
    try {
      const { width, height } = worn.canvas;
      const pixels = worn.canvas.getContext("2d", { willReadFrequently: true })!.getImageData(0, 0, width, height);
      cells = sampleFront(pixels, worn.scale);
    } catch {
      cells = [];
    }
  };

  const dropOld = () => {
    oldTexture?.dispose();
    release((oldTexture?.image as HTMLCanvasElement | undefined) ?? null);
    oldTexture = null;
    uniforms.oldMap.value = null;
    uniforms.hasOld.value = 0;
    uniforms.arrived.value = 1;
  };

  /** The presence values the current state wants, taken at once. */
  const resetPresence = () => {
    const target = action === "elytra" ? elytraPresence(played) : presenceTargets(equipment());
    presence.cape = target.cape;
    presence.wings = target.wings;
  };

  const applyPresence = () => {
    capeGone.value = presence.cape;
    wingsGone.value = presence.wings;
    player.cape.visible = worn !== null && presence.cape < 1;
    player.elytra.visible = worn !== null && presence.wings < 1;
  };

  const unload = () => {
    if (worn) {
      worn.texture.dispose();
      release(worn.canvas);
      worn = null;
    }
    player.cape.map = null;
    player.elytra.map = null;
    dropOld();
    uniforms.worn.value = 0;
    removing = false;
    eroding = false;
    cells = [];
    carry = 0;
    resetPresence();
    applyPresence();
    host.onCapeChange(false);
  };

  /** The previous cape's look, at most 512 px wide, kept for the new one to dissolve in over. */
  const keepOld = (cape: Worn) => {
    dropOld();
    const { width, height } = cape.canvas;
    const k = Math.min(1, OLD_CAPE_MAX_WIDTH / width);
    const copy = document.createElement("canvas");
    copy.width = Math.max(1, Math.round(width * k));
    copy.height = Math.max(1, Math.round(height * k));
    const context = copy.getContext("2d");
    if (!context) return;
    context.imageSmoothingEnabled = copy.width < width;
    context.drawImage(cape.canvas, 0, 0, copy.width, copy.height);
    const texture = new CanvasTexture(copy);
    const pixelated = copy.width <= 64;
    texture.magFilter = pixelated ? NearestFilter : LinearFilter;
    texture.minFilter = pixelated ? NearestFilter : LinearFilter;
    texture.generateMipmaps = false;
    oldTexture = texture;
    uniforms.oldMap.value = texture;
    uniforms.hasOld.value = 1;
    uniforms.arrived.value = 0;
  };

  const makeWorn = (strip: HTMLImageElement, layout: Worn["animation"]): Worn => {
    const fw = layout?.frameWidth ?? strip.naturalWidth;
    const fh = layout?.frameHeight ?? strip.naturalHeight;
    const scale = capeScale(fw, fh);
    const canvas = document.createElement("canvas");
    canvas.width = 64 * scale;
    canvas.height = 32 * scale;
    const texture = new CanvasTexture(canvas);
    if (canvas.width <= 64) {
      texture.magFilter = NearestFilter;
      texture.minFilter = NearestFilter;
      texture.generateMipmaps = false;
    } else if (layout) {
      // Frames are uploaded again and again: no mipmaps for them.
      texture.magFilter = LinearFilter;
      texture.minFilter = LinearFilter;
      texture.generateMipmaps = false;
    } else {
      texture.magFilter = LinearFilter;
      texture.minFilter = LinearMipmapLinearFilter;
      texture.generateMipmaps = true;
      texture.anisotropy = viewer.renderer.capabilities.getMaxAnisotropy();
    }
    const cape: Worn = { strip, animation: layout, canvas, texture, scale, ownArt: false, wingArt: false, frame: 0, since: host.now() };
    // Whether the wings have art of their own is read from the first frame, before any painting.
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (context) {
      context.drawImage(strip, 0, 0, fw, fh, 0, 0, fw, fh);
      try {
        cape.ownArt = hasElytraArt(context.getImageData(0, 0, canvas.width, canvas.height), scale);
      } catch {
        cape.ownArt = false;
      }
      cape.wingArt = cape.ownArt;
    }
    drawFrame(cape, 0);
    return cape;
  };

  /** Cape particles from the sampled front cells, limited to rows when any cell is there. */
  const shed = (count: number, rows: [number, number] | null, spread: number, palette: Rgb[] | null) => {
    if (count <= 0 || cells.length === 0) return;
    const within = rows ? cells.filter((cell) => cell.row >= rows[0] && cell.row <= rows[1]) : cells;
    const from = within.length > 0 ? within : cells;
    capeMesh.updateWorldMatrix(true, false);
    const out = new Vector3(0, 0, 1).transformDirection(capeMesh.matrixWorld);
    const side = new Vector3(1, 0, 0).transformDirection(capeMesh.matrixWorld);
    const place = new Vector3();
    for (let i = 0; i < count; i++) {
      const cell = from[Math.floor(Math.random() * from.length)]!;
      place.set(cell.col - 4.5, 7.5 - cell.row, 0.5).applyMatrix4(capeMesh.matrixWorld);
      const outward = 3 + Math.random() * 0.8 * spread;
      const sideways = (Math.random() - 0.5) * spread;
      const up = palette ? 7 + Math.random() * spread : 3 + Math.random() * spread;
      const added = pool.add(
        tumbling({
          position: { x: place.x, y: place.y, z: place.z },
          velocity: {
            x: out.x * outward + side.x * sideways,
            y: out.y * outward + side.y * sideways + up,
            z: out.z * outward + side.z * sideways,
          },
          gravity: palette ? -4 : 62,
          size: 0.55 + Math.random() * 0.6,
          life: 0.62 + Math.random() * 0.5,
          color: palette ? palette[i % palette.length]! : { r: cell.r, g: cell.g, b: cell.b },
        }),
      );
      if (!added) break;
    }
  };

  const fire = (event: BackEvent) => {
    if (event.kind === "kick") host.kick(event.amount);
    else if (event.kind === "edge") {
      const color = accent();
      uniforms.edge.value.copy(color);
      uniforms.goneEdge.value.copy(color);
    } else {
      if (cells.length === 0) sample();
      shed(event.count, event.rows, event.spread, event.palette ? accentPalette(rgb(accent())) : null);
    }
  };

  return {
    /** The figure's one particle pool: the cape's effects and anything else (`spawn` for sparkles). */
    pool,

    get worn(): number {
      return uniforms.worn.value;
    },

    async setCape(cape: CapeInput | null): Promise<void> {
      const mine = ++call;
      const fadeOver = () => motion && host.inWardrobe() && shown();
      if (cape === null) {
        if (!worn) return;
        if (fadeOver()) {
          removing = true;
          dropOld();
          uniforms.edge.value.copy(accent());
        } else unload();
        return;
      }
      let strip: HTMLImageElement;
      let layout: Worn["animation"];
      try {
        strip = await loadPicture(cape.src);
        layout = stripLayout(strip, cape.animation ?? null);
      } catch {
        // A newer call wins; a late failure of an older one changes nothing.
        if (mine !== call || disposed) return;
        unload();
        throw new Error(CAPE_UNREADABLE);
      }
      if (mine !== call || disposed) return;
      const fade = fadeOver();
      const before = worn;
      if (before && fade) keepOld(before);
      else dropOld();
      if (before) {
        before.texture.dispose();
        release(before.canvas);
      }
      worn = makeWorn(strip, layout);
      player.cape.map = worn.texture;
      player.elytra.map = worn.texture;
      if (fade) uniforms.edge.value.copy(accent());
      uniforms.worn.value = 0;
      removing = false;
      eroding = false;
      carry = 0;
      cells = [];
      sample();
      resetPresence();
      applyPresence();
      host.kick(5.2);
      host.onCapeChange(true);
    },

    erode(x: number) {
      if (!motion || !shown()) return;
      const amount = Math.min(1, Math.max(0, x));
      if (!eroding) {
        if (amount <= 0) return;
        eroding = true;
        carry = 0;
        sample();
        dropOld();
        uniforms.edge.value.set(EROSION_EDGE);
      }
      // A release takes the hold back to 0; the cape stays as far worn as it got.
      const growth = amount - uniforms.worn.value;
      if (growth <= 0) return;
      const { count, carry: rest } = erosionParticles(growth, carry);
      carry = rest;
      uniforms.worn.value = amount;
      shed(count, erosionRows(amount), 13, null);
    },

    burst() {
      if (!motion || !shown()) return;
      sample();
      shed(130, ALL_ROWS, 26, null);
      uniforms.worn.value = 1;
      host.kick(3.4);
    },

    celebrate() {
      if (!motion || !worn) return;
      if (cells.length === 0) sample();
      shed(48, ALL_ROWS, 15, accentPalette(rgb(accent())));
      host.kick(3.6);
    },

    /** Dissolve progress: a removal runs to its end, or the new cape finishes arriving. */
    dissolve(dt: number) {
      if (removing) {
        uniforms.worn.value = Math.min(1, uniforms.worn.value + dt / DISSOLVE_S);
        if (uniforms.worn.value >= 1) unload();
      } else if (uniforms.arrived.value < 1) {
        uniforms.arrived.value = Math.min(1, uniforms.arrived.value + dt / DISSOLVE_S);
        if (uniforms.arrived.value >= 1) dropOld();
      }
    },

    /** Presence values and the action's events; `p` is seconds since the action started. */
    present(dt: number, shownAction: string, p: number, started: boolean) {
      const from = started || shownAction !== action ? -1e-6 : played;
      if (started || shownAction !== action) {
        // A new action: the parts it changes fade with an accent edge.
        uniforms.goneEdge.value.copy(accent());
      }
      action = shownAction;
      played = p;
      if (action === "elytra") {
        const values = elytraPresence(p);
        presence.cape = values.cape;
        presence.wings = values.wings;
      } else {
        const target = presenceTargets(equipment());
        presence.cape = stepPresence(presence.cape, target.cape, dt, motion);
        presence.wings = stepPresence(presence.wings, target.wings, dt, motion);
      }
      if (motion && worn) for (const event of cycleEvents(action, from, p)) fire(event);
      applyPresence();
    },

    /** The animated cape's frame, then the particles. */
    draw(dt: number) {
      if (worn?.animation) {
        const index = Math.min(worn.animation.frames - 1, frameIndex(host.now() - worn.since, worn.animation.delays, motion));
        if (index !== worn.frame) {
          drawFrame(worn, index);
          worn.texture.needsUpdate = true;
        }
      }
      pool.step(dt);
    },

    settled(): boolean {
      const between = (v: number) => v > 0 && v < 1;
      return !removing && uniforms.arrived.value >= 1 && pool.alive === 0 && !between(presence.cape) && !between(presence.wings);
    },

    describe(): BackDescription {
      return {
        equipment: equipment(),
        cape: Math.round(presence.cape * 1000) / 1000,
        wings: Math.round(presence.wings * 1000) / 1000,
        capeVisible: player.cape.visible,
        wingsVisible: player.elytra.visible,
        elytraArt: worn?.ownArt ?? false,
        arrived: Math.round(uniforms.arrived.value * 1000) / 1000,
        particles: pool.alive,
        frame: worn?.frame ?? 0,
      };
    },

    get loaded(): boolean {
      return worn !== null;
    },

    dispose() {
      disposed = true;
      call++;
      unload();
      pool.dispose();
    },
  };
}

export type FigureBack = ReturnType<typeof createBack>;
