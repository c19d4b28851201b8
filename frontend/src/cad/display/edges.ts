// Edges drawn for CAD bodies: the feature edges (face boundaries inside a
// body's triangle ranges) and the silhouette structure of the hover outline.
// The silhouette keeps, per undirected welded edge, the faces that share it
// with their normals, so the outline can be found on the graphics card each
// frame, or on the processor with a reuse of the last answer.

export interface FaceRange {
  firstTriangle: number;
  triangleCount: number;
}

const key3 = (p: ArrayLike<number>, i: number) => `${p[3 * i]},${p[3 * i + 1]},${p[3 * i + 2]}`;

/**
 * Feature edges of a body: per face range the triangle edges counted once
 * (keyed by their end positions), united over all faces; flat segment ends.
 * Each vertex's position text is made once: the ends are welded to small ids
 * and an edge is keyed by its two ids.
 */
export function faceBoundarySegments(positions: ArrayLike<number>, index: ArrayLike<number>, faces: readonly FaceRange[]): Float32Array {
  const vertices = Math.floor(positions.length / 3);
  const welded = new Int32Array(vertices).fill(-1);
  const ids = new Map<string, number>();
  const idOf = (text: string) => {
    let id = ids.get(text);
    if (id === undefined) ids.set(text, (id = ids.size));
    return id;
  };
  const weld = (v: number) => {
    if (!(v >= 0 && v < vertices)) return idOf(key3(positions, v));
    if (welded[v] < 0) welded[v] = idOf(key3(positions, v));
    return welded[v];
  };
  // Welded ids stay below the vertex count (plus the odd index out of range), so lo * span + hi is exact.
  const span = vertices + index.length + 1;
  const out = new Map<number, number[]>();
  for (const face of faces) {
    const counts = new Map<number, { n: number; a: number; b: number }>();
    for (let t = face.firstTriangle; t < face.firstTriangle + face.triangleCount; ++t) {
      for (let s = 0; s < 3; ++s) {
        const a = index[3 * t + s];
        const b = index[3 * t + ((s + 1) % 3)];
        const wa = weld(a);
        const wb = weld(b);
        if (wa === wb) continue;
        const key = wa < wb ? wa * span + wb : wb * span + wa;
        const entry = counts.get(key);
        if (entry) entry.n += 1;
        else counts.set(key, { n: 1, a, b });
      }
    }
    for (const [key, e] of counts) {
      if (e.n !== 1 || out.has(key)) continue;
      out.set(key, [positions[3 * e.a], positions[3 * e.a + 1], positions[3 * e.a + 2], positions[3 * e.b], positions[3 * e.b + 1], positions[3 * e.b + 2]]);
    }
  }
  const flat = new Float32Array(out.size * 6);
  let i = 0;
  for (const seg of out.values()) {
    flat.set(seg, i);
    i += 6;
  }
  return flat;
}

export interface SilhouetteLineData {
  /** Segment ends, six numbers per segment. */
  positions: Float32Array;
  normalA: Float32Array;
  normalB: Float32Array;
  boundary: Float32Array;
}

export interface SilhouetteEdges {
  lineData(): SilhouetteLineData;
  segments(eye: number[] | null, direction?: number[] | null): Float32Array;
}

interface EdgeFaces {
  a: number;
  b: number;
  faces: { face: number; forward: boolean }[];
}

/** Silhouette structure of polygons (vertex index lists, three or more) over flat positions. */
export function buildSilhouetteEdges(positions: ArrayLike<number>, polygons: readonly (readonly number[])[]): SilhouetteEdges {
  const n = Math.floor(positions.length / 3);
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < n; ++i) for (let a = 0; a < 3; ++a) {
    lo[a] = Math.min(lo[a], positions[3 * i + a]);
    hi[a] = Math.max(hi[a], positions[3 * i + a]);
  }
  const extent = n > 0 ? Math.max(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) : 0;
  const tolerance = extent > 0 ? extent * 1e-7 : 1;
  const weldOf = new Int32Array(n);
  const welded: number[][] = [];
  const byKey = new Map<string, number>();
  for (let i = 0; i < n; ++i) {
    const p = [positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]];
    const key = p.map((x) => Math.round(x / tolerance)).join(",");
    let id = byKey.get(key);
    if (id === undefined) {
      id = welded.length;
      welded.push(p);
      byKey.set(key, id);
    }
    weldOf[i] = id;
  }
  const normals: number[][] = [];
  const centres: number[][] = [];
  const edges = new Map<string, EdgeFaces>();
  for (const polygon of polygons) {
    if (polygon.length < 3) continue;
    const ids = polygon.map((v) => weldOf[v]);
    const [a, b, c] = ids.slice(0, 3).map((id) => welded[id]);
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const face = normals.length;
    normals.push([u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]);
    centres.push(a);
    for (let s = 0; s < ids.length; ++s) {
      const p = ids[s];
      const q = ids[(s + 1) % ids.length];
      if (p === q) continue;
      const small = Math.min(p, q);
      const large = Math.max(p, q);
      const key = `${small},${large}`;
      let entry = edges.get(key);
      if (!entry) edges.set(key, (entry = { a: small, b: large, faces: [] }));
      entry.faces.push({ face, forward: p === small });
    }
  }
  const list = [...edges.values()];
  // Orientation sign of each extra face against the first: −1 when both run the edge the same way.
  const sign = (e: EdgeFaces, k: number) => (e.faces[k].forward === e.faces[0].forward ? -1 : 1);

  let lastSigns: Int8Array | null = null;
  let lastResult = new Float32Array(0);

  return {
    lineData() {
      const rows: { a: number; b: number; na: number[]; nb: number[]; boundary: number }[] = [];
      for (const e of list) {
        if (e.faces.length === 1) {
          const nrm = normals[e.faces[0].face];
          rows.push({ a: e.a, b: e.b, na: nrm, nb: nrm, boundary: 1 });
          continue;
        }
        const first = normals[e.faces[0].face];
        for (let k = 1; k < e.faces.length; ++k) {
          const s = sign(e, k);
          const other = normals[e.faces[k].face];
          rows.push({ a: e.a, b: e.b, na: first, nb: [other[0] * s, other[1] * s, other[2] * s], boundary: 0 });
        }
      }
      const data: SilhouetteLineData = {
        positions: new Float32Array(rows.length * 6),
        normalA: new Float32Array(rows.length * 3),
        normalB: new Float32Array(rows.length * 3),
        boundary: new Float32Array(rows.length),
      };
      rows.forEach((r, i) => {
        data.positions.set([...welded[r.a], ...welded[r.b]], 6 * i);
        data.normalA.set(r.na, 3 * i);
        data.normalB.set(r.nb, 3 * i);
        data.boundary[i] = r.boundary;
      });
      return data;
    },
    segments(eye, direction) {
      const values = normals.map((nrm, f) => {
        if (direction) return nrm[0] * direction[0] + nrm[1] * direction[1] + nrm[2] * direction[2];
        const c = centres[f];
        const e = eye ?? [0, 0, 0];
        return nrm[0] * (e[0] - c[0]) + nrm[1] * (e[1] - c[1]) + nrm[2] * (e[2] - c[2]);
      });
      const signs = Int8Array.from(values, (x) => (x > 0 ? 1 : x < 0 ? -1 : 0));
      if (lastSigns && lastSigns.length === signs.length && lastSigns.every((s, i) => s === signs[i])) return lastResult;
      lastSigns = signs;
      const out: number[] = [];
      for (const e of list) {
        const base = values[e.faces[0].face];
        const keep = e.faces.length === 1 || e.faces.slice(1).some((f, k) => Math.sign(values[f.face] * sign(e, k + 1)) !== Math.sign(base));
        if (keep) out.push(...welded[e.a], ...welded[e.b]);
      }
      if (out.length === lastResult.length && out.every((x, i) => Math.fround(x) === lastResult[i])) return lastResult;
      lastResult = Float32Array.from(out);
      return lastResult;
    },
  };
}
