// The figure's yard on three.js: track, cart, chest and the found block, textured from one painted
// atlas, dissolving at the yard's edges through a dithered discard. The timeline says where
// everything stands; this module only places the meshes and frees them.
import {
  Box3,
  BoxGeometry,
  BufferGeometry,
  CanvasTexture,
  Group,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  NearestFilter,
  PlaneGeometry,
  Vector3,
  type Camera,
  type ColorSpace,
  type Material,
  type Object3D,
  type Shader,
  type Texture,
} from "three";
import type { Rect } from "./types";
import { BOXES, paintYardAtlas, type BoxName, type Region } from "./yardPaint";
import { accentPalette, type Rgb } from "./particles";
import { SEGMENTS, YARD_Z, yardPlace } from "./yardTimeline";

/** A burst of sparkles at the block, for the figure's particle pool. */
export interface SparkleBurst {
  count: number;
  /** World position of the block. */
  at: Vector3;
  /** Used in turn. */
  palette: Rgb[];
}

/** The block's sparkle colours: the accent palette and a pale gold. */
export function sparklePalette(accent: Rgb): Rgb[] {
  return [...accentPalette(accent), { r: 1, g: 0.93, b: 0.66 }];
}

export interface FigureYard {
  /** Goes into the figure's wrapper, so it does not turn with the figure. */
  group: Group;
  /** Goes onto the right arm. */
  icon: Group;
  paintIcon(colour: string): void;
  place(clock: number, R: number, found: boolean, presence: number): void;
  /** The block's sparkles for this moment's position and colour. */
  burst(count: number): SparkleBurst;
  /** The cart's and the shown track's rectangles on the page, or null while hidden. */
  rects(camera: Camera, canvas: Rect): { cart: Rect | null; track: Rect | null };
  dispose(): void;
}

export const DEFAULT_ACCENT = "#5fe08f";

/** Maps each face of a box geometry onto its atlas region. */
function boxGeometry(name: BoxName, regions: Region[], width: number, height: number): BoxGeometry {
  const [w, h, d] = BOXES[name].size;
  const geometry = new BoxGeometry(w, h, d);
  mapUVs(geometry, (vertex) => regions[Math.floor(vertex / 4)]!, width, height);
  return geometry;
}

function planeGeometry(w: number, d: number, region: Region, width: number, height: number): PlaneGeometry {
  const geometry = new PlaneGeometry(w, d);
  geometry.rotateX(-Math.PI / 2);
  mapUVs(geometry, () => region, width, height);
  return geometry;
}

/** The canvas is flipped on upload: its top row is v = 1. */
function mapUVs(geometry: BufferGeometry, regionOf: (vertex: number) => Region, width: number, height: number): void {
  const uv = geometry.getAttribute("uv");
  for (let i = 0; i < uv.count; i++) {
    const region = regionOf(i);
    const u = (region.x + uv.getX(i) * region.width) / width;
    const v = 1 - (region.y + (1 - uv.getY(i)) * region.height) / height;
    uv.setXY(i, u, v);
  }
  uv.needsUpdate = true;
}

const FADE_VERTEX = "varying vec3 vYardWorld;\n";
const FADE_FRAGMENT = `uniform float yardFade;
uniform mat4 yardInverse;
varying vec3 vYardWorld;
float yardBand(float x) {
  return smoothstep(-24.0, -16.0, x) * (1.0 - smoothstep(26.0, 34.0, x));
}
`;
const FADE_DISCARD = `
  vec3 yardAt = (yardInverse * vec4(vYardWorld, 1.0)).xyz;
  float yardKeep = yardFade * yardBand(yardAt.x);
  float yardDither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  if (yardKeep < 0.999 && yardKeep <= yardDither) discard;
`;

/** The shared fade: fragments thin out with interleaved-gradient noise at the band's edges. */
function withFade(material: MeshBasicMaterial, uniforms: { yardFade: { value: number }; yardInverse: { value: Matrix4 } }): MeshBasicMaterial {
  material.onBeforeCompile = (shader: Shader) => {
    shader.uniforms.yardFade = uniforms.yardFade;
    shader.uniforms.yardInverse = uniforms.yardInverse;
    shader.vertexShader = FADE_VERTEX + shader.vertexShader.replace("#include <project_vertex>", "#include <project_vertex>\n  vYardWorld = (modelMatrix * vec4(transformed, 1.0)).xyz;");
    shader.fragmentShader = FADE_FRAGMENT + shader.fragmentShader.replace("void main() {", `void main() {${FADE_DISCARD}`);
  };
  material.customProgramCacheKey = () => "yard-fade";
  return material;
}

function rgbOf(css: string): [number, number, number] {
  const match = /^#([0-9a-f]{6})$/i.exec(css.trim()) ?? /^#([0-9a-f]{3})$/i.exec(css.trim());
  if (!match) return rgbOf(DEFAULT_ACCENT);
  const digits = match[1]!.length === 3 ? [...match[1]!].map((c) => c + c).join("") : match[1]!;
  const value = parseInt(digits, 16);
  return [((value >> 16) & 255) / 255, ((value >> 8) & 255) / 255, (value & 255) / 255];
}

const ICON_FACE = 32;
const ICON_EDGE = 4;

export function createFigureYard(colorSpace: ColorSpace, logo: Promise<CanvasImageSource | null>): FigureYard {
  const geometries: BufferGeometry[] = [];
  const materials: Material[] = [];
  const textures: Texture[] = [];
  const keep = <T extends BufferGeometry>(geometry: T) => (geometries.push(geometry), geometry);

  // The atlas, painted once.
  const atlas = paintYardAtlas();
  const { width, height } = atlas.pixels;
  const atlasCanvas = document.createElement("canvas");
  atlasCanvas.width = width;
  atlasCanvas.height = height;
  atlasCanvas.getContext("2d")?.putImageData(new ImageData(atlas.pixels.data, width, height), 0, 0);
  const atlasTexture = new CanvasTexture(atlasCanvas);
  atlasTexture.magFilter = atlasTexture.minFilter = NearestFilter;
  atlasTexture.generateMipmaps = false;
  atlasTexture.colorSpace = colorSpace;
  textures.push(atlasTexture);

  const uniforms = { yardFade: { value: 1 }, yardInverse: { value: new Matrix4() } };
  const props = withFade(new MeshBasicMaterial({ map: atlasTexture }), uniforms);
  const shadowMaterial = () => withFade(new MeshBasicMaterial({ map: atlasTexture, transparent: true, depthWrite: false }), uniforms);
  const trackShade = shadowMaterial();
  const cartShade = shadowMaterial();
  materials.push(props, trackShade, cartShade);

  const box = Object.fromEntries((Object.keys(BOXES) as BoxName[]).map((name) => [name, keep(boxGeometry(name, atlas.boxes[name], width, height))])) as Record<BoxName, BoxGeometry>;
  const mesh = (name: BoxName, x: number, y: number, z: number) => {
    const made = new Mesh(box[name], props);
    made.position.set(x, y, z);
    return made;
  };

  const group = new Group();
  group.name = "yard";
  group.position.z = YARD_Z;
  group.visible = false;

  // Track: four segments, each two rails on four sleepers.
  const segments = SEGMENTS.map((x) => {
    const segment = new Group();
    segment.position.set(x, -15, 0);
    for (const z of [-6.5, 6.5]) segment.add(mesh("rail", 0, 0.5, z));
    for (const sx of [-6, -2, 2, 6]) segment.add(mesh("sleeper", sx, -0.5, 0));
    group.add(segment);
    return segment;
  });
  const trackShadow = new Mesh(keep(planeGeometry(68, 22, atlas.planes.trackShadow, width, height)), trackShade);
  trackShadow.position.set(8, -15.98, 0);
  trackShadow.renderOrder = 1;
  group.add(trackShadow);

  // Cart: wheels on the rails, the body (bobbing and rocking) with the chest and its hinged lid.
  const cart = new Group();
  const body = new Group();
  body.add(mesh("floor", 0, -0.5, 0), mesh("side", 0, 4, -6.5), mesh("side", 0, 4, 6.5), mesh("end", -9.5, 4, 0), mesh("end", 9.5, 4, 0), mesh("chest", 0, 4.5, 0));
  const hinge = new Group();
  hinge.position.set(7, 9, 0);
  hinge.add(mesh("lid", -7, 2, 0), mesh("latch", -14.5, 1, 0));
  body.add(hinge);
  cart.add(body);
  const wheels = [-6.5, 6.5].flatMap((x) => [-7.5, 7.5].map((z) => mesh("wheel", x, -12, z)));
  cart.add(...wheels);
  group.add(cart);
  const cartShadow = new Mesh(keep(planeGeometry(30, 22, atlas.planes.cartShadow, width, height)), cartShade);
  cartShadow.position.y = -15.97;
  cartShadow.renderOrder = 1;
  group.add(cartShadow);

  // The block, held in the right hand; its own small picture: a face and an edge strip.
  const iconCanvas = document.createElement("canvas");
  iconCanvas.width = ICON_FACE;
  iconCanvas.height = ICON_FACE + ICON_EDGE;
  const iconTexture = new CanvasTexture(iconCanvas);
  iconTexture.colorSpace = colorSpace;
  iconTexture.magFilter = NearestFilter;
  iconTexture.generateMipmaps = false;
  iconTexture.minFilter = NearestFilter;
  textures.push(iconTexture);
  const iconMaterial = new MeshBasicMaterial({ map: iconTexture });
  materials.push(iconMaterial);
  const blockGeometry = keep(new BoxGeometry(8, 8, 1));
  const full = { x: 0, y: 0, width: ICON_FACE, height: ICON_FACE };
  const edge = { x: 0, y: ICON_FACE, width: ICON_FACE, height: ICON_EDGE };
  mapUVs(blockGeometry, (vertex) => (vertex >= 16 ? full : edge), ICON_FACE, ICON_FACE + ICON_EDGE);
  const block = new Mesh(blockGeometry, iconMaterial);
  const icon = new Group();
  icon.name = "yard-icon";
  icon.position.set(-1, -13.5, 0);
  icon.rotation.z = 2.5;
  icon.add(block);
  icon.visible = false;

  let mark: CanvasImageSource | null = null;
  let accent = DEFAULT_ACCENT;
  let disposed = false;
  const paintIcon = (colour: string) => {
    accent = colour || DEFAULT_ACCENT;
    const context = iconCanvas.getContext("2d");
    if (!context) return;
    context.fillStyle = accent;
    context.fillRect(0, 0, ICON_FACE, ICON_FACE + ICON_EDGE);
    context.fillStyle = "rgb(0 0 0 / 0.35)";
    context.fillRect(edge.x, edge.y, edge.width, edge.height);
    context.fillStyle = "rgb(0 0 0 / 0.32)";
    const bevel = 4;
    context.fillRect(0, 0, ICON_FACE, bevel);
    context.fillRect(0, ICON_FACE - bevel, ICON_FACE, bevel);
    context.fillRect(0, bevel, bevel, ICON_FACE - 2 * bevel);
    context.fillRect(ICON_FACE - bevel, bevel, bevel, ICON_FACE - 2 * bevel);
    if (mark) {
      const inset = ICON_FACE * 0.16;
      context.drawImage(mark, inset, inset, ICON_FACE - 2 * inset, ICON_FACE - 2 * inset);
    }
    iconTexture.needsUpdate = true;
  };
  paintIcon(accent);
  void logo.then(
    (picture) => {
      if (disposed || !picture) return;
      mark = picture;
      paintIcon(accent);
    },
    // Without the mark the block is plain.
    () => {},
  );

  const place = (clock: number, R: number, found: boolean, presence: number) => {
    // Most frames of a figure have no yard at all.
    if (presence <= 0) {
      group.visible = icon.visible = false;
      return;
    }
    const at = yardPlace(clock, R, found, presence);
    group.visible = at.visible;
    uniforms.yardFade.value = at.fade;
    group.updateWorldMatrix(true, false);
    uniforms.yardInverse.value.copy(group.matrixWorld).invert();
    at.segments.forEach((segment, i) => {
      const made = segments[i]!;
      made.visible = segment.shown;
      made.position.y = segment.y;
      made.scale.setScalar(segment.scale);
    });
    trackShade.opacity = at.trackShadow;
    trackShadow.visible = at.trackShadow > 0.002;
    cart.visible = at.cart.shown;
    cart.position.x = at.cart.x;
    body.position.y = -12 + at.cart.bob;
    body.rotation.z = at.cart.roll;
    for (const wheel of wheels) wheel.rotation.z = at.cart.wheels;
    hinge.rotation.z = at.lid;
    cartShadow.visible = at.cart.shown;
    cartShadow.position.x = at.cart.x;
    cartShade.opacity = at.cartShadow;
    icon.visible = at.block.scale > 0.001;
    block.scale.setScalar(Math.max(at.block.scale, 0.001));
    block.rotation.y = at.block.yaw;
  };

  const corners = [new Vector3(), new Vector3(), new Vector3(), new Vector3(), new Vector3(), new Vector3(), new Vector3(), new Vector3()];
  const screenRect = (objects: Object3D[], camera: Camera, canvas: Rect): Rect | null => {
    const bounds = new Box3();
    for (const object of objects) bounds.expandByObject(object);
    if (bounds.isEmpty()) return null;
    const { min, max } = bounds;
    let left = Infinity;
    let top = Infinity;
    let right = -Infinity;
    let bottom = -Infinity;
    corners.forEach((corner, i) => {
      corner.set(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z).project(camera);
      const x = canvas.x + ((corner.x + 1) / 2) * canvas.width;
      const y = canvas.y + ((1 - corner.y) / 2) * canvas.height;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    });
    const round = (value: number) => Math.round(value * 1000) / 1000;
    return { x: round(left), y: round(top), width: round(right - left), height: round(bottom - top) };
  };

  return {
    group,
    icon,
    paintIcon,
    place,
    burst(count) {
      const [r, g, b] = rgbOf(accent);
      return { count, at: block.getWorldPosition(new Vector3()), palette: sparklePalette({ r, g, b }) };
    },
    rects(camera, canvas) {
      if (!group.visible) return { cart: null, track: null };
      group.updateMatrixWorld(true);
      return {
        cart: cart.visible ? screenRect([cart], camera, canvas) : null,
        track: screenRect(segments.filter((segment) => segment.visible), camera, canvas),
      };
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      group.removeFromParent();
      icon.removeFromParent();
      for (const geometry of geometries) geometry.dispose();
      for (const material of materials) material.dispose();
      for (const texture of textures) texture.dispose();
    },
  };
}

/** The accent colour of the page, as the block's fill. */
export function accentColour(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
  return /^#[0-9a-f]{3}([0-9a-f]{3})?$/i.test(value) ? value : DEFAULT_ACCENT;
}
