// Pixel particles: small cubes flying off the cape and the yard, all drawn as one instanced mesh and
// never more than 240 alive. The swarm itself is plain numbers; the pool draws it with three.js.
import { BoxGeometry, Euler, InstancedMesh, Matrix4, MeshBasicMaterial, Quaternion, Vector3, Color, type Object3D } from "three";

export const MAX_PARTICLES = 240;
/** Seconds over which a particle shrinks to nothing at the end of its life. */
const SHRINK_S = 0.2;

export interface Vec3Like {
  x: number;
  y: number;
  z: number;
}

/** A colour with channels from 0 to 1. */
export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export interface Particle {
  position: Vec3Like;
  velocity: Vec3Like;
  /** Units/s² downwards; below 0 it floats up. */
  gravity: number;
  /** Starting rotation (radians per axis) and spin (rad/s per axis). */
  turn: Vec3Like;
  spin: Vec3Like;
  size: number;
  age: number;
  life: number;
  color: Rgb;
}

/** The particles alive and their motion; knows nothing of drawing. */
export class ParticleSwarm {
  readonly alive: Particle[] = [];

  /** Adds a particle unless 240 are alive already; says whether it was added. */
  add(particle: Particle): boolean {
    if (this.alive.length >= MAX_PARTICLES) return false;
    this.alive.push(particle);
    return true;
  }

  step(dt: number): void {
    let kept = 0;
    for (const p of this.alive) {
      p.age += dt;
      if (p.age >= p.life) continue;
      p.velocity.y -= p.gravity * dt;
      p.position.x += p.velocity.x * dt;
      p.position.y += p.velocity.y * dt;
      p.position.z += p.velocity.z * dt;
      this.alive[kept++] = p;
    }
    this.alive.length = kept;
  }

  clear(): void {
    this.alive.length = 0;
  }
}

/** A new particle at rest in age, with a random starting turn and a spin of up to ±7 rad/s per axis. */
export function tumbling(
  fields: Pick<Particle, "position" | "velocity" | "gravity" | "size" | "life" | "color">,
  random: () => number = Math.random,
): Particle {
  const spin = () => (random() * 2 - 1) * 7;
  return {
    ...fields,
    turn: { x: random() * Math.PI, y: random() * Math.PI, z: random() * Math.PI },
    spin: { x: spin(), y: spin(), z: spin() },
    age: 0,
  };
}

/** A particle's drawn size now: full until its last 0.2 s, then shrinking to nothing. */
export function particleScale(p: Pick<Particle, "size" | "age" | "life">): number {
  return p.size * Math.min(1, Math.max(0, (p.life - p.age) / SHRINK_S));
}

/** Sparkles flying from one point; every field has the yard's sparkle value as its default. */
export interface SpawnOptions {
  /** Sideways speed 5 + random × spread, in a random direction (9). */
  spread?: number;
  /** Upward speed base + random × range ([4, 10]). */
  up?: [base: number, range: number];
  /** Units/s² downwards (14); below 0 they float up. */
  gravity?: number;
  size?: [base: number, range: number];
  life?: [base: number, range: number];
  /** Colours taken in turn; white without any. */
  palette?: readonly Rgb[];
}

/** The accent palette of celebrations and sparkles: accent twice, then accent mixed 60 % with white. */
export function accentPalette(accent: Rgb): Rgb[] {
  const light = { r: accent.r + (1 - accent.r) * 0.6, g: accent.g + (1 - accent.g) * 0.6, b: accent.b + (1 - accent.b) * 0.6 };
  return [accent, accent, light];
}

/** Sparkles as particles, for `ParticleSwarm.add`; random draws in [0, 1). */
export function sparkles(count: number, from: Vec3Like, options: SpawnOptions = {}, random: () => number = Math.random): Particle[] {
  const { spread = 9, up = [4, 10], gravity = 14, size = [0.45, 0.5], life = [0.55, 0.45], palette = [] } = options;
  const out: Particle[] = [];
  for (let i = 0; i < count; i++) {
    const angle = random() * Math.PI * 2;
    const speed = 5 + random() * spread;
    out.push(
      tumbling(
        {
          position: { x: from.x, y: from.y, z: from.z },
          velocity: { x: Math.cos(angle) * speed, y: up[0] + random() * up[1], z: Math.sin(angle) * speed },
          gravity,
          size: size[0] + random() * size[1],
          life: life[0] + random() * life[1],
          color: palette.length > 0 ? palette[i % palette.length]! : { r: 1, g: 1, b: 1 },
        },
        random,
      ),
    );
  }
  return out;
}

/**
 * The shared particle pool of a figure: one instanced mesh of unit cubes in the scene given.
 *
 *   pool.spawn(26, blockWorldPosition, { palette: accentPalette(accent) }); // sparkles
 *   pool.add(particle);                                                   // any particle
 *   pool.step(dt);                                                        // once per frame
 */
export class ParticlePool {
  readonly swarm = new ParticleSwarm();
  private readonly mesh: InstancedMesh;
  private readonly matrix = new Matrix4();
  private readonly euler = new Euler();
  private readonly rotation = new Quaternion();
  private readonly place = new Vector3();
  private readonly scale = new Vector3();
  private readonly color = new Color();

  constructor(
    parent: Object3D,
    private readonly random: () => number = Math.random,
  ) {
    this.mesh = new InstancedMesh(new BoxGeometry(1, 1, 1), new MeshBasicMaterial({ color: 0xffffff }), MAX_PARTICLES);
    this.mesh.count = 0;
    // Colours from the start, so the mesh's program never changes when the first particle comes.
    this.mesh.setColorAt(0, this.color.setRGB(1, 1, 1));
    // Particles fly anywhere around the figure; their bounds are never worth computing.
    this.mesh.frustumCulled = false;
    this.mesh.name = "particles";
    parent.add(this.mesh);
  }

  get alive(): number {
    return this.swarm.alive.length;
  }

  /** Sparkles from a world position; returns how many fitted under the cap. */
  spawn(count: number, from: Vec3Like, options: SpawnOptions = {}): number {
    let added = 0;
    for (const particle of sparkles(count, from, options, this.random)) if (this.swarm.add(particle)) added++;
    return added;
  }

  add(particle: Particle): boolean {
    return this.swarm.add(particle);
  }

  /** Advances the particles by dt seconds and lays them into the mesh. */
  step(dt: number): void {
    // Nothing alive and nothing drawn: no buffers to send.
    if (this.swarm.alive.length === 0 && this.mesh.count === 0) return;
    this.swarm.step(dt);
    const alive = this.swarm.alive;
    alive.forEach((p, i) => {
      this.euler.set(p.turn.x + p.spin.x * p.age, p.turn.y + p.spin.y * p.age, p.turn.z + p.spin.z * p.age);
      this.rotation.setFromEuler(this.euler);
      const s = particleScale(p);
      this.matrix.compose(this.place.set(p.position.x, p.position.y, p.position.z), this.rotation, this.scale.set(s, s, s));
      this.mesh.setMatrixAt(i, this.matrix);
      this.mesh.setColorAt(i, this.color.setRGB(p.color.r, p.color.g, p.color.b));
    });
    this.mesh.count = alive.length;
    this.mesh.instanceMatrix.needsUpdate = true;
    if (this.mesh.instanceColor) this.mesh.instanceColor.needsUpdate = true;
  }

  clear(): void {
    this.swarm.clear();
    this.mesh.count = 0;
  }

  /** Takes the mesh out of the scene and frees its buffers. */
  dispose(): void {
    this.clear();
    this.mesh.removeFromParent();
    this.mesh.geometry.dispose();
    (this.mesh.material as MeshBasicMaterial).dispose();
    this.mesh.dispose();
  }
}
