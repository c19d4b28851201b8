// The bounding-volume hierarchy over a mesh's surface triangles that the
// surface raycaster queries, built from points and a VTK cell array into its
// transferable snapshot: flat typed arrays, ten numbers per triangle and per
// node, nodes in preorder with node 0 the root, so the snapshot crosses from
// the worker to the page without copying.

/** The mesh as the page sends it: flat x, y, z points and a VTK cell array of polygons. */
export interface SurfaceMesh {
  points: Float64Array;
  polys: Uint32Array;
  /** Cell id of the first polygon: the number of vertex and line cells before the polygons. */
  cellIdOffset: number;
}

/** The index in its transferable form. */
export interface SurfaceIndexSnapshot {
  /** Per triangle: cell id, then corners a, b, c (x, y, z each). */
  triangles: Float64Array;
  /** Per node: box min (x, y, z), box max (x, y, z), left, right (-1 when absent), first position in ids, triangle count (0 for inner nodes). */
  nodes: Float64Array;
  /** Triangle indices referenced by the leaves. */
  ids: Uint32Array;
}

export const TRIANGLE_STRIDE = 10;
export const NODE_STRIDE = 10;
/** A node with at most this many triangles is a leaf. */
export const LEAF_SIZE = 12;
const TOLERANCE = 1e-9;

/** Splits every polygon into a fan from its first point, dropping the triangles that cannot be hit. */
export function triangulate(mesh: SurfaceMesh): Float64Array {
  const { points, polys } = mesh;
  const pointCount = Math.floor(points.length / 3);
  // At most n − 2 triangles per polygon of n points.
  let bound = 0;
  for (let at = 0; at < polys.length; ) {
    const n = polys[at];
    if (!Number.isFinite(n) || n < 0 || at + 1 + n > polys.length) break;
    bound += Math.max(0, n - 2);
    at += 1 + n;
  }
  const out = new Float64Array(bound * TRIANGLE_STRIDE);
  const usable = (index: number) =>
    Number.isInteger(index) && index >= 0 && index < pointCount && Number.isFinite(points[3 * index]) && Number.isFinite(points[3 * index + 1]) && Number.isFinite(points[3 * index + 2]);
  let count = 0;
  let polygon = 0;
  for (let at = 0; at < polys.length; polygon += 1) {
    const n = polys[at];
    if (!Number.isFinite(n) || n < 0 || at + 1 + n > polys.length) break;
    const cellId = mesh.cellIdOffset + polygon;
    const first = polys[at + 1];
    if (n >= 3 && usable(first)) {
      for (let k = 1; k + 1 < n; k += 1) {
        const b = polys[at + 1 + k];
        const c = polys[at + 2 + k];
        if (!usable(b) || !usable(c) || crossLength(points, first, b, c) <= TOLERANCE) continue;
        const base = count * TRIANGLE_STRIDE;
        out[base] = cellId;
        for (let axis = 0; axis < 3; axis += 1) {
          out[base + 1 + axis] = points[3 * first + axis];
          out[base + 4 + axis] = points[3 * b + axis];
          out[base + 7 + axis] = points[3 * c + axis];
        }
        count += 1;
      }
    }
    at += 1 + n;
  }
  return count * TRIANGLE_STRIDE === out.length ? out : out.slice(0, count * TRIANGLE_STRIDE);
}

function crossLength(points: ArrayLike<number>, a: number, b: number, c: number): number {
  const ux = points[3 * b] - points[3 * a], uy = points[3 * b + 1] - points[3 * a + 1], uz = points[3 * b + 2] - points[3 * a + 2];
  const vx = points[3 * c] - points[3 * a], vy = points[3 * c + 1] - points[3 * a + 1], vz = points[3 * c + 2] - points[3 * a + 2];
  return Math.hypot(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
}

/** Builds the index; without the tree the root is one leaf holding every triangle. */
export function buildSurfaceIndex(mesh: SurfaceMesh, useTree = true): SurfaceIndexSnapshot {
  const triangles = triangulate(mesh);
  const count = triangles.length / TRIANGLE_STRIDE;
  const ids = new Uint32Array(count);
  const centroids = new Float64Array(count * 3);
  for (let t = 0; t < count; t += 1) {
    ids[t] = t;
    const base = t * TRIANGLE_STRIDE;
    for (let axis = 0; axis < 3; axis += 1) centroids[3 * t + axis] = (triangles[base + 1 + axis] + triangles[base + 4 + axis] + triangles[base + 7 + axis]) / 3;
  }
  const nodes: number[] = [];
  const box = new Float64Array(6);

  // Appends the node over ids[first, first + n) and its subtrees; returns its index.
  const build = (first: number, n: number): number => {
    const index = nodes.length / NODE_STRIDE;
    boundingBox(triangles, ids, first, n, box);
    for (let k = 0; k < 6; k += 1) nodes.push(box[k]);
    nodes.push(-1, -1, first, 0);
    if (!useTree || n <= LEAF_SIZE) {
      nodes[index * NODE_STRIDE + 9] = n;
      return index;
    }
    const axis = longestAxis(box);
    const last = first + n - 1;
    const middle = Math.floor((first + last) / 2);
    selectNth(ids, first, last, middle, centroids, axis);
    const half = middle - first;
    nodes[index * NODE_STRIDE + 6] = build(first, half);
    nodes[index * NODE_STRIDE + 7] = build(middle, n - half);
    return index;
  };
  if (count > 0) build(0, count);
  return { triangles, nodes: Float64Array.from(nodes), ids };
}

function boundingBox(triangles: Float64Array, ids: Uint32Array, first: number, n: number, box: Float64Array): void {
  let x0 = Infinity, y0 = Infinity, z0 = Infinity, x1 = -Infinity, y1 = -Infinity, z1 = -Infinity;
  for (let i = first; i < first + n; i += 1) {
    const base = ids[i] * TRIANGLE_STRIDE + 1;
    for (let corner = 0; corner < 9; corner += 3) {
      const x = triangles[base + corner], y = triangles[base + corner + 1], z = triangles[base + corner + 2];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
      if (z < z0) z0 = z;
      if (z > z1) z1 = z;
    }
  }
  box[0] = x0;
  box[1] = y0;
  box[2] = z0;
  box[3] = x1;
  box[4] = y1;
  box[5] = z1;
}

// y wins over x only when strictly longer; z wins when strictly longer than the winner.
function longestAxis(box: ArrayLike<number>): number {
  const extent = [box[3] - box[0], box[4] - box[1], box[5] - box[2]];
  let axis = extent[1] > extent[0] ? 1 : 0;
  if (extent[2] > extent[axis]) axis = 2;
  return axis;
}

// Partial ordering (selection with a middle pivot): afterwards ids[nth] holds the
// element of that sorted position, with keys not larger before it and not smaller after.
function selectNth(ids: Uint32Array, left: number, right: number, nth: number, centroids: Float64Array, axis: number): void {
  while (left < right) {
    const pivot = centroids[3 * ids[(left + right) >> 1] + axis];
    let i = left;
    let j = right;
    while (i <= j) {
      while (centroids[3 * ids[i] + axis] < pivot) i += 1;
      while (centroids[3 * ids[j] + axis] > pivot) j -= 1;
      if (i <= j) {
        const swap = ids[i];
        ids[i] = ids[j];
        ids[j] = swap;
        i += 1;
        j -= 1;
      }
    }
    if (nth <= j) right = j;
    else if (nth >= i) left = i;
    else return;
  }
}
