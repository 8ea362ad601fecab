// The home scene's shaders: a full-screen triangle and the living photograph.

export const SCENE_VERTEX = `#version 300 es
in vec2 aPos;
out vec2 vUv;
void main() {
  vUv = vec2(aPos.x * 0.5 + 0.5, 0.5 - aPos.y * 0.5);
  gl_Position = vec4(aPos, 0.0, 1.0);
}`;

export const SCENE_FRAGMENT = `#version 300 es
precision highp float;
in vec2 vUv;
out vec4 outColor;
uniform sampler2D uPhoto;
uniform sampler2D uDepth;
uniform vec4 uWin;
uniform vec2 uPtr;
uniform float uT, uFocus, uDim, uSat, uCustom, uDayAmt, uNight, uTintAmt;
uniform vec3 uDay, uTint;
const vec2 A = vec2(1.6667, 1.0);

float hash(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}
float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), f.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), f.x), f.y);
}
vec3 sharp(vec2 uv) {
  vec3 c = texture(uPhoto, uv).rgb;
  vec3 n = texture(uPhoto, uv + vec2(0.00067, 0.0)).rgb + texture(uPhoto, uv - vec2(0.00067, 0.0)).rgb
         + texture(uPhoto, uv + vec2(0.0, 0.00111)).rgb + texture(uPhoto, uv - vec2(0.0, 0.00111)).rgb;
  return max(c + 0.85 * (c - n * 0.25), 0.0);
}
vec3 soft(vec2 uv) {
  float lod = 5.4 * uFocus;
  float r = exp2(lod) * 0.00085;
  vec3 c = textureLod(uPhoto, uv, lod).rgb * 0.22;
  for (int i = 0; i < 6; i++) {
    float a = float(i) * 1.0471976;
    c += textureLod(uPhoto, uv + vec2(cos(a), sin(a)) * r / A, lod).rgb * 0.13;
  }
  return c;
}

void main() {
  float t = uT;
  float live = 1.0 - uCustom;
  vec2 uv = uWin.xy + vUv * uWin.zw;
  vec2 map = texture(uDepth, uv).rg;
  uv += uPtr * (map.r - 0.32) * vec2(0.026, 0.018) * (1.0 - 0.6 * uFocus);
  map = texture(uDepth, uv).rg;
  float leaf = map.g;
  uv += leaf * vec2(0.0032 * sin(26.0 * uv.y + 0.85 * t + 1.6 * sin(16.0 * uv.x + 0.37 * t)),
                    0.0019 * cos(22.0 * uv.x + 0.63 * t)) * live;
  vec2 d = (uv - vec2(0.393, 0.712)) / vec2(0.1, 0.118);
  float b = smoothstep(0.0, 1.0, 0.5 + 0.5 * sin(1.2 * t));
  uv.y -= smoothstep(1.0, 0.42, length(d)) * (uv.y - 0.815) * 0.026 * b * live;

  vec3 c = uFocus > 0.004 ? soft(uv) : sharp(uv);

  if (live > 0.0) {
    vec2 lamps[3] = vec2[3](vec2(0.317, 0.37), vec2(0.975, 0.131), vec2(0.917, 0.319));
    float ks[3] = float[3](80.0, 100.0, 130.0);
    float seeds[3] = float[3](1.0, 5.0, 9.0);
    float glow = 0.0;
    for (int i = 0; i < 3; i++) {
      vec2 q = (uv - lamps[i]) * A;
      glow += exp(-dot(q, q) * ks[i]) * (0.72 + 0.28 * noise(vec2(3.1 * t, seeds[i])));
    }
    c += vec3(1.0, 0.66, 0.32) * glow * 0.13 * (1.0 - 0.7 * uFocus) * (1.0 + 1.4 * uNight) * live;

    vec2 ray = (uv - vec2(-0.12, 0.08)) * A;
    float angle = atan(ray.y, ray.x);
    float dist = length(ray);
    float r = noise(vec2(13.0 * angle, 0.07 * t)) * noise(vec2(31.0 * angle, 4.0 - 0.1 * t));
    c += vec3(1.0, 0.87, 0.62) * r * r * smoothstep(1.55, 0.25, dist) * 0.24 * (1.0 - 0.85 * uFocus) * (1.0 - 0.85 * uNight) * live;

    float motes = 0.0;
    for (int i = 0; i < 3; i++) {
      float fi = float(i);
      float scale = 9.0 + 6.0 * fi;
      vec2 p = (uv * A + vec2(t * (0.035 + 0.012 * fi), -0.05 * t)) * scale + 7.3 * fi;
      vec2 cell = floor(p);
      float h = hash(cell);
      if (h < 0.58) continue;
      vec2 at = 0.14 + 0.72 * vec2(hash(cell + 1.7), hash(cell + 3.1))
              + 0.09 * vec2(sin(0.6 * t + 6.28 * h), cos(0.47 * t + 9.0 * h));
      float dm = length(fract(p) - at);
      motes += smoothstep(0.06 - 0.012 * fi, 0.0, dm) * (0.5 + 0.5 * sin(t * (0.6 + h) + 40.0 * h));
    }
    c += vec3(1.0, 0.92, 0.74) * motes * smoothstep(1.4, 0.2, dist) * 0.55 * (1.0 - uFocus) * live;
  }

  c = clamp(c, 0.0, 1.0);
  c = mix(c, c * c * (3.0 - 2.0 * c), 0.28);
  c = mix(vec3(dot(c, vec3(0.299, 0.587, 0.114))), c, uSat) * uDim;
  c = mix(c, c * uDay, uDayAmt);
  c = mix(c, uTint, uTintAmt);
  vec2 v = vUv - 0.5;
  c *= 1.0 - 0.42 * dot(v, v);
  outColor = vec4(c, 1.0);
}`;

export const RAYS_VERTEX = `attribute vec2 aPos;
void main() { gl_Position = vec4(aPos, 0.0, 1.0); }`;

export const RAYS_FRAGMENT = `precision mediump float;
uniform vec2 uSize;
uniform vec2 uPtr;
uniform float uT, uS;
void main() {
  vec2 p = gl_FragCoord.xy / uSize.y;
  vec2 d = p - vec2(-0.12, 0.92);
  float angle = atan(d.y, d.x);
  float len = length(d);
  float aim = -0.42 + 0.05 * uPtr.x - 0.04 * uPtr.y;
  float cone = exp(-(angle - aim) * (angle - aim) / 0.06);
  float r = 0.24 + 0.55 * pow(0.5 + 0.5 * sin(46.0 * angle + 0.31 * uT), 3.0)
          + 0.45 * pow(0.5 + 0.5 * sin(73.0 * angle - 0.23 * uT + 1.3), 4.0)
          + 0.35 * pow(0.5 + 0.5 * sin(21.0 * angle + 0.11 * uT + 3.1), 2.0);
  float i = r * cone * exp(-0.95 * len) * smoothstep(0.02, 0.4, len) * (0.86 + 0.14 * sin(0.7 * uT - 3.0 * len)) * 0.34 * uS;
  gl_FragColor = vec4(vec3(1.0, 0.9, 0.7) * i, 1.0);
}`;
