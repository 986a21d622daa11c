import { BufferGeometry, SphereGeometry } from "three";

// The mascot's body and head: one smooth blob, the blended union of seven ellipsoids, meshed by pushing each
// vertex of a sphere out along its direction to the blob's surface.

interface Ellipsoid {
  centre: readonly [number, number, number];
  radii: readonly [number, number, number];
}

const lump = (x: number, y: number, radius: number): Ellipsoid => ({ centre: [x, y, 0], radii: [radius, radius, radius * 0.95] });

export const BLOB_PARTS: readonly Ellipsoid[] = [
  { centre: [0, -0.04, 0.03], radii: [0.64, 0.55, 0.6] },
  lump(0.2, 0.38, 0.42),
  lump(-0.41, 0.28, 0.38),
  lump(0.64, 0, 0.34),
  lump(0.4, -0.42, 0.36),
  lump(-0.17, -0.46, 0.38),
  lump(-0.66, -0.13, 0.32),
];
const BLEND = 0.2;

// A close estimate of the signed distance to an ellipsoid.
function ellipsoidDistance(x: number, y: number, z: number, { centre, radii }: Ellipsoid): number {
  const px = x - centre[0];
  const py = y - centre[1];
  const pz = z - centre[2];
  const k0 = Math.hypot(px / radii[0], py / radii[1], pz / radii[2]);
  const k1 = Math.hypot(px / (radii[0] * radii[0]), py / (radii[1] * radii[1]), pz / (radii[2] * radii[2]));
  return k1 === 0 ? -Math.min(...radii) : (k0 * (k0 - 1)) / k1;
}

function smoothMin(a: number, b: number, k: number): number {
  const h = Math.max(k - Math.abs(a - b), 0) / k;
  return Math.min(a, b) - (h * h * k) / 4;
}

export function blobDistance(x: number, y: number, z: number): number {
  let distance = Infinity;
  for (const part of BLOB_PARTS) {
    const d = ellipsoidDistance(x, y, z, part);
    distance = distance === Infinity ? d : smoothMin(distance, d, BLEND);
  }
  return distance;
}

// The blob's surface along a direction from the centre, by bisection.
function surfaceRadius(dx: number, dy: number, dz: number): number {
  let low = 0;
  let high = 2;
  for (let step = 0; step < 22; step += 1) {
    const middle = (low + high) / 2;
    if (blobDistance(dx * middle, dy * middle, dz * middle) < 0) low = middle;
    else high = middle;
  }
  return (low + high) / 2;
}

// The mesh is made once per size; each scene gets its own copy of it.
const meshes = new Map<string, BufferGeometry>();

export function createBlobGeometry(widthSegments: number, heightSegments: number): BufferGeometry {
  const key = `${widthSegments}x${heightSegments}`;
  let mesh = meshes.get(key);
  if (!mesh) {
    // The sphere's seam turned to the back, where it is least seen.
    mesh = new SphereGeometry(1, widthSegments, heightSegments).rotateY(-Math.PI / 2);
    const position = mesh.getAttribute("position");
    for (let index = 0; index < position.count; index += 1) {
      const x = position.getX(index);
      const y = position.getY(index);
      const z = position.getZ(index);
      const radius = surfaceRadius(x, y, z);
      position.setXYZ(index, x * radius, y * radius, z * radius);
    }
    mesh.computeVertexNormals();
    mesh.computeBoundingBox();
    meshes.set(key, mesh);
  }
  return mesh.clone();
}
