import {
  AdditiveBlending,
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  CircleGeometry,
  Color,
  ConeGeometry,
  CylinderGeometry,
  DoubleSide,
  Euler,
  Group,
  Mesh,
  MeshPhysicalMaterial,
  MeshStandardMaterial,
  Points,
  PlaneGeometry,
  ShaderMaterial,
  SphereGeometry,
  TorusGeometry,
  Vector3,
  type Material,
  type Object3D,
  type Texture,
} from "three";
import { DecalGeometry } from "three/examples/jsm/geometries/DecalGeometry.js";

import type { AvatarFrame } from "../animator";
import { FACE_CHANNEL_NAMES, type FaceChannel } from "../face";
import { PAW_POSES, type Pose } from "../pose";
import { cellOf, createParticleAtlas } from "./atlas";
import { createBlobGeometry } from "./blob";
import { FACE_FRAGMENT, FACE_VERTEX } from "./face_shader";
import {
  FUR_FRAGMENT,
  FUR_VERTEX,
  PAD_FRAGMENT,
  PARTICLE_FRAGMENT,
  PARTICLE_VERTEX,
  RING_FRAGMENT,
  RING_VERTEX,
  SHEET_FRAGMENT,
} from "./shaders";

// The mascot "klecks": a fuzzy blue blob with an embroidered face, two round paws, its props, the halo
// beneath it and its particles. Body space: the blob's centre at the origin, x towards the mascot's left.

export type MascotQuality = "widget" | "large";

export interface MascotModel {
  root: Group;
  // Invisible; its corners give the mascot's bounds on screen.
  hitBox: Mesh;
  // Point size scale of the particles: the canvas height in pixels over 2 tan(fov / 2).
  setPointScale(scale: number): void;
  apply(frame: AvatarFrame, dt: number): void;
  dispose(): void;
}

const QUALITY = {
  widget: { shells: 16, segments: [150, 112] },
  large: { shells: 36, segments: [200, 150] },
} as const;

const PILE = 0.062;
const BODY_CENTRE_Y = 1.35;
const BODY_SCALE = 1.15;
const MAX_PARTICLES = 220;

// The head inside the body: turned, lifted and squashed by the pose.
export function placeHead(pose: Readonly<Pose>): { rotation: [number, number, number]; lift: number; scale: [number, number, number] } {
  return {
    rotation: [pose.headRX, pose.headRY, pose.headRZ],
    lift: 0.1 * pose.headLift,
    scale: [1 + pose.headSquash * 0.5, 1 - pose.headSquash, 1 + pose.headSquash * 0.5],
  };
}

// The held sheet: its size, its tilt (top edge back), and how far in front of the body its nearest point stays. The
// fur's tips stand about 0.69 in front of the body's centre where a sheet is held; the face sits just above them.
export const SHEET_SIZE = { width: 0.46, height: 0.6 } as const;
const SHEET_TILT = -0.25;
const SHEET_FRONT = 0.74;
// How far in front of the sheet the paw with the pen writes.
const PEN_AHEAD = 0.1;

// Where the sheet goes for the two paws that hold it, turned by `flip` about its upright axis and shown at `scale`:
// between the paws, a little above them, and so far in front that no part of it, turned or tilted, reaches into the
// fur or the face (the face would show through it).
export function placeHeldSheet(
  left: { x: number; y: number; z: number },
  right: { x: number; y: number; z: number },
  flip: number,
  scale: number,
): { x: number; y: number; z: number; tilt: number; flip: number } {
  // How far the sheet's corners reach back behind its centre once tilted and turned.
  const halfWidth = (SHEET_SIZE.width / 2) * scale;
  const halfHeight = (SHEET_SIZE.height / 2) * scale;
  const back = Math.abs(Math.sin(flip)) * halfWidth * Math.cos(SHEET_TILT) + Math.abs(Math.sin(SHEET_TILT)) * halfHeight;
  return {
    x: (left.x + right.x) / 2,
    y: (left.y + right.y) / 2 + 0.16,
    z: Math.max(left.z + 0.06, right.z + 0.06, SHEET_FRONT + back),
    tilt: SHEET_TILT,
    flip,
  };
}

const cloth = (color: string, roughness = 0.93) =>
  new MeshPhysicalMaterial({ color, roughness, sheen: 1, sheenColor: new Color("#ffffff"), sheenRoughness: 0.6 });
const glossy = () => new MeshStandardMaterial({ color: "#0b0d16", roughness: 0.25, metalness: 0.1 });

export function createMascotModel(options: { quality?: MascotQuality } = {}): MascotModel {
  const quality = QUALITY[options.quality ?? "large"];
  const textures: Texture[] = [];

  const root = new Group();
  root.name = "klecks";
  // The rest frame of body space (the engine's body offsets move `body` inside it).
  const anchor = new Group();
  anchor.position.y = BODY_CENTRE_Y;
  anchor.scale.setScalar(BODY_SCALE);
  root.add(anchor);
  const body = new Group();
  anchor.add(body);
  const head = new Group();
  body.add(head);

  // Blob, fur shells and the face.
  const blobGeometry = createBlobGeometry(quality.segments[0], quality.segments[1]);
  const base = new Mesh(blobGeometry, cloth("#2259ee", 0.96));
  head.add(base);
  const furUniforms = {
    uRoot: { value: new Color("#2259ee") },
    uTip: { value: new Color("#579dff") },
    uSheen: { value: new Color("#80b5ff") },
    uCheek: { value: new Color("#ff7aa6") },
    uBlush: { value: 0.45 },
    uDim: { value: 0 },
    uPile: { value: PILE },
    uSocket: { value: 1 },
  };
  for (let layer = 1; layer <= quality.shells; layer += 1) {
    const material = new ShaderMaterial({
      vertexShader: FUR_VERTEX,
      fragmentShader: FUR_FRAGMENT,
      uniforms: { ...furUniforms, uLayer: { value: layer / quality.shells } },
    });
    const shell = new Mesh(blobGeometry, material);
    shell.renderOrder = layer;
    head.add(shell);
  }

  const faceUniforms = {
    uFace: { value: new Array<number>(FACE_CHANNEL_NAMES.length).fill(0) },
    uTime: { value: 0 },
    uFlash: { value: 0 },
    uShimmer: { value: 0 },
    uScanY: { value: 0 },
    uDigits: { value: [-1, -1, -1, -1] as number[] },
    uGlow: { value: new Color("#a8c6ff") },
  };
  const faceGeometry = faceDecal(base, quality.segments);
  const face = new Mesh(
    faceGeometry,
    new ShaderMaterial({
      vertexShader: FACE_VERTEX,
      fragmentShader: FACE_FRAGMENT,
      uniforms: faceUniforms,
      transparent: true,
      depthWrite: false,
      polygonOffset: true,
      polygonOffsetFactor: -4,
    }),
  );
  face.renderOrder = quality.shells + 2;
  head.add(face);

  // Ears: two tufts on top that droop and perk.
  const ears = [-1, 1].map((side) => {
    const ear = new Mesh(new ConeGeometry(0.1, 0.22, 16), cloth("#3a74f2"));
    ear.position.set(0.26 * side, 0.74, 0);
    head.add(ear);
    return { ear, side };
  });

  // The dial on the side of the head (also the yoyo).
  const dial = new Group();
  const dialDisc = new Mesh(new CylinderGeometry(0.13, 0.13, 0.07, 32), cloth("#dfe8ff", 0.6));
  dialDisc.rotation.z = Math.PI / 2;
  const dialMark = new Mesh(new BoxGeometry(0.075, 0.02, 0.18), glossy());
  dial.add(dialDisc, dialMark);
  dial.position.set(-0.86, 0.22, 0);
  head.add(dial);

  // Paws with a thumb and three finger nubs.
  const paws = (["l", "r"] as const).map((side) => {
    const group = new Group();
    const palm = new Mesh(new SphereGeometry(0.1, 24, 18), cloth("#3a74f2"));
    const thumb = new Mesh(new SphereGeometry(0.045, 12, 10), cloth("#3a74f2"));
    const fingers = [-1, 0, 1].map((index) => {
      const finger = new Mesh(new SphereGeometry(0.034, 10, 8), cloth("#4a84ff"));
      finger.position.set(index * 0.045, 0.085, 0.03);
      group.add(finger);
      return finger;
    });
    group.add(palm, thumb);
    body.add(group);
    return { side, group, thumb, fingers };
  });
  const rest = PAW_POSES.rest;

  // Props.
  const sheetUniforms = { uLines: { value: 0 }, uChecklist: { value: 0 }, uTicks: { value: 0 } };
  const sheet = new Mesh(new PlaneGeometry(SHEET_SIZE.width, SHEET_SIZE.height), new ShaderMaterial({ vertexShader: RING_VERTEX, fragmentShader: SHEET_FRAGMENT, uniforms: sheetUniforms, side: DoubleSide }));
  body.add(sheet);
  const pen = new Group();
  const penBody = new Mesh(new CylinderGeometry(0.018, 0.018, 0.3, 12), cloth("#ffb020", 0.5));
  const penTip = new Mesh(new ConeGeometry(0.018, 0.05, 12), glossy());
  penTip.position.y = -0.175;
  penTip.rotation.x = Math.PI;
  pen.add(penBody, penTip);
  pen.rotation.z = 0.5;
  paws[1]?.group.add(pen);
  const lens = new Group();
  const lensRing = new Mesh(new TorusGeometry(0.11, 0.018, 10, 32), glossy());
  const lensGlass = new Mesh(new CircleGeometry(0.11, 32), new MeshPhysicalMaterial({ color: "#dff2ff", transparent: true, opacity: 0.35, roughness: 0.05 }));
  const lensHandle = new Mesh(new CylinderGeometry(0.016, 0.016, 0.16, 10), glossy());
  lensHandle.position.y = -0.19;
  lens.add(lensRing, lensGlass, lensHandle);
  lens.position.set(0, 0.2, 0.05);
  paws[1]?.group.add(lens);
  const calculator = new Group();
  const calcBody = new Mesh(new BoxGeometry(0.26, 0.34, 0.05), cloth("#5b6478", 0.6));
  const calcScreen = new Mesh(new PlaneGeometry(0.2, 0.08), new MeshStandardMaterial({ color: "#bfead7", emissive: "#3f8f6f", emissiveIntensity: 0.5 }));
  calcScreen.position.set(0, 0.1, 0.027);
  calculator.add(calcBody, calcScreen);
  calculator.position.set(-0.1, 0.12, 0.04);
  paws[0]?.group.add(calculator);
  const book = new Group();
  const cover = new Mesh(new BoxGeometry(0.36, 0.26, 0.04), cloth("#ff7a8a", 0.8));
  const pages = new Mesh(new BoxGeometry(0.33, 0.24, 0.045), cloth("#ffffff", 0.9));
  pages.position.z = 0.01;
  book.add(cover, pages);
  book.position.set(0, -0.22, 0.8);
  body.add(book);
  const note = new Mesh(new PlaneGeometry(0.16, 0.16), new MeshStandardMaterial({ color: "#ffe27a", roughness: 0.9, side: DoubleSide }));
  note.position.set(0, 0.16, 0.05);
  paws[1]?.group.add(note);
  const plane = new Mesh(paperPlaneGeometry(), new MeshStandardMaterial({ color: "#ffffff", roughness: 0.9, side: DoubleSide }));
  body.add(plane);
  const bulb = new Mesh(new SphereGeometry(0.11, 20, 16), new MeshStandardMaterial({ color: "#fff1a0", emissive: "#ffe060", emissiveIntensity: 1.2 }));
  bulb.position.set(0.1, 1.1, 0.2);
  body.add(bulb);

  // The halo and the pad beneath.
  const ringUniforms = {
    uLevel: { value: 0.8 },
    uSpin: { value: 0 },
    uSpinAngle: { value: 0 },
    uFill: { value: 0 },
    uPulse: { value: 0.25 },
    uGather: { value: 0 },
    uRipple: { value: 0 },
    uBeat: { value: 0 },
    uSweep: { value: 0 },
    uRadar: { value: 0 },
    uBits: { value: 0 },
    uRainbow: { value: 0 },
    uTime: { value: 0 },
    uGlow: { value: new Color("#a8c6ff") },
  };
  const ring = new Mesh(
    new CircleGeometry(0.8, 64),
    new ShaderMaterial({ vertexShader: RING_VERTEX, fragmentShader: RING_FRAGMENT, uniforms: ringUniforms, transparent: true, depthWrite: false }),
  );
  ring.rotation.x = -Math.PI / 2 + 0.35;
  ring.position.y = 0.2;
  root.add(ring);
  const padUniforms = { uPad: { value: 1 }, uColor: { value: new Color("#8ab8ff") } };
  const pad = new Mesh(
    new CircleGeometry(1.2, 48),
    new ShaderMaterial({ vertexShader: RING_VERTEX, fragmentShader: PAD_FRAGMENT, uniforms: padUniforms, transparent: true, depthWrite: false, blending: AdditiveBlending }),
  );
  pad.rotation.x = -Math.PI / 2 + 0.35;
  pad.position.y = 0.1;
  root.add(pad);

  // Particles, in body space but not moved with the body.
  const atlas = createParticleAtlas();
  textures.push(atlas);
  const particleGeometry = new BufferGeometry();
  const particleArrays = {
    position: new Float32Array(MAX_PARTICLES * 3),
    aCell: new Float32Array(MAX_PARTICLES),
    aSize: new Float32Array(MAX_PARTICLES),
    aAlpha: new Float32Array(MAX_PARTICLES),
    aRotation: new Float32Array(MAX_PARTICLES),
  };
  particleGeometry.setAttribute("position", new BufferAttribute(particleArrays.position, 3));
  for (const name of ["aCell", "aSize", "aAlpha", "aRotation"] as const) particleGeometry.setAttribute(name, new BufferAttribute(particleArrays[name], 1));
  particleGeometry.setDrawRange(0, 0);
  const particleUniforms = { uAtlas: { value: atlas }, uScale: { value: 400 } };
  const particles = new Points(
    particleGeometry,
    new ShaderMaterial({ vertexShader: PARTICLE_VERTEX, fragmentShader: PARTICLE_FRAGMENT, uniforms: particleUniforms, transparent: true, depthWrite: false }),
  );
  particles.frustumCulled = false;
  particles.renderOrder = 100;
  anchor.add(particles);

  // The hit box around the head: 2.3 × 2.5 × 2.2 times the blob's half sizes.
  const bounds = blobGeometry.boundingBox;
  const half = bounds ? bounds.getSize(new Vector3()).multiplyScalar(0.5) : new Vector3(0.9, 0.85, 0.65);
  const centre = bounds ? bounds.getCenter(new Vector3()) : new Vector3();
  const hitBox = new Mesh(new BoxGeometry(2.3 * half.x, 2.5 * half.y, 2.2 * half.z));
  hitBox.position.copy(centre);
  hitBox.visible = false;
  body.add(hitBox);

  let spinAngle = 0;

  function apply(frame: AvatarFrame, dt: number): void {
    const pose = frame.pose;
    const glow = new Color(frame.glow[0], frame.glow[1], frame.glow[2]);
    const squash = pose.squash;
    body.position.set(pose.bodyX, pose.bodyY, pose.bodyZ);
    body.rotation.set(pose.bodyRX, pose.bodyRY, pose.bodyRZ);
    body.scale.set(pose.scale * (1 + squash * 0.5), pose.scale * (1 - squash), pose.scale * (1 + squash * 0.5));
    const placed = placeHead(pose);
    head.rotation.set(...placed.rotation);
    head.position.y = placed.lift;
    head.scale.set(...placed.scale);

    FACE_CHANNEL_NAMES.forEach((name, index) => {
      faceUniforms.uFace.value[index] = pose[name];
    });
    faceUniforms.uTime.value = frame.time;
    faceUniforms.uFlash.value = frame.effects.flash;
    faceUniforms.uShimmer.value = frame.effects.shimmer;
    faceUniforms.uScanY.value = frame.aux.scanY;
    faceUniforms.uGlow.value.copy(glow);
    const digits = frame.aux.digits.padStart(4, " ");
    faceUniforms.uDigits.value = [0, 1, 2, 3].map((index) => {
      const digit = Number.parseInt(digits[index] ?? " ", 10);
      return Number.isNaN(digit) ? -1 : digit;
    });
    furUniforms.uBlush.value = Math.min(1, pose.blush + 0.25 * pose.mouthPout);
    furUniforms.uDim.value = pose.dim;
    furUniforms.uSocket.value = eyeSocketDepth(pose);

    const flick = frame.effects.earFlick * Math.sin(frame.time * 40) * 0.3;
    for (const { ear, side } of ears) ear.rotation.z = -side * (0.15 + (0.6 - pose.ear) * 1.1 + flick);

    dial.rotation.x = pose.dialSpin;
    dial.visible = pose.dialOff < 0.5;

    // The sheet, between the paws; the paw with the pen writes on its front.
    const sheetScale = Math.max(0.001, Math.min(1, pose.paper));
    const held = placeHeldSheet({ x: pose.lX, y: pose.lY, z: pose.lZ }, { x: pose.rX, y: pose.rY, z: pose.rZ }, pose.paperFlip, sheetScale);
    const writingOnSheet = pose.paper > 0.02 && pose.pen > 0.02;
    for (const paw of paws) {
      const prefix = paw.side;
      const x = pose[`${prefix}X`];
      const y = pose[`${prefix}Y`];
      const z = prefix === "r" && writingOnSheet ? Math.max(pose.rZ, held.z + PEN_AHEAD) : pose[`${prefix}Z`];
      paw.group.position.set(x, y, z);
      paw.group.rotation.set(pose[`${prefix}RX`], pose[`${prefix}RY`], pose[`${prefix}RZ`]);
      // Paws shrink to nothing at their rest point and grow as they move away.
      const restX = prefix === "l" ? rest[0] : -rest[0];
      const away = Math.hypot(x - restX, y - rest[1], z - rest[2]);
      paw.group.scale.setScalar(Math.min(1, away / 0.2));
      const curl = pose[`${prefix}Curl`];
      paw.fingers.forEach((finger, index) => {
        finger.position.set((index - 1) * 0.045, 0.085 * (1 - curl * 0.6), 0.03 + curl * 0.05);
      });
      const thumb = pose[`${prefix}Thumb`];
      paw.thumb.position.set((prefix === "l" ? -1 : 1) * (0.09 - thumb * 0.04), 0.02 + thumb * 0.04, 0.03);
    }

    const show = (object: Object3D, value: number) => {
      object.visible = value > 0.02;
      object.scale.setScalar(Math.max(0.001, Math.min(1, value)));
    };
    show(sheet, pose.paper);
    sheet.position.set(held.x, held.y, held.z);
    sheet.rotation.set(held.tilt, held.flip, 0);
    sheetUniforms.uLines.value = frame.aux.lines;
    sheetUniforms.uChecklist.value = frame.aux.sheet === "checklist" ? 1 : 0;
    sheetUniforms.uTicks.value = frame.aux.ticks;
    show(pen, pose.pen);
    show(lens, pose.magnifier);
    show(calculator, pose.calculator);
    show(book, pose.book);
    book.rotation.y = 0.3 * frame.aux.bookPage;
    show(note, pose.note);
    show(bulb, pose.bulb);
    show(plane, pose.plane);
    const path = frame.aux.plane;
    if (path >= 0) {
      plane.position.set(Math.sin(Math.PI * 2 * path) * 1.25, 0.35 + 0.2 * Math.sin(Math.PI * 4 * path), 0.3 + Math.cos(Math.PI * 2 * path) * 0.8);
      plane.rotation.set(0, Math.PI * 2 * path + Math.PI / 2, 0);
    } else plane.position.set(-0.45, 0.15, 0.7);

    spinAngle += pose.ringSpin * dt * 3;
    ringUniforms.uLevel.value = pose.ringLevel;
    ringUniforms.uSpin.value = pose.ringSpin;
    ringUniforms.uSpinAngle.value = spinAngle;
    ringUniforms.uFill.value = pose.ringFill;
    ringUniforms.uPulse.value = pose.ringPulse;
    ringUniforms.uGather.value = pose.ringGather;
    ringUniforms.uRipple.value = frame.effects.ripple;
    ringUniforms.uBeat.value = frame.effects.beat;
    ringUniforms.uSweep.value = pose.ringSweep;
    ringUniforms.uRadar.value = pose.ringRadar;
    ringUniforms.uBits.value = pose.ringBits;
    ringUniforms.uRainbow.value = pose.ringRainbow;
    ringUniforms.uTime.value = frame.time;
    ringUniforms.uGlow.value.copy(glow);
    padUniforms.uPad.value = pose.pad;

    const count = Math.min(MAX_PARTICLES, frame.particles.length);
    frame.particles.slice(0, count).forEach((particle, index) => {
      particleArrays.position.set([particle.x, particle.y, particle.z], index * 3);
      particleArrays.aCell[index] = cellOf(particle.kind);
      particleArrays.aSize[index] = particle.size;
      const fadeIn = Math.min(1, particle.age / 0.12);
      const fadeOut = Math.min(1, (particle.life - particle.age) / 0.35);
      particleArrays.aAlpha[index] = Math.max(0, Math.min(fadeIn, fadeOut));
      particleArrays.aRotation[index] = particle.rotation;
    });
    for (const attribute of Object.values(particleGeometry.attributes)) attribute.needsUpdate = true;
    particleGeometry.setDrawRange(0, count);
  }

  return {
    root,
    hitBox,
    setPointScale(scale) {
      particleUniforms.uScale.value = scale;
    },
    apply,
    dispose() {
      const materials = new Set<Material>();
      const geometries = new Set<BufferGeometry>();
      root.traverse((object) => {
        const mesh = object as Partial<Mesh>;
        if (mesh.geometry) geometries.add(mesh.geometry);
        const material = mesh.material;
        if (Array.isArray(material)) material.forEach((each) => materials.add(each));
        else if (material) materials.add(material);
      });
      geometries.forEach((geometry) => geometry.dispose());
      materials.forEach((material) => material.dispose());
      textures.forEach((texture) => texture.dispose());
    },
  };
}

// The face's patch, cut from the blob once per mesh size (the cut walks every triangle of the blob); each scene gets its
// own copy.
const faceDecals = new Map<string, BufferGeometry>();
function faceDecal(base: Mesh, segments: readonly [number, number]): BufferGeometry {
  const key = segments.join("x");
  let decal = faceDecals.get(key);
  if (!decal) {
    // Cut in the blob's own frame, before the model is placed anywhere.
    const blob = new Mesh(base.geometry);
    blob.updateMatrixWorld(true);
    decal = new DecalGeometry(blob, new Vector3(0, -0.1, 0.8), new Euler(0, 0, 0), new Vector3(0.9, 0.9, 1.2));
    liftAlongNormals(decal, PILE + 0.006);
    faceDecals.set(key, decal);
  }
  return decal.clone();
}

function liftAlongNormals(geometry: BufferGeometry, distance: number): void {
  const position = geometry.getAttribute("position");
  const normal = geometry.getAttribute("normal");
  if (!position || !normal) return;
  for (let index = 0; index < position.count; index += 1) {
    position.setXYZ(
      index,
      position.getX(index) + normal.getX(index) * distance,
      position.getY(index) + normal.getY(index) * distance,
      position.getZ(index) + normal.getZ(index) * distance,
    );
  }
  position.needsUpdate = true;
}

function paperPlaneGeometry(): BufferGeometry {
  const geometry = new BufferGeometry();
  const vertices = new Float32Array([0, 0, 0.18, -0.1, 0, -0.1, 0, -0.03, -0.08, 0, 0, 0.18, 0.1, 0, -0.1, 0, -0.03, -0.08]);
  geometry.setAttribute("position", new BufferAttribute(vertices, 3));
  geometry.computeVertexNormals();
  return geometry;
}

// How deep the eye sockets are pressed into the fur: as open as the eyes are on average, flattening while a
// replacement eye (happy, sleepy, squeezed, heart, star, swirl, shocked), the check mark or a blink shows.
export function eyeSocketDepth(face: Readonly<Record<FaceChannel, number>>): number {
  const replaced = Math.max(face.happyL, face.happyR, face.sleepy, face.squeeze, face.heart, face.star, face.swirl, face.shock, face.check, face.blink);
  return clamp01(((face.openL + face.openR) / 2) * (1 - clamp01(replaced)));
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));
