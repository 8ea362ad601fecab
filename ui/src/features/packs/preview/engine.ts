// The live 3D preview of a pack: the island, the player in armour, held items in both views, the
// fire, the input and a paced frame loop. Loaded on demand with three.js and the player model.
import * as THREE from "three";
import { PlayerObject } from "skinview3d";
import { inferModelType, loadImage, loadSkinToCanvas } from "skinview-utils";
import { framePacing } from "../../../widgets/motion/framePacer";
import { webgl2Available } from "../../../widgets/webgl";
import { drawHud, type HudState } from "./hud";
import { animationFrameAt, type ResolvedModel, type Vec3 } from "./look";
import { readAlpha, tintPicture, type Look, type Sprite } from "./pictures";
import { blockQuads, itemQuads, type Quad } from "./quads";
import {
  ARMOR_MATERIAL,
  ARMOR_POINTS,
  BLOCK_KINDS,
  EAT_TICKS,
  EYE_HEIGHT,
  FLOATING_ITEMS,
  GRASS_TINT,
  HAND_START,
  HUD_VALUES,
  LEATHER_DYE,
  ORBIT_START,
  PLAYER_PLACE,
  RENDER_LAYERS,
  SWING_MS,
  armLag,
  boxUv,
  buildIsland,
  dragBegun,
  dragLook,
  drawnBow,
  elapsedTicks,
  equipStep,
  hotbar,
  orbitPosition,
  pose,
  releaseSwings,
  positionKey,
  screenPoint,
  wheelDistance,
  wheelSlot,
  type HotbarItem,
  type PreviewView,
  type RenderLayer,
  type Tier,
} from "./scene";

type Three = typeof THREE;

const LAYER_ORDER: Record<RenderLayer, number> = { solid: 0, cutout: 1, translucent: 2 };

/** Quads grouped by render layer and texture, built into one mesh each. */
export class MeshBatch {
  private readonly groups = new Map<string, { layer: RenderLayer; texture: string | null; positions: number[]; uvs: number[]; colours: number[]; indices: number[] }>();

  add(quad: Quad, offset: Vec3, layer: RenderLayer, tint: Vec3 = [1, 1, 1]) {
    const key = `${layer}|${quad.texture}`;
    let group = this.groups.get(key);
    if (!group) {
      group = { layer, texture: quad.texture, positions: [], uvs: [], colours: [], indices: [] };
      this.groups.set(key, group);
    }
    const v = group.positions.length / 3;
    for (let i = 0; i < 4; i++) {
      const c = quad.corners[i] as Vec3;
      group.positions.push(c[0] + offset[0], c[1] + offset[1], c[2] + offset[2]);
      group.uvs.push(...(quad.uvs[i] as [number, number]));
      group.colours.push(quad.shade * tint[0], quad.shade * tint[1], quad.shade * tint[2]);
    }
    group.indices.push(v, v + 1, v + 2, v, v + 2, v + 3);
  }

  get empty() {
    return this.groups.size === 0;
  }

  build(three: Three, materialFor: (texture: string, layer: RenderLayer) => THREE.Material | null): THREE.Group {
    const out = new three.Group();
    const sorted = [...this.groups.values()].sort((a, b) => LAYER_ORDER[a.layer] - LAYER_ORDER[b.layer]);
    for (const group of sorted) {
      const material = group.texture === null ? null : materialFor(group.texture, group.layer);
      if (!material) continue;
      const geometry = new three.BufferGeometry();
      geometry.setAttribute("position", new three.Float32BufferAttribute(group.positions, 3));
      geometry.setAttribute("uv", new three.Float32BufferAttribute(group.uvs, 2));
      geometry.setAttribute("color", new three.Float32BufferAttribute(group.colours, 3));
      geometry.setIndex(group.indices);
      geometry.computeBoundingSphere();
      const mesh = new three.Mesh(geometry, material);
      mesh.renderOrder = LAYER_ORDER[group.layer];
      out.add(mesh);
    }
    return out;
  }
}

const CENTROID = "#if __VERSION__ >= 300\ncentroid\n#endif\n";

/** Texture coordinates sampled at the centroid on WebGL 2, so edges of atlas cells do not bleed. */
export function centroidPatch(three: Three, material: THREE.Material) {
  material.onBeforeCompile = (shader) => {
    const patch = (chunk: string) => chunk.replace("varying vec2 vMapUv;", `${CENTROID}varying vec2 vMapUv;`);
    shader.vertexShader = shader.vertexShader.replace("#include <uv_pars_vertex>", patch(three.ShaderChunk.uv_pars_vertex));
    shader.fragmentShader = shader.fragmentShader.replace("#include <uv_pars_fragment>", patch(three.ShaderChunk.uv_pars_fragment));
  };
}

interface Animated {
  sprite: Sprite;
  canvas: HTMLCanvasElement;
  texture: THREE.CanvasTexture;
  frame: number;
}

const pictureHeight = (picture: Sprite["image"]) => (picture instanceof HTMLImageElement ? picture.naturalHeight : picture.height);

function pixelTexture<T extends THREE.Texture>(three: Three, texture: T): T {
  texture.magFilter = three.NearestFilter;
  texture.minFilter = three.NearestFilter;
  texture.generateMipmaps = false;
  texture.flipY = false;
  texture.colorSpace = three.NoColorSpace;
  texture.needsUpdate = true;
  return texture;
}

export class MaterialCache {
  private readonly textures = new Map<string, THREE.Texture | null>();
  private readonly animated: Animated[] = [];
  private readonly materials = new Map<string, THREE.Material>();

  constructor(
    private readonly three: Three,
    private readonly sprites: Look["sprites"],
  ) {}

  texture(name: string): THREE.Texture | null {
    if (this.textures.has(name)) return this.textures.get(name) ?? null;
    const sprite = this.sprites.get(name);
    let texture: THREE.Texture | null = null;
    if (sprite && (sprite.frames.length > 1 || sprite.height !== pictureHeight(sprite.image))) {
      const canvas = document.createElement("canvas");
      canvas.width = sprite.width;
      canvas.height = sprite.height;
      const frame = sprite.frames[0]?.index ?? 0;
      canvas.getContext("2d")?.drawImage(sprite.image, 0, frame * sprite.height, sprite.width, sprite.height, 0, 0, sprite.width, sprite.height);
      const canvasTexture = pixelTexture(this.three, new this.three.CanvasTexture(canvas));
      this.animated.push({ sprite, canvas, texture: canvasTexture, frame });
      texture = canvasTexture;
    } else if (sprite) {
      texture = pixelTexture(this.three, new this.three.Texture(sprite.image));
    }
    this.textures.set(name, texture);
    return texture;
  }

  tick(ms: number, frameAt: (sprite: Sprite, ms: number) => number) {
    for (const entry of this.animated) {
      const frame = frameAt(entry.sprite, ms);
      if (frame === entry.frame) continue;
      entry.frame = frame;
      const context = entry.canvas.getContext("2d");
      if (!context) continue;
      const { sprite } = entry;
      context.clearRect(0, 0, sprite.width, sprite.height);
      context.drawImage(sprite.image, 0, frame * sprite.height, sprite.width, sprite.height, 0, 0, sprite.width, sprite.height);
      entry.texture.needsUpdate = true;
    }
  }

  material(texture: string, layer: RenderLayer, options: { opacity?: number; overlay?: boolean } = {}): THREE.Material | null {
    const opacity = options.opacity ?? 1;
    const overlay = options.overlay ?? false;
    const key = `${layer}|${texture}|${opacity}|${overlay ? 1 : 0}`;
    const cached = this.materials.get(key);
    if (cached) return cached;
    const map = this.texture(texture);
    if (!map) return null;
    const material = new this.three.MeshBasicMaterial({
      map,
      vertexColors: true,
      side: this.three.FrontSide,
      transparent: layer === "translucent" || opacity < 1,
      opacity,
      alphaTest: layer === "cutout" ? 0.1 : 0,
      depthWrite: layer !== "translucent",
      depthTest: !overlay,
    });
    centroidPatch(this.three, material);
    this.materials.set(key, material);
    return material;
  }

  dispose() {
    for (const material of this.materials.values()) material.dispose();
    for (const texture of this.textures.values()) texture?.dispose();
    this.materials.clear();
    this.textures.clear();
    this.animated.length = 0;
  }
}

const IDENTITY = { rotation: [0, 0, 0], translation: [0, 0, 0], scale: [1, 1, 1] } as const;

/** A matrix built step by step, each step multiplied on the right. */
export class ItemTransform {
  readonly matrix: THREE.Matrix4;
  private readonly step: THREE.Matrix4;
  private readonly axis: THREE.Vector3;

  constructor(three: Three, start?: THREE.Matrix4) {
    this.matrix = start ? start.clone() : new three.Matrix4();
    this.step = new three.Matrix4();
    this.axis = new three.Vector3();
  }

  translate(x: number, y: number, z: number) {
    this.matrix.multiply(this.step.makeTranslation(x, y, z));
    return this;
  }

  rotate(degrees: number, x: number, y: number, z: number) {
    if (degrees === 0) return this;
    this.matrix.multiply(this.step.makeRotationAxis(this.axis.set(x, y, z).normalize(), (degrees * Math.PI) / 180));
    return this;
  }

  scale(x: number, y: number, z: number) {
    this.matrix.multiply(this.step.makeScale(x, y, z));
    return this;
  }

  item(model: ResolvedModel | undefined, display: string, double = true) {
    if (double) this.scale(2, 2, 2);
    const d = model?.display[display] ?? IDENTITY;
    this.translate(d.translation[0], d.translation[1], d.translation[2]);
    this.rotate(d.rotation[1], 0, 1, 0);
    this.rotate(d.rotation[0], 1, 0, 0);
    this.rotate(d.rotation[2], 0, 0, 1);
    this.scale(d.scale[0], d.scale[1], d.scale[2]);
    this.scale(0.5, 0.5, 0.5);
    return this.translate(-0.5, -0.5, -0.5);
  }
}

// Item extrusion reads at most this many pixels a side; larger pictures are read scaled down.
const EXTRUDE_SIDE = 256;

function itemPixels(sprite: Sprite) {
  const frame = sprite.frames[0]?.index ?? 0;
  const width = Math.min(sprite.width, EXTRUDE_SIDE);
  const height = Math.min(sprite.height, EXTRUDE_SIDE);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d")?.drawImage(sprite.image, 0, frame * sprite.height, sprite.width, sprite.height, 0, 0, width, height);
  const alpha = readAlpha(canvas, 0, 0, width, height);
  return { width, height, opaque: (x: number, y: number) => alpha(x, y) !== 0 };
}

export interface ProbeResult {
  view: PreviewView;
  meshes: number;
  held: string | null;
  drawn: number;
  missing: string[];
  models: number;
  points: Record<string, [number, number] | null>;
  /** Frames the loop has drawn since the engine started (not counting probes). */
  frames: number;
  /** How long the island's meshes, its floating items and the fire took to build for the look shown, in ms. */
  built: number;
}

export interface PackPreview {
  show(look: Look): void;
  setSkin(address: string, slim?: boolean): Promise<void>;
  setView(view: PreviewView): void;
  setTier(tier: Tier): void;
  setSlot(slot: number): void;
  setBurning(on: boolean): void;
  setActive(on: boolean): void;
  resize(): void;
  probe(): ProbeResult;
  dispose(): void;
}

const PROBE_POINTS: Record<string, Vec3> = {
  bed: [0, 0.3, -2.5],
  defenceTop: [-0.5, 4, -4.5],
  tower: [-5.5, 3.5, 1.5],
  bridgeEnd: [12.5, -0.5, 2.5],
  fire: [11.5, 0.5, 2.5],
  player: [4, 1, 0.5],
  islandLeft: [-7.5, -1, 0],
};

const ARMOR_BOXES = [
  { part: "head", material: 0, size: [10, 10, 10], offset: [0, 4, 0], origin: [0, 0], box: [8, 8, 8], mirrored: false },
  { part: "head", material: 0, size: [11, 11, 11], offset: [0, 4, 0], origin: [32, 0], box: [8, 8, 8], mirrored: false },
  { part: "body", material: 0, size: [10, 14, 6], offset: [0, 0, 0], origin: [16, 16], box: [8, 12, 4], mirrored: false },
  { part: "rightArm", material: 0, size: [6, 14, 6], offset: [-1, -4, 0], origin: [40, 16], box: [4, 12, 4], mirrored: false },
  { part: "leftArm", material: 0, size: [6, 14, 6], offset: [1, -4, 0], origin: [40, 16], box: [4, 12, 4], mirrored: true },
  { part: "body", material: 1, size: [9, 13, 5], offset: [0, 0, 0], origin: [16, 16], box: [8, 12, 4], mirrored: false },
  { part: "rightLeg", material: 1, size: [5, 13, 5], offset: [0, -6, 0], origin: [0, 16], box: [4, 12, 4], mirrored: false },
  { part: "leftLeg", material: 1, size: [5, 13, 5], offset: [0, -6, 0], origin: [0, 16], box: [4, 12, 4], mirrored: true },
  { part: "rightLeg", material: 2, size: [6, 14, 6], offset: [0, -6, 0], origin: [0, 16], box: [4, 12, 4], mirrored: false },
  { part: "leftLeg", material: 2, size: [6, 14, 6], offset: [0, -6, 0], origin: [0, 16], box: [4, 12, 4], mirrored: true },
] as const;

function dyeLeather(sprite: Sprite, overlay: Sprite | undefined): HTMLCanvasElement {
  const canvas = tintPicture(sprite.image, sprite.width, sprite.height, LEATHER_DYE);
  if (overlay && !overlay.missing) canvas.getContext("2d")?.drawImage(overlay.image, 0, 0, overlay.width, overlay.height, 0, 0, sprite.width, sprite.height);
  return canvas;
}

function disposeTree(root: THREE.Object3D, materials = true) {
  root.traverse((object) => {
    const mesh = object as THREE.Mesh;
    if (!mesh.isMesh) return;
    mesh.geometry.dispose();
    if (materials) for (const material of [mesh.material].flat()) material.dispose();
  });
}

export async function createPackPreview(canvas: HTMLCanvasElement, hudCanvas: HTMLCanvasElement, crossCanvas: HTMLCanvasElement): Promise<PackPreview> {
  if (!webgl2Available()) throw new Error("WebGL 2 is not available");
  const three = THREE;
  // The loop sleeps while nothing moves; the canvas keeps its picture for repaints meanwhile.
  const renderer = new three.WebGLRenderer({ canvas, antialias: true, alpha: true, preserveDrawingBuffer: true });
  if (!renderer.capabilities.isWebGL2) {
    renderer.dispose();
    renderer.forceContextLoss();
    throw new Error("WebGL 2 is not available");
  }
  renderer.setClearColor(0x000000, 0);
  renderer.outputColorSpace = three.LinearSRGBColorSpace;
  renderer.autoClear = false;

  const scene = new three.Scene();
  scene.add(new three.AmbientLight(0xffffff, 1.9));
  const sun = new three.DirectionalLight(0xffffff, 1.5);
  sun.position.set(0.2, 1, 0.7);
  const back = new three.DirectionalLight(0xffffff, 0.8);
  back.position.set(-0.2, 1, -0.7);
  scene.add(sun, back);
  const orbitCamera = new three.PerspectiveCamera(45, 1, 0.05, 300);
  const eyeCamera = new three.PerspectiveCamera(70, 1, 0.05, 300);
  const handScene = new three.Scene();
  const handCamera = new three.PerspectiveCamera(70, 1, 0.05, 20);

  // The player figure and its armour.
  const player = new PlayerObject();
  player.cape.visible = false;
  player.elytra.visible = false;
  player.ears.visible = false;
  const figure = new three.Group();
  figure.add(player);
  figure.scale.setScalar(0.9375 / 16);
  figure.position.set(PLAYER_PLACE[0], PLAYER_PLACE[1] + 0.9375, PLAYER_PLACE[2]);
  figure.rotation.y = 0.35;
  scene.add(figure);
  for (const part of [player.skin.rightArm, player.skin.leftArm]) part.rotation.order = "ZYX";
  const armour = [0, 1, 2].map(
    () => new three.MeshStandardMaterial({ transparent: false, alphaTest: 0.1, side: three.FrontSide, roughness: 1, metalness: 0 }),
  );
  const armourTextures: THREE.Texture[] = [];
  for (const box of ARMOR_BOXES) {
    const geometry = new three.BoxGeometry(...box.size);
    geometry.setAttribute("uv", new three.Float32BufferAttribute(boxUv([box.origin[0], box.origin[1]], [box.box[0], box.box[1], box.box[2]], box.mirrored), 2));
    const mesh = new three.Mesh(geometry, armour[box.material]);
    mesh.position.set(box.offset[0], box.offset[1], box.offset[2]);
    player.skin[box.part].add(mesh);
  }
  const rightHand = new three.Group();
  rightHand.matrixAutoUpdate = false;
  player.skin.rightArm.add(rightHand);
  const handHolder = new three.Group();
  handHolder.matrixAutoUpdate = false;
  handScene.add(handHolder);

  let view: PreviewView = "world";
  let tier: Tier = "diamond";
  let bar: HotbarItem[] = hotbar(tier);
  let slot = 0;
  let burning = false;
  let active = false;
  let disposed = false;
  let look: Look | null = null;
  let materials: MaterialCache | null = null;
  let world: THREE.Group | null = null;
  let floating: { holder: THREE.Group; model: string; place: Vec3; phase: number }[] = [];
  const itemMeshes = new Map<string, THREE.Group | null>();
  let fireWorld: THREE.Group | null = null;
  let fireHand: THREE.Group | null = null;
  let equip = { progress: 1, held: bar[0]?.model ?? "" };
  let inWorldHand: string | null = null;
  let inViewHand: string | null = null;
  let swingStart: number | null = null;
  let lastSwing = -Infinity;
  let useStart: number | null = null;
  let rightHeld = false;
  const orbit = { yaw: ORBIT_START.yaw, pitch: ORBIT_START.pitch, distance: ORBIT_START.distance };
  const eye = { yaw: HAND_START.yaw, pitch: HAND_START.pitch };
  const arm = { yaw: HAND_START.yaw, pitch: HAND_START.pitch };
  let drag: { x: number; y: number; moved: boolean } | null = null;
  /** The scene's own clock (textures, the idle pose, the floating items): it stands in low-spec mode. */
  let sceneMs = 0;
  /** Frames still to draw after a change, in low-spec mode where the loop otherwise sleeps. */
  let owed = 0;
  const loop = framePacing.loop((now, elapsedMs) => frame(now, elapsedMs));
  let frames = 0;
  let built = 0;
  let shownWorld: string | null = null;
  let shownHand: string | null = null;

  const itemMesh = (name: string): THREE.Group | null => {
    if (!look || !materials) return null;
    if (itemMeshes.has(name)) return itemMeshes.get(name) ?? null;
    const model = look.models.get(name);
    let group: THREE.Group | null = null;
    if (model) {
      const batch = new MeshBatch();
      if (model.generated) {
        ["layer0", "layer1"].forEach((layer, index) => {
          const texture = model.textures[layer];
          const sprite = texture === undefined ? undefined : look?.sprites.get(texture);
          if (texture !== undefined && sprite) for (const quad of itemQuads(texture, itemPixels(sprite), index)) batch.add(quad, [0, 0, 0], "cutout");
        });
      } else {
        for (const quad of blockQuads(model)) batch.add(quad, [0, 0, 0], "cutout");
      }
      const cache = materials;
      group = batch.build(three, (texture, layer) => cache.material(texture, layer));
    }
    itemMeshes.set(name, group);
    return group;
  };

  const placeIn = (holder: THREE.Group, name: string | null) => {
    holder.clear();
    const mesh = name === null ? null : itemMesh(name);
    if (mesh) holder.add(mesh.clone());
  };

  const hudState = (): HudState => ({
    slot,
    items: bar.map((item) => ({ model: item.model, count: item.count })),
    health: HUD_VALUES.health,
    food: HUD_VALUES.food,
    armor: ARMOR_POINTS[tier],
    xp: HUD_VALUES.xp,
    level: HUD_VALUES.level,
    crosshair: view === "hand",
  });
  const redrawHud = () => {
    if (!disposed) drawHud(hudCanvas, crossCanvas, look, hudState(), renderer.getPixelRatio());
    wake();
  };

  const dress = () => {
    for (const texture of armourTextures.splice(0)) texture.dispose();
    if (!look) return;
    const material = ARMOR_MATERIAL[tier];
    const names = ["models/armor/leather_layer_1", `models/armor/${material}_layer_2`, `models/armor/${material}_layer_1`];
    names.forEach((name, i) => {
      const sprite = look?.sprites.get(name);
      const target = armour[i] as THREE.MeshStandardMaterial;
      if (!sprite) {
        target.visible = false;
        return;
      }
      const dyed = i === 0 || material === "leather";
      const picture = dyed ? dyeLeather(sprite, look?.sprites.get(`${name}_overlay`)) : sprite.image;
      const texture = pixelTexture(three, new three.Texture(picture));
      texture.flipY = true;
      armourTextures.push(texture);
      target.map = texture;
      target.visible = true;
      target.needsUpdate = true;
    });
  };

  const fireMaterial = (name: string, opacity: number, overlay: boolean) => {
    const map = materials?.texture(name) ?? null;
    if (!map) return null;
    return new three.MeshBasicMaterial({
      map,
      side: three.DoubleSide,
      alphaTest: 0.1,
      depthWrite: false,
      depthTest: !overlay,
      transparent: opacity < 1,
      opacity,
    });
  };

  const mirroredPlane = (width: number, height: number, mirrored: boolean) => {
    const geometry = new three.PlaneGeometry(width, height);
    if (mirrored) {
      const uv = geometry.getAttribute("uv") as THREE.BufferAttribute;
      for (let i = 0; i < uv.count; i++) uv.setX(i, 1 - uv.getX(i));
    }
    // Pictures are not flipped on upload: the top row of a picture is v = 0.
    const uv = geometry.getAttribute("uv") as THREE.BufferAttribute;
    for (let i = 0; i < uv.count; i++) uv.setY(i, 1 - uv.getY(i));
    return geometry;
  };

  const buildFire = () => {
    fireWorld = new three.Group();
    const column = new three.Group();
    column.scale.setScalar(0.84);
    column.position.z = 0.3;
    let half = 0.5;
    let bottom = 0;
    let depth = 0;
    let budget = 1.8 / 0.84;
    for (let i = 0; budget > 0; i++) {
      const material = fireMaterial(i % 2 === 0 ? "blocks/fire_layer_0" : "blocks/fire_layer_1", 1, false);
      if (material) {
        const quad = new three.Mesh(mirroredPlane(2 * half, 1.4, i % 4 < 2), material);
        quad.position.set(0, bottom + 0.7, depth);
        column.add(quad);
      }
      budget -= 0.45;
      bottom += 0.45;
      half *= 0.9;
      depth -= 0.03;
    }
    fireWorld.add(column);
    fireWorld.position.set(PLAYER_PLACE[0], 0, PLAYER_PLACE[2]);
    scene.add(fireWorld);

    fireHand = new three.Group();
    for (const side of [1, -1]) {
      const material = fireMaterial("blocks/fire_layer_1", 0.9, true);
      if (!material) continue;
      const square = new three.Mesh(mirroredPlane(1, 1, true), material);
      square.position.set(0.24 * side, -0.3, -0.5);
      square.rotation.y = (-10 * side * Math.PI) / 180;
      square.renderOrder = 10;
      fireHand.add(square);
    }
    handScene.add(fireHand);
    updateFire();
  };

  const updateFire = () => {
    if (fireWorld) fireWorld.visible = burning && view === "world";
    if (fireHand) fireHand.visible = burning && view === "hand";
  };

  const dropLook = () => {
    if (world) {
      scene.remove(world);
      disposeTree(world, false);
      world = null;
    }
    for (const { holder } of floating) scene.remove(holder);
    floating = [];
    for (const mesh of itemMeshes.values()) if (mesh) disposeTree(mesh, false);
    itemMeshes.clear();
    rightHand.clear();
    handHolder.clear();
    inWorldHand = inViewHand = null;
    for (const fire of [fireWorld, fireHand]) {
      if (!fire) continue;
      fire.parent?.remove(fire);
      disposeTree(fire);
    }
    fireWorld = fireHand = null;
    materials?.dispose();
    materials = null;
  };

  const show = (next: Look) => {
    if (disposed) return;
    dropLook();
    look = next;
    materials = new MaterialCache(three, next.sprites);
    dress();
    const started = performance.now();
    const batch = new MeshBatch();
    const island = buildIsland();
    const DIRECTIONS = { down: [0, -1, 0], up: [0, 1, 0], north: [0, 0, -1], south: [0, 0, 1], west: [-1, 0, 0], east: [1, 0, 0] } as const;
    for (const block of island.values()) {
      const kind = BLOCK_KINDS[block.kind];
      const model = next.models.get(kind.model);
      if (!model) continue;
      for (const quad of blockQuads(model, block.turn)) {
        if (quad.cullface) {
          const d = DIRECTIONS[quad.cullface];
          const neighbour = island.get(positionKey([block.position[0] + d[0], block.position[1] + d[1], block.position[2] + d[2]]));
          if (neighbour && (BLOCK_KINDS[neighbour.kind].occludes || (neighbour.kind === "glass" && block.kind === "glass"))) continue;
        }
        const tint = block.kind === "grass" && quad.tintindex === 0 ? GRASS_TINT : undefined;
        batch.add(quad, block.position, kind.layer, tint);
      }
    }
    const cache = materials;
    world = batch.build(three, (texture, layer) => cache.material(texture, layer));
    scene.add(world);
    for (const item of FLOATING_ITEMS) {
      const mesh = itemMesh(item.model);
      if (!mesh) continue;
      const holder = new three.Group();
      holder.matrixAutoUpdate = false;
      holder.add(mesh.clone());
      scene.add(holder);
      floating.push({ holder, ...item, place: [...item.place] });
    }
    buildFire();
    built = performance.now() - started;
    redrawHud();
  };

  const slotItem = () => bar[slot] as HotbarItem;
  const useTicks = (now: number) => (useStart === null ? 0 : (now - useStart) / 50);
  const currentUse = () => (rightHeld && useStart !== null && equip.held === slotItem().model ? slotItem().use : null);
  const shownModel = (now: number) => {
    const use = currentUse();
    if (use === "bow" && equip.held === "item/bow") return drawnBow(useTicks(now)) ?? equip.held;
    return equip.held;
  };

  const placeCameras = () => {
    orbitCamera.position.set(...orbitPosition(orbit.yaw, orbit.pitch, orbit.distance));
    orbitCamera.lookAt(ORBIT_START.target[0], ORBIT_START.target[1], ORBIT_START.target[2]);
    orbitCamera.updateMatrixWorld();
    eyeCamera.position.set(PLAYER_PLACE[0], PLAYER_PLACE[1] + EYE_HEIGHT, PLAYER_PLACE[2]);
    eyeCamera.rotation.set((-eye.pitch * Math.PI) / 180, ((180 - eye.yaw) * Math.PI) / 180, 0, "YXZ");
    eyeCamera.updateMatrixWorld();
    handCamera.updateMatrixWorld();
  };

  const update = (now: number, dt: number) => {
    materials?.tick(sceneMs, animationFrameAt);
    equip = equipStep(equip, slotItem().model, dt);
    arm.yaw = armLag(arm.yaw, eye.yaw, dt);
    arm.pitch = armLag(arm.pitch, eye.pitch, dt);
    let swing: number | null = null;
    if (swingStart !== null) {
      swing = (now - swingStart) / SWING_MS;
      if (swing >= 1) {
        swingStart = null;
        swing = null;
      }
    }
    const use = currentUse();
    if (use === "eat" && useStart !== null && useTicks(now) >= EAT_TICKS) useStart = now;
    const ticks = useTicks(now);
    const model = shownModel(now);
    const s = sceneMs / 1000;
    const t = s * 20;
    if (view === "world") {
      const p = pose(s, { holding: true, blocking: use === "block", swing, aiming: use === "bow" });
      player.skin.body.rotation.set(...p.body);
      player.skin.rightArm.rotation.set(p.rightArm[0], p.rightArm[1], p.rightArm[2], "ZYX");
      player.skin.leftArm.rotation.set(p.leftArm[0], p.leftArm[1], p.leftArm[2], "ZYX");
      player.skin.rightArm.position.set(...p.rightPlace);
      player.skin.leftArm.position.set(...p.leftPlace);
      if (model !== inWorldHand) {
        placeIn(rightHand, model);
        inWorldHand = model;
      }
      const hand = new ItemTransform(three);
      if (player.skin.modelType === "slim") {
        // Slim arms are a unit narrower: the item keeps its place beside the hand, level.
        const offset = new three.Vector3(1, 0, 0).applyEuler(new three.Euler(-p.rightArm[0], -p.rightArm[1], -p.rightArm[2], "XYZ"));
        hand.translate(offset.x, offset.y, offset.z);
      }
      hand.scale(16, -16, -16).translate(-0.0625, 0.4375, 0.0625).item(look?.models.get(model), "thirdperson");
      rightHand.matrix.copy(hand.matrix);
      rightHand.matrixWorldNeedsUpdate = true;
      shownWorld = model;
      for (const item of floating) {
        const bob = Math.sin(t / 10 + item.phase) * 0.1 + 0.1;
        const spin = t / 20 + item.phase;
        const m = new ItemTransform(three)
          .translate(item.place[0], item.place[1] + bob + 0.25, item.place[2])
          .rotate((spin * 180) / Math.PI, 0, 1, 0)
          .item(look?.models.get(item.model), "ground", false);
        item.holder.matrix.copy(m.matrix);
        item.holder.matrixWorldNeedsUpdate = true;
      }
      if (fireWorld) fireWorld.rotation.y = Math.atan2(orbitCamera.position.x - PLAYER_PLACE[0], orbitCamera.position.z - PLAYER_PLACE[2]);
    } else {
      if (model !== inViewHand) {
        placeIn(handHolder, model);
        inViewHand = model;
      }
      shownHand = model;
      const m = new ItemTransform(three)
        .translate(-0.04, 0, -0.12)
        .rotate((eye.pitch - arm.pitch) * 0.1, 1, 0, 0)
        .rotate((eye.yaw - arm.yaw) * 0.1, 0, 1, 0);
      const base = (sw: number) => {
        m.translate(0.56, -0.52, -0.71999997)
          .translate(0, (1 - equip.progress) * -0.6, 0)
          .rotate(45, 0, 1, 0)
          .rotate(Math.sin(sw * sw * Math.PI) * -20, 0, 1, 0)
          .rotate(Math.sin(Math.sqrt(sw) * Math.PI) * -20, 0, 0, 1)
          .rotate(Math.sin(Math.sqrt(sw) * Math.PI) * -80, 1, 0, 0)
          .scale(0.4, 0.4, 0.4);
      };
      if (use === "block") {
        base(0);
        m.translate(-0.5, 0.2, 0).rotate(30, 0, 1, 0).rotate(-80, 1, 0, 0).rotate(60, 0, 1, 0);
      } else if (use === "bow") {
        base(0);
        m.rotate(-18, 0, 0, 1).rotate(-12, 0, 1, 0).rotate(-8, 1, 0, 0).translate(-0.9, 0.2, 0);
        let k = ticks / 20;
        k = Math.min(1, (k * k + 2 * k) / 3);
        if (k > 0.1) m.translate(0, Math.sin((ticks - 0.1) * 1.3) * (k - 0.1) * 0.01, 0);
        m.translate(0, 0, k * 0.1).scale(1, 1, 1 + k * 0.2);
      } else if (use === "eat") {
        const left = EAT_TICKS - ticks + 1;
        const r = left / EAT_TICKS;
        const bob = r >= 0.8 ? 0 : Math.abs(Math.cos((left / 4) * Math.PI) * 0.1);
        const e = 1 - r ** 27;
        m.translate(0, bob, 0).translate(e * 0.6, e * -0.5, 0).rotate(e * 90, 0, 1, 0).rotate(e * 10, 1, 0, 0).rotate(e * 30, 0, 0, 1);
        base(0);
      } else {
        const sw = swing ?? 0;
        m.translate(-0.4 * Math.sin(Math.sqrt(sw) * Math.PI), 0.2 * Math.sin(Math.sqrt(sw) * 2 * Math.PI), -0.2 * Math.sin(sw * Math.PI));
        base(sw);
      }
      m.item(look?.models.get(model), "firstperson");
      handHolder.matrix.copy(m.matrix);
      handHolder.matrixWorldNeedsUpdate = true;
    }
  };

  const render = () => {
    placeCameras();
    renderer.clear();
    if (view === "world") renderer.render(scene, orbitCamera);
    else {
      renderer.render(scene, eyeCamera);
      renderer.clearDepth();
      renderer.render(handScene, handCamera);
    }
  };

  /** Something moves without the scene's clock: a drag, a held button, a swing, the arm or the item. */
  const busy = () =>
    drag !== null ||
    rightHeld ||
    swingStart !== null ||
    equip.held !== slotItem().model ||
    equip.progress < 1 ||
    Math.abs(arm.yaw - eye.yaw) > 0.01 ||
    Math.abs(arm.pitch - eye.pitch) > 0.01;

  const frame = (now: number, elapsedMs: number) => {
    if (!active || disposed) return;
    const first = elapsedMs === 0;
    const dt = elapsedTicks(now, first ? null : now - elapsedMs);
    if (!framePacing.lowSpec) sceneMs += first ? 50 : Math.min(250, elapsedMs);
    update(now, dt);
    render();
    frames++;
    owed = Math.max(0, owed - 1);
    // In low-spec mode the scene's clock stands: the loop sleeps until something moves.
    if (!framePacing.lowSpec || owed > 0 || busy()) loop.request(0);
    else loop.restart();
  };
  /** Draws again after a change: at once, and for a frame more in low-spec mode. */
  function wake() {
    owed = 2;
    if (active && !disposed) loop.request(0);
  }
  const stopPacer = framePacing.listen(() => wake());

  const setVisibleFigure = () => {
    figure.visible = view === "world";
  };

  // Input.
  const onDown = (event: MouseEvent) => {
    wake();
    canvas.focus({ preventScroll: true });
    if (event.button === 0) drag = { x: event.clientX, y: event.clientY, moved: false };
    else if (event.button === 2 && slotItem().use !== null) {
      rightHeld = true;
      useStart = performance.now();
    }
  };
  const onMove = (event: MouseEvent) => {
    if (!drag) return;
    wake();
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (!drag.moved && !dragBegun(dx, dy)) return;
    drag = { x: event.clientX, y: event.clientY, moved: true };
    if (view === "world") {
      const next = dragLook("world", orbit, dx, dy);
      orbit.yaw = next.yaw;
      orbit.pitch = next.pitch;
    } else Object.assign(eye, dragLook("hand", eye, dx, dy));
  };
  const onUp = (event: MouseEvent) => {
    wake();
    if (event.button === 0 && drag) {
      const clicked = !drag.moved;
      drag = null;
      const now = performance.now();
      if (releaseSwings(!clicked, currentUse() !== null, now, lastSwing)) {
        swingStart = lastSwing = now;
      }
    } else if (event.button === 2) endUse();
  };
  const endUse = () => {
    rightHeld = false;
    useStart = null;
  };
  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    wake();
    if (view === "hand") setSlot(wheelSlot(slot, event.deltaY));
    else orbit.distance = wheelDistance(orbit.distance, event.deltaY);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key >= "1" && event.key <= "9") setSlot(Number(event.key) - 1);
  };
  const onMenu = (event: Event) => event.preventDefault();
  canvas.addEventListener("mousedown", onDown);
  window.addEventListener("mousemove", onMove);
  window.addEventListener("mouseup", onUp);
  canvas.addEventListener("wheel", onWheel, { passive: false });
  canvas.addEventListener("keydown", onKey);
  canvas.addEventListener("contextmenu", onMenu);

  const setSlot = (next: number) => {
    if (disposed || next === slot || !Number.isInteger(next) || next < 0 || next > 8) return;
    slot = next;
    endUse();
    redrawHud();
  };

  const project = (point: Vec3, camera: THREE.Camera, space?: THREE.Object3D) => {
    const v = new three.Vector4(point[0], point[1], point[2], 1);
    if (space) v.applyMatrix4(space.matrixWorld);
    v.applyMatrix4(camera.matrixWorldInverse).applyMatrix4(camera.projectionMatrix);
    return screenPoint([v.x, v.y, v.z, v.w]);
  };

  const engine: PackPreview = {
    show,
    async setSkin(address, slim) {
      const image = await loadImage(address);
      if (disposed) return;
      const skin = document.createElement("canvas");
      loadSkinToCanvas(skin, image);
      const old = player.skin.map;
      const texture = new three.CanvasTexture(skin);
      texture.magFilter = three.NearestFilter;
      texture.minFilter = three.NearestFilter;
      texture.colorSpace = three.SRGBColorSpace;
      player.skin.map = texture;
      player.skin.modelType = slim === undefined ? inferModelType(skin) : slim ? "slim" : "default";
      old?.dispose();
      wake();
    },
    setView(next) {
      if (disposed) return;
      view = next;
      setVisibleFigure();
      updateFire();
      redrawHud();
    },
    setTier(next) {
      if (disposed || next === tier) return;
      tier = next;
      bar = hotbar(tier);
      if (look) dress();
      redrawHud();
    },
    setSlot,
    setBurning(on) {
      if (disposed) return;
      burning = on;
      updateFire();
      wake();
    },
    setActive(on) {
      if (disposed || on === active) return;
      active = on;
      if (on) {
        loop.restart();
        wake();
      } else {
        loop.cancel();
        drag = null;
        endUse();
      }
    },
    resize() {
      if (disposed) return;
      const width = Math.max(1, canvas.clientWidth);
      const height = Math.max(1, canvas.clientHeight);
      renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
      renderer.setSize(width, height, false);
      for (const camera of [orbitCamera, eyeCamera, handCamera]) {
        camera.aspect = width / height;
        camera.updateProjectionMatrix();
      }
      const size = renderer.getDrawingBufferSize(new three.Vector2());
      for (const overlay of [hudCanvas, crossCanvas]) {
        overlay.width = size.x;
        overlay.height = size.y;
      }
      redrawHud();
    },
    probe() {
      const now = performance.now();
      update(now, 0);
      render();
      const gl = renderer.getContext();
      const width = gl.drawingBufferWidth;
      const height = gl.drawingBufferHeight;
      const pixels = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      let sampled = 0;
      let seen = 0;
      for (let i = 0; i < width * height; i += 16) {
        sampled++;
        if ((pixels[i * 4 + 3] ?? 0) > 0) seen++;
      }
      let meshes = 0;
      world?.traverse((object) => {
        if ((object as THREE.Mesh).isMesh) meshes++;
      });
      const camera = view === "world" ? orbitCamera : eyeCamera;
      const points: Record<string, [number, number] | null> = {};
      for (const [name, point] of Object.entries(PROBE_POINTS)) points[name] = project(point, camera);
      const held = view === "world" ? shownWorld : shownHand;
      if (held !== null) {
        const holder = view === "world" ? rightHand : handHolder;
        const heldCamera = view === "world" ? orbitCamera : handCamera;
        holder.updateWorldMatrix(true, false);
        points.itemTip = project([15.5 / 16, 15.5 / 16, 0.5], heldCamera, holder);
        points.itemHandle = project([0.5 / 16, 0.5 / 16, 0.5], heldCamera, holder);
      }
      return {
        view,
        meshes,
        held,
        drawn: sampled === 0 ? 0 : Math.round((seen / sampled) * 1000) / 1000,
        missing: look ? [...look.sprites].filter(([, sprite]) => sprite.missing).map(([name]) => name) : [],
        models: look?.models.size ?? 0,
        points,
        frames,
        built,
      };
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      active = false;
      delete (canvas as { __preview?: PackPreview }).__preview;
      loop.cancel();
      stopPacer();
      canvas.removeEventListener("mousedown", onDown);
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      canvas.removeEventListener("wheel", onWheel);
      canvas.removeEventListener("keydown", onKey);
      canvas.removeEventListener("contextmenu", onMenu);
      dropLook();
      for (const texture of armourTextures.splice(0)) texture.dispose();
      player.skin.map?.dispose();
      disposeTree(figure);
      look = null;
      renderer.dispose();
      renderer.forceContextLoss();
    },
  };
  setVisibleFigure();
  (canvas as { __preview?: PackPreview }).__preview = engine;
  return engine;
}
