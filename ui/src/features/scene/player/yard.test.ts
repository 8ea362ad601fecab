import { Group, Mesh, Object3D, PerspectiveCamera, type BufferGeometry, type Material, type Texture } from "three";
import { describe, expect, it } from "vitest";
import { createFigureYard, sparklePalette } from "./yard";
import { YARD } from "./yardTimeline";

/** Every geometry, material and texture the yard's meshes hold. */
function resources(...roots: Object3D[]): Set<BufferGeometry | Material | Texture> {
  const found = new Set<BufferGeometry | Material | Texture>();
  for (const root of roots) {
    root.traverse((object) => {
      if (!(object instanceof Mesh)) return;
      found.add(object.geometry as BufferGeometry);
      for (const material of [object.material].flat() as Material[]) {
        found.add(material);
        const map = (material as Material & { map?: Texture | null }).map;
        if (map) found.add(map);
      }
    });
  }
  return found;
}

describe("the yard's props", () => {
  it("free every geometry, material and texture they hold when disposed, and leave the figure", () => {
    const wrapper = new Group();
    const arm = new Group();
    const yard = createFigureYard("srgb-linear", Promise.resolve(null));
    wrapper.add(yard.group);
    arm.add(yard.icon);
    const held = resources(yard.group, yard.icon);
    // Atlas and block picture, the prop, shadow and block materials, and the shared box geometries.
    expect([...held].filter((item) => (item as Texture).isTexture)).toHaveLength(2);
    const freed = new Set<unknown>();
    for (const item of held) (item as Texture).addEventListener("dispose", () => freed.add(item));
    yard.dispose();
    expect([...held].filter((item) => !freed.has(item))).toEqual([]);
    expect(wrapper.children).toEqual([]);
    expect(arm.children).toEqual([]);
    // A second dispose does nothing.
    yard.dispose();
  });

  it("show the track and cart while present, the block only when found, and hide everything at presence 0", () => {
    const yard = createFigureYard("srgb-linear", Promise.resolve(null));
    const R = YARD.searchFrom + YARD.poseSearch;
    yard.place(3, R, true, 1);
    expect(yard.group.visible).toBe(true);
    expect(yard.icon.visible).toBe(false);
    yard.place(R + 1, R, true, 1);
    expect(yard.icon.visible).toBe(true);
    yard.place(R + 1, R, false, 1);
    expect(yard.icon.visible).toBe(false);
    yard.place(3, R, true, 0);
    expect(yard.group.visible).toBe(false);
    const camera = new PerspectiveCamera(26, 800 / 808, 1, 200);
    camera.position.set(0, 0, 70);
    camera.updateMatrixWorld();
    expect(yard.rects(camera, { x: 0, y: 0, width: 800, height: 808 })).toEqual({ cart: null, track: null });
    yard.place(3, R, true, 1);
    const { cart, track } = yard.rects(camera, { x: 0, y: 0, width: 800, height: 808 });
    // The cart rests in the middle (its open lid reaching to one side), the track runs wider than it.
    expect(cart!.x).toBeLessThan(400);
    expect(cart!.x + cart!.width).toBeGreaterThan(400);
    expect(track!.width).toBeGreaterThan(cart!.width);
    yard.dispose();
  });
});

describe("the block's sparkles", () => {
  it("take the accent twice, the accent mixed 60 % with white, then a pale gold", () => {
    const palette = sparklePalette({ r: 0.2, g: 0.4, b: 1 });
    expect(palette[0]).toEqual({ r: 0.2, g: 0.4, b: 1 });
    expect(palette[1]).toEqual(palette[0]);
    expect(palette[2]!.r).toBeCloseTo(0.68);
    expect(palette[2]!.g).toBeCloseTo(0.76);
    expect(palette[2]!.b).toBeCloseTo(1);
    expect(palette[3]).toEqual({ r: 1, g: 0.93, b: 0.66 });
  });
});
