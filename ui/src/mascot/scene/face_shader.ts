import { FACE_CHANNEL_NAMES } from "../face";

// The embroidered face: one shader over a decal, drawn entirely from uniforms (the 48 face channels, the time,
// the flash and shimmer, the read-out digits and the scan band).

// "static" is a reserved word in shaders: that channel is called staticNoise there.
const CHANNEL_DEFINES = FACE_CHANNEL_NAMES.map((name, index) => `#define ${name === "static" ? "staticNoise" : name} uFace[${index}]`).join("\n");

export const FACE_VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}
`;

export const FACE_FRAGMENT = /* glsl */ `
uniform float uFace[${FACE_CHANNEL_NAMES.length}];
uniform float uTime;
uniform float uFlash;
uniform float uShimmer;
uniform float uScanY;
uniform vec4 uDigits;
uniform vec3 uGlow;
varying vec2 vUv;
${CHANNEL_DEFINES}

const vec3 THREAD = vec3(0.039, 0.051, 0.110);
const vec3 BROW = vec3(0.071, 0.090, 0.212);
const vec3 PINK = vec3(1.0, 0.478, 0.651);
const vec3 TEAR = vec3(0.5, 0.8, 1.0);
const float AA = 0.0045;

float hash(float n) { return fract(sin(n * 127.1) * 43758.5453); }
float cover(float d) { return 1.0 - smoothstep(-AA, AA, d); }
float line(float d, float w) { return cover(abs(d) - w); }
mat2 rot(float a) { float c = cos(a), s = sin(a); return mat2(c, -s, s, c); }
float segment(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a, ba = b - a;
  float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
  return length(pa - ba * h);
}
float ellipse(vec2 p, vec2 r) { return (length(p / r) - 1.0) * min(r.x, r.y); }
float heartShape(vec2 p, float size) {
  p /= size;
  p.x = abs(p.x);
  p.y += 0.6;
  if (p.y + p.x > 1.0) return (sqrt(dot(p - vec2(0.25, 0.75), p - vec2(0.25, 0.75))) - sqrt(2.0) / 4.0) * size;
  vec2 a = p - vec2(0.0, 1.0);
  vec2 b = p - 0.5 * max(p.x + p.y, 0.0);
  return sqrt(min(dot(a, a), dot(b, b))) * sign(p.x - p.y) * size;
}
float starShape(vec2 p, float r, float rf) {
  const vec2 k1 = vec2(0.809016994375, -0.587785252292);
  const vec2 k2 = vec2(-0.809016994375, -0.587785252292);
  p.x = abs(p.x);
  p -= 2.0 * max(dot(k1, p), 0.0) * k1;
  p -= 2.0 * max(dot(k2, p), 0.0) * k2;
  p.x = abs(p.x);
  p.y -= r;
  vec2 ba = rf * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);
  float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, r);
  return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y);
}
float sparkleShape(vec2 p, float s) {
  vec2 a = abs(p) / s;
  return (sqrt(a.x) + sqrt(a.y) - 1.0) * s * 0.5;
}

void put(inout vec4 c, vec3 color, float a) {
  a = clamp(a, 0.0, 1.0);
  c.rgb = color * a + c.rgb * (1.0 - a);
  c.a = a + c.a * (1.0 - a);
}

// One eye; side is +1 for the mascot's left eye (at positive x), -1 for its right.
void drawEye(inout vec4 c, vec2 p, float side, float open, float happy) {
  vec2 look = vec2(lookX, lookY);
  vec2 centre = vec2(0.215 * side, 0.035);
  float grow = eyeScale * (side < 0.0 ? 1.0 + 0.42 * magnify : 1.0);
  vec2 q = p - centre - look * vec2(0.022, 0.016);
  float b = clamp(blink, -0.45, 1.0);
  vec2 r = vec2(0.05, 0.064) * grow;
  r.y *= max(open, 0.05) * (1.0 - 0.93 * max(b, 0.0)) * (1.0 + 0.35 * max(-b, 0.0));
  r.x *= 1.0 + 0.15 * max(b, 0.0);
  float replaced = max(max(max(happy, sleepy), max(squeeze, heart)), max(max(star, swirl), shock));
  float normal = (1.0 - replaced) * (1.0 - check);
  float inside = cover(ellipse(q, r));
  // the lid: a tilted line lowered by lidAmount; the lower lid raised by squint
  vec2 lq = rot(lidAngle * side) * q;
  float lidTop = r.y * (1.0 - 2.0 * lidAmount);
  inside *= 1.0 - smoothstep(lidTop - AA, lidTop + AA, lq.y);
  inside *= smoothstep(-r.y * (1.0 - 1.3 * squint) - AA, -r.y * (1.0 - 1.3 * squint) + AA, q.y);
  put(c, THREAD, inside * normal);
  float core = cover(length(q - look * vec2(0.008, 0.006)) - 0.03 * pupil * grow * max(open, 0.2)) * inside;
  put(c, vec3(0.0, 0.0, 0.02), core * normal * 0.9);
  float breathe = 1.0 + 0.12 * sin(uTime * 1.7 + side);
  vec2 hl = vec2(-0.016 - 0.012 * lookX, 0.022 - 0.01 * lookY) * grow;
  put(c, vec3(1.0), cover(length(q - hl) - 0.015 * grow * breathe) * inside * normal);
  put(c, vec3(1.0), cover(length(q - hl * -0.9) - 0.006 * grow) * inside * normal * 0.9);
  float twinkle = 0.75 + 0.25 * sin(uTime * 6.0 + side * 2.0);
  put(c, vec3(1.0), cover(sparkleShape(q - vec2(0.016, 0.026) * grow, 0.02 * twinkle)) * sparkle * inside * normal);
  put(c, vec3(1.0), cover(sparkleShape(q - vec2(-0.02, -0.02) * grow, 0.011 * (1.7 - twinkle))) * sparkle * inside * normal);
  put(c, TEAR, inside * tears * smoothstep(-0.1 * r.y, -0.4 * r.y, q.y) * normal);
  // replacement eyes
  vec2 e = p - centre;
  put(c, THREAD, line(length(e + vec2(0.0, 0.03)) - 0.048, 0.011) * step(-0.022, e.y) * happy * (1.0 - check));
  put(c, THREAD, line(length(e - vec2(0.0, 0.03)) - 0.048, 0.011) * step(e.y, 0.022) * sleepy * (1.0 - check));
  float inward = -side;
  float chevron = min(segment(e, vec2(inward * 0.03, 0.0), vec2(-inward * 0.035, 0.04)), segment(e, vec2(inward * 0.03, 0.0), vec2(-inward * 0.035, -0.04)));
  put(c, THREAD, line(chevron, 0.011) * squeeze * (1.0 - check));
  float pulse = 1.0 + 0.12 * sin(uTime * 8.0);
  put(c, vec3(1.0, 0.3, 0.45), cover(heartShape(e, 0.07 * pulse)) * heart * (1.0 - check));
  put(c, vec3(1.0, 0.82, 0.3), cover(starShape(rot(uTime * 0.8) * e, 0.07, 0.45)) * star * (1.0 - check));
  float angle = atan(e.y, e.x) + uTime * 4.0 * side;
  float spiral = abs(fract((length(e) - angle * 0.011) / 0.07 + 0.5) - 0.5) * 0.07;
  put(c, THREAD, line(spiral, 0.007) * cover(length(e) - 0.06) * swirl * (1.0 - check));
  float white = cover(ellipse(e, vec2(0.055, 0.068)));
  put(c, THREAD, white * shock * (1.0 - check));
  put(c, vec3(1.0), cover(ellipse(e, vec2(0.043, 0.056))) * shock * (1.0 - check));
  put(c, THREAD, cover(length(e) - 0.011) * shock * (1.0 - check));
}

void drawBrow(inout vec4 c, vec2 p, float side) {
  vec2 centre = vec2(0.215 * side, 0.15 + 0.05 * browY + 0.035 * browTilt * side);
  vec2 inner = centre + vec2(-side * 0.045, 0.03 * browAngle);
  vec2 outer = centre + vec2(side * 0.045, -0.03 * browAngle);
  put(c, BROW, line(segment(p, inner, outer), 0.011) * brows * (1.0 - check));
}

float mouthLine(float x, float w) {
  float u = clamp(abs(x) / w, 0.0, 1.0);
  float plain = mouthCurve * 0.035 * (u * u - 0.35);
  float g = (2.0 * u - 1.0) * (2.0 * u - 1.0);
  float cat = 0.024 * sign(mouthCurve + 0.001) * (g - 0.6) * (0.4 + 0.6 * abs(mouthCurve));
  float wavy = 0.012 * sin(3.0 * 3.14159265 * x / w);
  float catW = mouthCat;
  float wavyW = mouthWavy * (1.0 - catW);
  return plain * (1.0 - catW - wavyW) + cat * catW + wavy * wavyW;
}

void drawMouth(inout vec4 c, vec2 p) {
  vec2 q = p - vec2(mouthX, -0.175);
  q.y -= mouthSkew * q.x * 0.5;
  float w = 0.056 * mouthWidth;
  float keep = (1.0 - mouthRound) * (1.0 - mouthPout) * (1.0 - mouthDots) * (1.0 - check);
  float x = clamp(q.x, -w, w);
  float f = mouthLine(x, w);
  float depth = mouthOpen * 0.1 * sqrt(max(0.0, 1.0 - (x / w) * (x / w)));
  float inside = step(abs(q.x), w) * step(q.y, f) * step(f - depth, q.y) * step(0.002, depth);
  put(c, vec3(0.23, 0.06, 0.13), inside * keep);
  put(c, PINK, inside * step(q.y, f - depth * 0.55) * keep);
  put(c, vec3(1.0), inside * step(f - 0.014, q.y) * teeth * keep);
  float d = length(vec2(q.x - x, (q.y - f) * 0.9));
  put(c, THREAD, line(d, 0.0085) * keep);
  put(c, THREAD, line(length(vec2(q.x - x, q.y - (f - depth))), 0.007) * step(0.004, depth) * keep);
  // a fang at one corner, a tongue sticking out
  vec2 fq = q - vec2(w * 0.45, mouthLine(w * 0.45, w) - 0.004);
  float fangD = max(max(fq.y, -fq.y - 0.016), abs(fq.x) - 0.01 * (1.0 + fq.y / 0.016));
  put(c, vec3(1.0), cover(fangD) * fang * keep);
  vec2 tq = q - vec2(tongueX * w * 0.6, mouthLine(tongueX * w * 0.6, w) - 0.006);
  put(c, PINK, cover(ellipse(tq, vec2(0.02, 0.026))) * step(tq.y, 0.0) * tongue * (1.0 - check));
  put(c, THREAD, line(ellipse(tq, vec2(0.02, 0.026)), 0.005) * step(tq.y, 0.0) * tongue * (1.0 - check));
  // "o"
  vec2 ro = vec2(0.022 + 0.01 * mouthOpen, 0.02 + 0.035 * mouthOpen);
  put(c, vec3(0.23, 0.06, 0.13), cover(ellipse(q, ro)) * mouthRound * step(0.05, mouthOpen) * (1.0 - check));
  put(c, THREAD, line(ellipse(q, ro), 0.008) * mouthRound * (1.0 - check));
  // "3"
  float pout = min(length(q - vec2(0.0, 0.013)) - 0.013, length(q - vec2(0.0, -0.013)) - 0.013);
  put(c, THREAD, line(pout, 0.007) * step(0.0, q.x) * mouthPout * (1.0 - check));
  // three loading dots
  for (int i = 0; i < 3; i++) {
    float fi = float(i);
    float beat = 0.6 + 0.4 * max(0.0, sin(uTime * 6.0 - fi * 1.3));
    put(c, THREAD, cover(length(q - vec2((fi - 1.0) * 0.032, 0.0)) - 0.009 * beat) * mouthDots * (1.0 - check));
  }
}

void drawCheeks(inout vec4 c, vec2 p) {
  float strength = clamp(blush + 0.25 * mouthPout, 0.0, 1.0) * (1.0 - check);
  for (int i = 0; i < 2; i++) {
    float side = i == 0 ? -1.0 : 1.0;
    vec2 q = p - vec2(0.355 * side, -0.12);
    float spot = 1.0 - smoothstep(0.02, 0.085, length(q * vec2(1.0, 1.3)));
    vec2 cell = fract(q / 0.012) - 0.5;
    float dots = 0.7 + 0.3 * cover(length(cell) * 0.012 - 0.0035);
    put(c, PINK, spot * dots * strength * 0.6);
    for (int k = 0; k < 3; k++) {
      float fk = float(k) - 1.0;
      vec2 a = vec2(fk * 0.026 - 0.008, 0.018);
      put(c, vec3(0.85, 0.3, 0.45), line(segment(q, a, a + vec2(0.016, -0.03)), 0.004) * blushLines * (1.0 - check));
    }
    // streaming tears
    float stream = smoothstep(0.55, 0.9, tears) * (1.0 - check);
    vec2 s = p - vec2(0.215 * side, -0.04);
    float wobble = 0.004 * sin(s.y * 60.0 + uTime * 5.0);
    put(c, TEAR, cover(abs(s.x + wobble) - 0.012) * step(s.y, 0.0) * step(-0.3, s.y) * stream * 0.85);
  }
}

float digitSegments(float n) {
  if (n < -0.5) return 0.0;
  if (n < 0.5) return 63.0;
  if (n < 1.5) return 6.0;
  if (n < 2.5) return 91.0;
  if (n < 3.5) return 79.0;
  if (n < 4.5) return 102.0;
  if (n < 5.5) return 109.0;
  if (n < 6.5) return 125.0;
  if (n < 7.5) return 7.0;
  if (n < 8.5) return 127.0;
  return 111.0;
}

void drawDigit(inout vec4 c, vec2 q, float n) {
  float bits = digitSegments(n);
  vec2 pts[6];
  pts[0] = vec2(-0.011, 0.022); pts[1] = vec2(0.011, 0.022);
  pts[2] = vec2(-0.011, 0.0); pts[3] = vec2(0.011, 0.0);
  pts[4] = vec2(-0.011, -0.022); pts[5] = vec2(0.011, -0.022);
  for (int s = 0; s < 7; s++) {
    vec2 a; vec2 b;
    if (s == 0) { a = pts[0]; b = pts[1]; }
    else if (s == 1) { a = pts[1]; b = pts[3]; }
    else if (s == 2) { a = pts[3]; b = pts[5]; }
    else if (s == 3) { a = pts[4]; b = pts[5]; }
    else if (s == 4) { a = pts[2]; b = pts[4]; }
    else if (s == 5) { a = pts[0]; b = pts[2]; }
    else { a = pts[2]; b = pts[3]; }
    float lit = mod(floor(bits / pow(2.0, float(s))), 2.0);
    put(c, THREAD, line(segment(q, a, b), 0.0035) * digits * (0.12 + 0.88 * lit));
  }
}

void main() {
  vec2 p = vUv - 0.5;
  // glitch: rows jump sideways
  float row = floor(p.y * 40.0 + floor(uTime * 24.0) * 7.0);
  p.x += (hash(row) - 0.5) * 0.08 * staticNoise * step(0.6, hash(row + 3.0));
  vec4 c = vec4(0.0);
  drawCheeks(c, p);
  drawEye(c, p, 1.0, openL, happyL);
  drawEye(c, p, -1.0, openR, happyR);
  drawBrow(c, p, 1.0);
  drawBrow(c, p, -1.0);
  drawMouth(c, p);
  // drifting word bars (reading)
  for (int i = 0; i < 2; i++) {
    float y = -0.275 - float(i) * 0.04;
    float x = p.x + uTime * 0.06 * (i == 0 ? 1.0 : 0.8);
    float word = floor(x / 0.06);
    float within = fract(x / 0.06);
    float bar = step(within, 0.3 + 0.55 * hash(word + float(i) * 17.0)) * step(abs(p.x), 0.2);
    put(c, THREAD, bar * cover(abs(p.y - y) - 0.007) * text * 0.65 * (1.0 - check));
  }
  // the calculator's read-out
  for (int i = 0; i < 4; i++) {
    vec2 q = p - vec2(-0.075 + 0.05 * float(i), -0.29);
    drawDigit(c, q, i == 0 ? uDigits.x : i == 1 ? uDigits.y : i == 2 ? uDigits.z : uDigits.w);
  }
  // a heart doodled in one stroke at the upper left
  if (doodle > 0.001) {
    float best = 1.0;
    for (int i = 0; i < 48; i++) {
      float t = float(i) / 47.0 * 6.2831853 * doodle;
      vec2 h = vec2(16.0 * pow(sin(t), 3.0), 13.0 * cos(t) - 5.0 * cos(2.0 * t) - 2.0 * cos(3.0 * t) - cos(4.0 * t)) * 0.0032;
      best = min(best, length(p - vec2(-0.32, 0.23) - h));
    }
    put(c, vec3(1.0, 0.35, 0.5), line(best, 0.006));
  }
  // the check mark that draws itself
  if (check > 0.001) {
    float first = clamp(check * 2.0, 0.0, 1.0);
    float second = clamp(check * 2.0 - 1.0, 0.0, 1.0);
    vec2 a = vec2(-0.13, 0.0), b = vec2(-0.035, -0.1), d = vec2(0.15, 0.13);
    float m = segment(p, a, mix(a, b, first));
    if (second > 0.0) m = min(m, segment(p, b, mix(b, d, second)));
    put(c, THREAD, line(m, 0.022) * step(0.01, check));
  }
  // the scan band
  float scanAt = mix(0.3, -0.32, uScanY);
  put(c, uGlow, (1.0 - smoothstep(0.0, 0.06, abs(p.y - scanAt))) * scan * 0.35);
  put(c, vec3(1.0), line(p.y - scanAt, 0.003) * scan);
  // line noise
  float noiseLine = step(0.93, hash(floor(p.y * 90.0) + floor(uTime * 30.0)));
  put(c, vec3(0.85, 0.9, 1.0), noiseLine * staticNoise * 0.5 * step(abs(p.x), 0.45));
  float facePatch = 1.0 - smoothstep(0.38, 0.5, length(p * vec2(1.0, 1.35)));
  put(c, vec3(0.0, 0.01, 0.05), facePatch * dim * 0.5);
  put(c, vec3(1.0), facePatch * uFlash * 0.55);
  float band = 1.0 - smoothstep(0.0, 0.05, abs(p.x + p.y * 0.4 - (1.2 - uShimmer * 2.4) * 0.5));
  put(c, uGlow, facePatch * band * uShimmer * 0.5);
  if (c.a < 0.003) discard;
  gl_FragColor = vec4(c.rgb / max(c.a, 0.0001), c.a);
}
`;
