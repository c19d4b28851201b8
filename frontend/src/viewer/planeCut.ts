// The plane cut of polygonal data: polygons and strips become line segments
// across the plane, line cells become vertices where they cross it. A point
// is "above" when its signed distance is positive; an edge crosses when its
// ends are on different sides, at t = d_a / (d_a − d_b) from its lower point
// id, so that neighbouring cells share the new point. Where the plane passes
// through a mesh point, the point itself is the crossing. Point arrays are
// interpolated along the edge, cell arrays copied from the cut cell.
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import { isInternalArray } from "./fieldDescriptors";
import { forEachCellOfKinds, gatherFieldData, newPolyData, pointArrayType } from "./dataSetBuild";
import type { PolyData } from "./polyDataOps";

export type Vec3 = [number, number, number];

export const ZERO_NORMAL = "Slice requires a non-zero normal";

/** One cutter per viewport: its distance buffer is kept between cuts. */
export class PlaneCutter {
  private distances = new Float64Array(0);

  /** The cut of the data set by the plane through origin with the normal; an empty cut gives a data set without points. */
  cut(data: PolyData, origin: readonly number[], normal: readonly number[]): PolyData {
    const length = Math.hypot(normal[0], normal[1], normal[2]);
    if (!(length > 0) || !Number.isFinite(length)) throw new Error(ZERO_NORMAL);
    const n: Vec3 = [normal[0] / length, normal[1] / length, normal[2] / length];
    const points = data.getPoints().getData();
    const count = data.getNumberOfPoints();
    if (this.distances.length < count) this.distances = new Float64Array(count);
    const d = this.distances;
    for (let p = 0; p < count; p++) {
      d[p] = (points[3 * p] - origin[0]) * n[0] + (points[3 * p + 1] - origin[1]) * n[1] + (points[3 * p + 2] - origin[2]) * n[2];
    }
    return buildCut(data, d);
  }
}

interface Crossings {
  /** Per new point: its lower and upper mesh point and the weight of the upper one. */
  from: number[];
  to: number[];
  weight: number[];
  onEdge: Map<number, number>;
  atPoint: Map<number, number>;
}

/** The new point where the edge (a, b) crosses; the caller has checked that it does. */
function crossing(c: Crossings, d: Float64Array, pointCount: number, a: number, b: number): number {
  if (d[a] === 0 || d[b] === 0) {
    const p = d[a] === 0 ? a : b;
    let id = c.atPoint.get(p);
    if (id === undefined) {
      id = c.from.length;
      c.atPoint.set(p, id);
      c.from.push(p);
      c.to.push(p);
      c.weight.push(0);
    }
    return id;
  }
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  const key = lo * pointCount + hi;
  let id = c.onEdge.get(key);
  if (id === undefined) {
    id = c.from.length;
    c.onEdge.set(key, id);
    c.from.push(lo);
    c.to.push(hi);
    c.weight.push(d[lo] / (d[lo] - d[hi]));
  }
  return id;
}

function buildCut(data: PolyData, d: Float64Array): PolyData {
  const pointCount = data.getNumberOfPoints();
  const c: Crossings = { from: [], to: [], weight: [], onEdge: new Map(), atPoint: new Map() };
  const above = (p: number) => d[p] > 0;
  const verts: number[] = [];
  const vertSources: number[] = [];
  const lines: number[] = [];
  const lineSources: number[] = [];
  const ring: number[] = [];
  const cutRing = (cellId: number, ids: ArrayLike<number>, offset: number, size: number) => {
    ring.length = 0;
    for (let j = 0; j < size; j++) {
      const a = ids[offset + j];
      const b = ids[offset + ((j + 1) % size)];
      if (above(a) === above(b)) continue;
      const id = crossing(c, d, pointCount, a, b);
      if (ring[ring.length - 1] !== id) ring.push(id);
    }
    if (ring.length > 1 && ring[0] === ring[ring.length - 1]) ring.pop();
    for (let k = 0; k + 1 < ring.length; k += 2) {
      lines.push(2, ring[k], ring[k + 1]);
      lineSources.push(cellId);
    }
  };
  const triangle: number[] = [0, 0, 0];
  forEachCellOfKinds(data, (kind, cellId, offset, size, list) => {
    if (kind === "verts") return;
    if (kind === "lines") {
      for (let j = 0; j + 1 < size; j++) {
        const a = list[offset + j];
        const b = list[offset + j + 1];
        if (above(a) === above(b)) continue;
        verts.push(1, crossing(c, d, pointCount, a, b));
        vertSources.push(cellId);
      }
      return;
    }
    if (kind === "polys") return cutRing(cellId, list, offset, size);
    for (let j = 0; j + 2 < size; j++) {
      triangle[0] = list[offset + j];
      triangle[1] = list[offset + j + 1];
      triangle[2] = list[offset + j + 2];
      cutRing(cellId, triangle, 0, 3);
    }
  });
  return assemble(data, c, { verts, vertSources, lines, lineSources });
}

function assemble(data: PolyData, c: Crossings, cells: { verts: number[]; vertSources: number[]; lines: number[]; lineSources: number[] }): PolyData {
  const m = c.from.length;
  const source = data.getPoints().getData();
  const points = new (pointArrayType(data))(3 * m);
  for (let i = 0; i < m; i++) {
    const a = c.from[i];
    const b = c.to[i];
    const t = c.weight[i];
    for (let k = 0; k < 3; k++) points[3 * i + k] = source[3 * a + k] + t * (source[3 * b + k] - source[3 * a + k]);
  }
  const out = newPolyData(points, { verts: cells.verts, lines: cells.lines });
  const pointData = out.getPointData();
  for (const array of data.getPointData().getArrays()) {
    const name = array.getName();
    if (isInternalArray(name)) continue;
    const k = array.getNumberOfComponents();
    const values = array.getData();
    const shown = new Float64Array(m * k);
    for (let i = 0; i < m; i++) {
      const a = c.from[i];
      const b = c.to[i];
      const t = c.weight[i];
      for (let j = 0; j < k; j++) shown[i * k + j] = values[a * k + j] + t * (values[b * k + j] - values[a * k + j]);
    }
    pointData.addArray(newArray(name, k, shown));
  }
  gatherFieldData(data.getCellData(), out.getCellData(), [...cells.vertSources, ...cells.lineSources], isInternalArray);
  return out;
}

function newArray(name: string, components: number, values: Float64Array) {
  return vtkDataArray.newInstance({ name, numberOfComponents: components, values: values as never });
}
