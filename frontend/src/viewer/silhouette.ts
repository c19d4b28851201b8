// View-dependent outlines of a set of polygons: the polygons are welded by
// point position into an edge structure once; for each view the edges where
// a front-facing and a back-facing polygon meet, plus the set's boundary
// edges, are emitted as line segments. Points are welded because previews
// repeat a point for every surface it lies on (unwelded, every edge would
// be a boundary). The seam between two coplanar neighbours of opposite
// orientation (a mesh with flipped triangles) is left out: one of them
// always faces away, so the seam would show from every side.

export type Vec3 = [number, number, number];

export interface SilhouetteView {
  /** Camera position (perspective). */
  position: readonly number[];
  /** Direction of projection, when the camera is parallel. */
  parallelDirection?: readonly number[] | null;
}

interface Edge {
  a: number;
  b: number;
  polygons: number[];
}

/** Opposite normals within this of −1 (in their dot product) count as a flipped coplanar pair. */
const FLIPPED_DOT = 1 - 1e-6;

export class SilhouetteStructure {
  /** Welded point positions, three per point. */
  readonly positions: Float64Array;
  private readonly normals: Float64Array;
  private readonly centres: Float64Array;
  private readonly edges: Edge[] = [];

  /**
   * @param points flat coordinates of the data set's points
   * @param polygons point ids of each polygon of the set
   * @param weldTolerance positions closer than this (per coordinate) are one point
   */
  constructor(points: ArrayLike<number>, polygons: readonly (readonly number[])[], weldTolerance = 0) {
    const welded = new Map<string, number>();
    const positions: number[] = [];
    const weldedId = new Map<number, number>();
    const quantum = weldTolerance > 0 ? weldTolerance : 0;
    const weld = (id: number) => {
      const known = weldedId.get(id);
      if (known !== undefined) return known;
      const x = points[3 * id];
      const y = points[3 * id + 1];
      const z = points[3 * id + 2];
      const key = quantum > 0 ? `${Math.round(x / quantum)},${Math.round(y / quantum)},${Math.round(z / quantum)}` : `${x},${y},${z}`;
      let w = welded.get(key);
      if (w === undefined) {
        w = positions.length / 3;
        welded.set(key, w);
        positions.push(x, y, z);
      }
      weldedId.set(id, w);
      return w;
    };
    const normals: number[] = [];
    const centres: number[] = [];
    const byEdge = new Map<string, Edge>();
    for (const ids of polygons) {
      const corners = ids.map(weld);
      const normal = newellNormal(corners, positions);
      if (!normal) continue;
      const p = normals.length / 3;
      normals.push(...normal);
      const centre = [0, 0, 0];
      for (const c of corners) for (let k = 0; k < 3; k += 1) centre[k] += positions[3 * c + k] / corners.length;
      centres.push(...centre);
      for (let k = 0; k < corners.length; k += 1) {
        const a = corners[k];
        const b = corners[(k + 1) % corners.length];
        if (a === b) continue;
        const key = a < b ? `${a}:${b}` : `${b}:${a}`;
        let edge = byEdge.get(key);
        if (!edge) byEdge.set(key, (edge = { a: Math.min(a, b), b: Math.max(a, b), polygons: [] }));
        edge.polygons.push(p);
      }
    }
    this.positions = Float64Array.from(positions);
    this.normals = Float64Array.from(normals);
    this.centres = Float64Array.from(centres);
    for (const edge of byEdge.values()) if (!this.flippedSeam(edge)) this.edges.push(edge);
  }

  get edgeCount(): number {
    return this.edges.length;
  }

  private flippedSeam(edge: Edge): boolean {
    if (edge.polygons.length !== 2) return false;
    const [p, q] = edge.polygons;
    const n = this.normals;
    return n[3 * p] * n[3 * q] + n[3 * p + 1] * n[3 * q + 1] + n[3 * p + 2] * n[3 * q + 2] < -FLIPPED_DOT;
  }

  private facesViewer(p: number, view: SilhouetteView): boolean {
    const n = this.normals;
    const d = view.parallelDirection;
    if (d) return -(n[3 * p] * d[0] + n[3 * p + 1] * d[1] + n[3 * p + 2] * d[2]) > 0;
    const c = this.centres;
    return n[3 * p] * (view.position[0] - c[3 * p]) + n[3 * p + 1] * (view.position[1] - c[3 * p + 1]) + n[3 * p + 2] * (view.position[2] - c[3 * p + 2]) > 0;
  }

  /** The set's boundary edges (used by one polygon), as segments: the outline that does not depend on the view. */
  boundarySegments(): Float64Array {
    const out: number[] = [];
    const pos = this.positions;
    for (const edge of this.edges) {
      if (edge.polygons.length === 1) out.push(pos[3 * edge.a], pos[3 * edge.a + 1], pos[3 * edge.a + 2], pos[3 * edge.b], pos[3 * edge.b + 1], pos[3 * edge.b + 2]);
    }
    return Float64Array.from(out);
  }

  /** The outline for a view, as segments (six coordinates each). */
  segments(view: SilhouetteView): Float64Array {
    const facing = new Int8Array(this.normals.length / 3);
    const face = (p: number) => (facing[p] ||= this.facesViewer(p, view) ? 1 : -1);
    const out: number[] = [];
    const pos = this.positions;
    for (const edge of this.edges) {
      const polygons = edge.polygons;
      let emit = polygons.length === 1;
      if (!emit) {
        const first = face(polygons[0]);
        emit = polygons.some((p) => face(p) !== first);
      }
      if (emit) out.push(pos[3 * edge.a], pos[3 * edge.a + 1], pos[3 * edge.a + 2], pos[3 * edge.b], pos[3 * edge.b + 1], pos[3 * edge.b + 2]);
    }
    return Float64Array.from(out);
  }
}

/** Unit normal of a polygon by Newell's method; null for a degenerate one. */
function newellNormal(corners: readonly number[], positions: readonly number[]): Vec3 | null {
  let x = 0;
  let y = 0;
  let z = 0;
  for (let k = 0; k < corners.length; k += 1) {
    const a = 3 * corners[k];
    const b = 3 * corners[(k + 1) % corners.length];
    x += (positions[a + 1] - positions[b + 1]) * (positions[a + 2] + positions[b + 2]);
    y += (positions[a + 2] - positions[b + 2]) * (positions[a] + positions[b]);
    z += (positions[a] - positions[b]) * (positions[a + 1] + positions[b + 1]);
  }
  const length = Math.hypot(x, y, z);
  return length > 1e-300 ? [x / length, y / length, z / length] : null;
}
