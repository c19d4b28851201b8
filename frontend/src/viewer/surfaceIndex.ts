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
  const out: number[] = [];
  const corner = (index: number): number[] | null => {
    if (!Number.isInteger(index) || index < 0 || index >= pointCount) return null;
    const p = [points[3 * index], points[3 * index + 1], points[3 * index + 2]];
    return p.every(Number.isFinite) ? p : null;
  };
  let polygon = 0;
  for (let at = 0; at < polys.length; polygon += 1) {
    const n = polys[at];
    if (!Number.isFinite(n) || n < 0 || at + 1 + n > polys.length) break;
    const cellId = mesh.cellIdOffset + polygon;
    const first = n >= 3 ? corner(polys[at + 1]) : null;
    for (let k = 1; first && k + 1 < n; k += 1) {
      const b = corner(polys[at + 1 + k]);
      const c = corner(polys[at + 2 + k]);
      if (b && c && crossLength(first, b, c) > TOLERANCE) out.push(cellId, ...first, ...b, ...c);
    }
    at += 1 + n;
  }
  return Float64Array.from(out);
}

function crossLength(a: number[], b: number[], c: number[]): number {
  const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
  return Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
}

/** Builds the index; without the tree the root is one leaf holding every triangle. */
export function buildSurfaceIndex(mesh: SurfaceMesh, useTree = true): SurfaceIndexSnapshot {
  const triangles = triangulate(mesh);
  const count = triangles.length / TRIANGLE_STRIDE;
  const ids = new Uint32Array(count).map((_, i) => i);
  const centroid = (t: number, axis: number) =>
    (triangles[t * TRIANGLE_STRIDE + 1 + axis] + triangles[t * TRIANGLE_STRIDE + 4 + axis] + triangles[t * TRIANGLE_STRIDE + 7 + axis]) / 3;
  const nodes: number[] = [];

  // Appends the node over ids[first, first + n) and its subtrees; returns its index.
  const build = (first: number, n: number): number => {
    const index = nodes.length / NODE_STRIDE;
    const box = boundingBox(triangles, ids, first, n);
    nodes.push(...box, -1, -1, first, 0);
    if (!useTree || n <= LEAF_SIZE) {
      nodes[index * NODE_STRIDE + 9] = n;
      return index;
    }
    const axis = longestAxis(box);
    const last = first + n - 1;
    const middle = Math.floor((first + last) / 2);
    selectNth(ids, first, last, middle, (t) => centroid(t, axis));
    const half = middle - first;
    nodes[index * NODE_STRIDE + 6] = build(first, half);
    nodes[index * NODE_STRIDE + 7] = build(middle, n - half);
    return index;
  };
  if (count > 0) build(0, count);
  return { triangles, nodes: Float64Array.from(nodes), ids };
}

function boundingBox(triangles: Float64Array, ids: Uint32Array, first: number, n: number): number[] {
  const box = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  for (let i = first; i < first + n; i += 1) {
    const base = ids[i] * TRIANGLE_STRIDE + 1;
    for (let corner = 0; corner < 3; corner += 1) {
      for (let axis = 0; axis < 3; axis += 1) {
        const x = triangles[base + 3 * corner + axis];
        box[axis] = Math.min(box[axis], x);
        box[axis + 3] = Math.max(box[axis + 3], x);
      }
    }
  }
  return box;
}

// y wins over x only when strictly longer; z wins when strictly longer than the winner.
function longestAxis(box: number[]): number {
  const extent = [box[3] - box[0], box[4] - box[1], box[5] - box[2]];
  let axis = extent[1] > extent[0] ? 1 : 0;
  if (extent[2] > extent[axis]) axis = 2;
  return axis;
}

// Partial ordering (selection with a middle pivot): afterwards ids[nth] holds the
// element of that sorted position, with keys not larger before it and not smaller after.
function selectNth(ids: Uint32Array, left: number, right: number, nth: number, key: (t: number) => number): void {
  while (left < right) {
    const pivot = key(ids[Math.floor((left + right) / 2)]);
    let i = left;
    let j = right;
    while (i <= j) {
      while (key(ids[i]) < pivot) i += 1;
      while (key(ids[j]) > pivot) j -= 1;
      if (i <= j) {
        [ids[i], ids[j]] = [ids[j], ids[i]];
        i += 1;
        j -= 1;
      }
    }
    if (nth <= j) right = j;
    else if (nth >= i) left = i;
    else return;
  }
}
