// The smaller shaders of the scene: the velvet fur shells, the status halo, the sheet and the particles.

export const FUR_VERTEX = /* glsl */ `
uniform float uLayer;
uniform float uPile;
uniform float uSocket;
varying vec2 vUv;
varying vec3 vNormal;
varying vec3 vView;
varying vec3 vObject;
varying float vSocket;
void main() {
  vUv = uv;
  // the eye sockets: the pile pressed flat round each eye of the face, as deep as uSocket
  vec2 eyeL = position.xy - vec2(0.1935, -0.0685);
  vec2 eyeR = position.xy - vec2(-0.1935, -0.0685);
  float socket = uSocket * step(0.2, position.z) * (exp(-dot(eyeL, eyeL) / 0.009) + exp(-dot(eyeR, eyeR) / 0.009));
  vSocket = socket;
  vec3 displaced = position + normal * uPile * uLayer * (1.0 - 0.8 * socket) - normal * 0.012 * socket;
  displaced.y -= 0.02 * uLayer * uLayer;
  vObject = position;
  vec4 world = modelMatrix * vec4(displaced, 1.0);
  vNormal = normalize(mat3(modelMatrix) * normal);
  vView = normalize(cameraPosition - world.xyz);
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

export const FUR_FRAGMENT = /* glsl */ `
uniform float uLayer;
uniform vec3 uRoot;
uniform vec3 uTip;
uniform vec3 uSheen;
uniform vec3 uCheek;
uniform float uBlush;
uniform float uDim;
varying vec2 vUv;
varying vec3 vNormal;
varying vec3 vView;
varying vec3 vObject;
varying float vSocket;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
void main() {
  // strands: one per cell, thinner towards the tip; clumps from a coarser grid
  vec2 grid = vUv * vec2(300.0, 170.0);
  vec2 cell = floor(grid);
  float strand = hash(cell);
  float clump = hash(floor(grid / 6.0));
  float radius = (1.0 - uLayer) * (0.35 + 0.45 * strand) + 0.08 * clump;
  if (length(fract(grid) - 0.5) > radius || strand < uLayer * 0.55) discard;
  vec3 n = normalize(vNormal);
  vec3 key = normalize(vec3(-2.6, 4.6, 5.2));
  float light = 0.42 + 0.55 * max(dot(n, key), 0.0) + 0.18 * max(dot(n, normalize(vec3(4.2, 1.2, 4.6))), 0.0);
  float hemi = 0.5 + 0.5 * n.y;
  vec3 color = mix(uRoot, uTip, uLayer) * (light * (0.85 + 0.15 * hemi)) * (0.75 + 0.25 * uLayer + 0.1 * clump);
  float rim = pow(1.0 - max(dot(n, normalize(vView)), 0.0), 3.0);
  color += uSheen * rim * 0.55;
  // pink cheek patches under the face's cheeks
  vec2 cheek = vec2(abs(vObject.x) - 0.33, vObject.y + 0.21);
  float cheekPatch = exp(-dot(cheek, cheek) / 0.012) * step(0.2, vObject.z);
  color = mix(color, uCheek, cheekPatch * uBlush * 0.7);
  color *= 1.0 - 0.45 * uDim;
  // the pressed pile in a socket lies in its own shade
  color *= 1.0 - 0.35 * vSocket;
  gl_FragColor = vec4(color, 1.0);
}
`;

export const RING_VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}
`;

export const RING_FRAGMENT = /* glsl */ `
uniform float uLevel;
uniform float uSpin;
uniform float uSpinAngle;
uniform float uFill;
uniform float uPulse;
uniform float uGather;
uniform float uRipple;
uniform float uBeat;
uniform float uSweep;
uniform float uRadar;
uniform float uBits;
uniform float uRainbow;
uniform float uTime;
uniform vec3 uGlow;
varying vec2 vUv;
const float TAU = 6.2831853;
float hash(float n) { return fract(sin(n * 91.7) * 43758.5453); }
vec3 hue(float h) { return clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0); }
void main() {
  vec2 p = vUv - 0.5;
  float r = length(p);
  if (r > 0.5) discard;
  float a = atan(p.x, p.y);
  float turn = fract(a / TAU + 1.0);
  float pulse = 1.0 + 0.45 * uPulse * sin(uTime * 4.0) + 0.5 * uBeat;
  vec4 c = vec4(uGlow, 0.14 * uLevel);
  c.a += smoothstep(0.47, 0.5, r) * (1.0 - smoothstep(0.5, 0.505, r)) * 0.5 * uLevel;
  float dotRadius = 0.38 * (1.0 - 0.55 * uGather * (0.5 + 0.5 * sin(uTime * 5.0)));
  float best = 0.0;
  for (int i = 0; i < 12; i++) {
    float fi = float(i);
    float at = fi / 12.0;
    vec2 centre = dotRadius * vec2(sin(at * TAU), cos(at * TAU));
    float spot = 1.0 - smoothstep(0.018, 0.032, length(p - centre));
    float lit = 0.3 * uLevel;
    lit += step(at, uFill - 0.001) * 0.7;
    float behind = fract(uSpinAngle / TAU - at);
    lit += uSpin * exp(-behind * 5.0);
    lit += uBits * step(0.55, hash(fi + floor(uTime * 6.0) * 13.0));
    vec3 col = mix(uGlow, hue(at + uTime * 0.2), uRainbow);
    float v = spot * lit * pulse;
    if (v > best) { best = v; c.rgb = mix(c.rgb, col, 0.8); }
  }
  c.a += best;
  c.a += uRipple * (1.0 - smoothstep(0.0, 0.03, abs(r - (1.0 - uRipple) * 0.5))) * 0.8;
  float sweepAt = mix(0.45, -0.45, fract(uTime * 0.5));
  c.a += uSweep * (1.0 - smoothstep(0.0, 0.05, abs(p.y - sweepAt))) * 0.5;
  float beam = fract((a - sin(uTime * 1.3) * 2.5) / TAU);
  c.a += uRadar * exp(-beam * 14.0) * (1.0 - smoothstep(0.3, 0.48, r)) * 0.7;
  // the page emblem in the middle
  vec2 q = abs(p - vec2(0.0, 0.0));
  float page = step(q.x, 0.045) * step(q.y, 0.06) * (1.0 - step(0.03, p.x - p.y + 0.04) * step(0.0, p.x) * step(0.0, p.y) * 0.0);
  c = mix(c, vec4(1.0, 1.0, 1.0, 0.55 * uLevel), page * 0.7);
  gl_FragColor = vec4(c.rgb, clamp(c.a, 0.0, 1.0));
}
`;

export const PAD_FRAGMENT = /* glsl */ `
uniform float uPad;
uniform vec3 uColor;
varying vec2 vUv;
void main() {
  float r = length(vUv - 0.5) * 2.0;
  float a = (1.0 - smoothstep(0.0, 1.0, r)) * 0.55 * uPad;
  gl_FragColor = vec4(uColor, clamp(a, 0.0, 1.0));
}
`;

export const SHEET_FRAGMENT = /* glsl */ `
uniform float uLines;
uniform float uChecklist;
uniform float uTicks;
varying vec2 vUv;
void main() {
  vec2 p = vUv;
  vec3 c = vec3(1.0);
  vec3 ink = vec3(0.23, 0.42, 0.93);
  if (uChecklist > 0.5) {
    for (int i = 0; i < 3; i++) {
      float y = 0.75 - float(i) * 0.25;
      vec2 box = abs(p - vec2(0.22, y));
      float edge = step(max(box.x, box.y), 0.07) - step(max(box.x, box.y), 0.05);
      c = mix(c, ink, edge);
      if (float(i) < uTicks) {
        float tick = step(abs((p.x - 0.17) - (p.y - y + 0.02) * 0.6), 0.015) * step(abs(p.y - y), 0.06);
        c = mix(c, vec3(0.2, 0.75, 0.45), tick);
      }
      c = mix(c, ink * 0.8, step(abs(p.y - y), 0.012) * step(0.36, p.x) * step(p.x, 0.85));
    }
  } else {
    for (int i = 0; i < 4; i++) {
      float y = 0.78 - float(i) * 0.18;
      float amount = clamp(uLines - float(i), 0.0, 1.0);
      c = mix(c, ink, step(abs(p.y - y), 0.012) * step(0.12, p.x) * step(p.x, 0.12 + 0.76 * amount));
    }
  }
  gl_FragColor = vec4(c, 1.0);
}
`;

export const PARTICLE_VERTEX = /* glsl */ `
attribute float aCell;
attribute float aSize;
attribute float aAlpha;
attribute float aRotation;
uniform float uScale;
varying float vCell;
varying float vAlpha;
varying float vRotation;
void main() {
  vCell = aCell;
  vAlpha = aAlpha;
  vRotation = aRotation;
  vec4 view = modelViewMatrix * vec4(position, 1.0);
  gl_PointSize = aSize * uScale / max(0.1, -view.z);
  gl_Position = projectionMatrix * view;
}
`;

export const PARTICLE_FRAGMENT = /* glsl */ `
uniform sampler2D uAtlas;
varying float vCell;
varying float vAlpha;
varying float vRotation;
void main() {
  vec2 p = gl_PointCoord - 0.5;
  float c = cos(vRotation), s = sin(vRotation);
  p = mat2(c, -s, s, c) * p + 0.5;
  if (p.x < 0.0 || p.y < 0.0 || p.x > 1.0 || p.y > 1.0) discard;
  vec2 cell = vec2(mod(vCell, 8.0), floor(vCell / 8.0));
  vec4 texel = texture2D(uAtlas, (cell + p) / 8.0);
  if (texel.a * vAlpha < 0.02) discard;
  gl_FragColor = vec4(texel.rgb, texel.a * vAlpha);
}
`;
