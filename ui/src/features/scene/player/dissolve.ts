// The cape's dissolve, as a change to the cape and wing materials' shader: every pixel cell of the
// 64 × 32 cape has an order (bottom rows first, with noise); cells below the worn or gone value are
// cut away, cells above the arrived value still show the previous cape, and the borders glow.
import { Color, type Material, type Texture } from "three";

export const ACCENT_FALLBACK = "#5fe08f";
export const EROSION_EDGE = "#ff6a3c";

/** The values both materials share; `gone` is each material's own presence value. */
export interface DissolveUniforms {
  worn: { value: number };
  arrived: { value: number };
  hasOld: { value: number };
  oldMap: { value: Texture | null };
  edge: { value: Color };
  goneEdge: { value: Color };
}

export function dissolveUniforms(): DissolveUniforms {
  return {
    worn: { value: 0 },
    arrived: { value: 1 },
    hasOld: { value: 0 },
    oldMap: { value: null },
    edge: { value: new Color(ACCENT_FALLBACK) },
    goneEdge: { value: new Color(ACCENT_FALLBACK) },
  };
}

/** The page's accent colour (CSS --accent), or the launcher's green when it has none. */
export function accentColor(element: Element = document.documentElement): Color {
  const value = getComputedStyle(element).getPropertyValue("--accent").trim();
  const color = new Color(ACCENT_FALLBACK);
  if (value) {
    try {
      color.setStyle(value);
    } catch {
      color.set(ACCENT_FALLBACK);
    }
  }
  return color;
}

const DECLARATIONS = /* glsl */ `
uniform float uWorn;
uniform float uArrived;
uniform float uHasOld;
uniform sampler2D uOldMap;
uniform vec3 uEdge;
uniform vec3 uGoneEdge;
uniform float uGone;
`;

const SAMPLE = /* glsl */ `
vec3 dissolveGlow = vec3(0.0);
#ifdef USE_MAP
{
  vec2 cell = floor(vMapUv * vec2(64.0, 32.0));
  // Rows counted from the picture's top; the cape's front runs from row 1 to 16.
  float row = 31.0 - cell.y;
  float noise = fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
  float order = mix(noise, 1.0 - clamp((row - 1.0) / 16.0, 0.0, 1.0), 0.55);
  if (order < max(uWorn, uGone)) discard;
  vec4 sampledDiffuseColor = texture2D(map, vMapUv);
  if (order > uArrived) {
    if (uHasOld < 0.5) discard;
    sampledDiffuseColor = texture2D(uOldMap, vMapUv);
  }
  diffuseColor *= sampledDiffuseColor;
  if (uWorn > 0.0 && order - uWorn < 0.07) dissolveGlow = uEdge;
  else if (uArrived < 1.0 && abs(order - uArrived) < 0.05) dissolveGlow = uEdge;
  else if (uGone > 0.0 && order - uGone < 0.07) dissolveGlow = uGoneEdge;
  if (dissolveGlow != vec3(0.0)) diffuseColor.rgb = dissolveGlow;
}
#endif
`;

/**
 * Makes a cape or wing material dissolve with the shared uniforms and its own gone value. The two
 * materials share one program; the uniforms stay each material's own.
 */
export function addDissolve(material: Material, shared: DissolveUniforms, gone: { value: number }): void {
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, {
      uWorn: shared.worn,
      uArrived: shared.arrived,
      uHasOld: shared.hasOld,
      uOldMap: shared.oldMap,
      uEdge: shared.edge,
      uGoneEdge: shared.goneEdge,
      uGone: gone,
    });
    shader.fragmentShader = shader.fragmentShader
      .replace("void main() {", `${DECLARATIONS}\nvoid main() {`)
      .replace("#include <map_fragment>", SAMPLE)
      .replace("#include <emissivemap_fragment>", "#include <emissivemap_fragment>\ntotalEmissiveRadiance += dissolveGlow;");
  };
  material.customProgramCacheKey = () => "cape-dissolve";
  material.needsUpdate = true;
}
