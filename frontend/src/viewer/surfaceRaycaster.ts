// Ray queries over a mesh's surface triangles: every cell the ray crosses, in
// depth order, from the bounding-volume hierarchy of surfaceIndex (or from
// its single-leaf form, the exhaustive search).
import { buildSurfaceIndex, NODE_STRIDE, TRIANGLE_STRIDE, type SurfaceIndexSnapshot, type SurfaceMesh } from "./surfaceIndex";

const TOLERANCE = 1e-9;
export const DEFAULT_HIT_LIMIT = 64;

export interface Ray {
  origin: readonly number[];
  direction: readonly number[];
  /** Along the normalised direction; infinite when absent. */
  maxDistance?: number;
}

export interface RayHit {
  cellId: number;
  position: [number, number, number];
  /** Unit normal (b − a) × (c − a) of the hit triangle. */
  normal: [number, number, number];
  distance: number;
}

const isSnapshot = (source: SurfaceIndexSnapshot | SurfaceMesh): source is SurfaceIndexSnapshot => "triangles" in source && "nodes" in source;

export class SurfaceRaycaster {
  private readonly index: SurfaceIndexSnapshot;

  constructor(source: SurfaceIndexSnapshot | SurfaceMesh, useTree = true) {
    this.index = isSnapshot(source) ? source : buildSurfaceIndex(source, useTree);
  }

  get triangleCount(): number {
    return this.index.triangles.length / TRIANGLE_STRIDE;
  }

  intersect(ray: Ray, limit = DEFAULT_HIT_LIMIT): RayHit[] {
    const { triangles, nodes, ids } = this.index;
    const [ox, oy, oz] = ray.origin;
    const length = Math.hypot(ray.direction[0], ray.direction[1], ray.direction[2]);
    if (!(length > TOLERANCE) || !Number.isFinite(length) || nodes.length === 0 || !(limit > 0) || ![ox, oy, oz].every(Number.isFinite)) return [];
    const d = [ray.direction[0] / length, ray.direction[1] / length, ray.direction[2] / length];
    const o = [ox, oy, oz];
    const maxDistance = ray.maxDistance === undefined || !Number.isFinite(ray.maxDistance) ? Infinity : Math.max(0, ray.maxDistance);
    const nearest = new Map<number, { t: number; triangle: number }>();
    const stack = [0];
    while (stack.length > 0) {
      const node = stack.pop()!;
      const at = node * NODE_STRIDE;
      if (!meetsBox(nodes, at, o, d, maxDistance)) continue;
      const count = nodes[at + 9];
      if (count === 0) {
        const left = nodes[at + 6];
        const right = nodes[at + 7];
        if (left >= 0) stack.push(left);
        if (right >= 0) stack.push(right);
        continue;
      }
      const first = nodes[at + 8];
      for (let k = first; k < first + count; k += 1) {
        const triangle = ids[k];
        const t = hitDistance(triangles, triangle * TRIANGLE_STRIDE, o, d);
        if (t === null || t > maxDistance + TOLERANCE) continue;
        const cellId = triangles[triangle * TRIANGLE_STRIDE];
        const known = nearest.get(cellId);
        if (!known || t < known.t) nearest.set(cellId, { t, triangle });
      }
    }
    const hits: RayHit[] = [];
    for (const [cellId, { t, triangle }] of nearest) {
      hits.push({ cellId, distance: t, position: [o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]], normal: unitNormal(triangles, triangle * TRIANGLE_STRIDE) });
    }
    hits.sort((a, b) => a.distance - b.distance || a.cellId - b.cellId);
    return hits.slice(0, limit);
  }
}

// Slab test: the ray meets the box within [0, maxDistance].
function meetsBox(nodes: Float64Array, at: number, o: number[], d: number[], maxDistance: number): boolean {
  let near = 0;
  let far = maxDistance;
  for (let axis = 0; axis < 3; axis += 1) {
    const min = nodes[at + axis];
    const max = nodes[at + 3 + axis];
    if (Math.abs(d[axis]) <= TOLERANCE) {
      if (o[axis] < min || o[axis] > max) return false;
      continue;
    }
    let t0 = (min - o[axis]) / d[axis];
    let t1 = (max - o[axis]) / d[axis];
    if (t0 > t1) [t0, t1] = [t1, t0];
    near = Math.max(near, t0);
    far = Math.min(far, t1);
    if (near > far) return false;
  }
  return far >= 0;
}

// Möller–Trumbore: the distance along the unit direction, or null.
function hitDistance(triangles: Float64Array, at: number, o: number[], d: number[]): number | null {
  const ax = triangles[at + 1], ay = triangles[at + 2], az = triangles[at + 3];
  const e1x = triangles[at + 4] - ax, e1y = triangles[at + 5] - ay, e1z = triangles[at + 6] - az;
  const e2x = triangles[at + 7] - ax, e2y = triangles[at + 8] - ay, e2z = triangles[at + 9] - az;
  const px = d[1] * e2z - d[2] * e2y, py = d[2] * e2x - d[0] * e2z, pz = d[0] * e2y - d[1] * e2x;
  const det = e1x * px + e1y * py + e1z * pz;
  if (Math.abs(det) <= TOLERANCE) return null;
  const inv = 1 / det;
  const sx = o[0] - ax, sy = o[1] - ay, sz = o[2] - az;
  const u = (sx * px + sy * py + sz * pz) * inv;
  if (u < -TOLERANCE) return null;
  const qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
  const v = (d[0] * qx + d[1] * qy + d[2] * qz) * inv;
  if (v < -TOLERANCE || u + v > 1 + TOLERANCE) return null;
  const t = (e2x * qx + e2y * qy + e2z * qz) * inv;
  return t >= -TOLERANCE ? t + 0 : null;
}

function unitNormal(triangles: Float64Array, at: number): [number, number, number] {
  const e1 = [triangles[at + 4] - triangles[at + 1], triangles[at + 5] - triangles[at + 2], triangles[at + 6] - triangles[at + 3]];
  const e2 = [triangles[at + 7] - triangles[at + 1], triangles[at + 8] - triangles[at + 2], triangles[at + 9] - triangles[at + 3]];
  const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
  const length = Math.hypot(n[0], n[1], n[2]);
  return [n[0] / length, n[1] / length, n[2] / length];
}
