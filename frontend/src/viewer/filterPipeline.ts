// The filters the viewport runs on its loaded data, in list order: slice (a
// plane cut), clip (passes the data: clipping applies to arrow anchors),
// threshold (cells by a field's value) and warp (points moved by a
// displacement). A filter that fails or yields no points leaves the data as
// it was, so a broken filter never blanks the view. The warp also serves the
// deformation display, with the split of the cells into those that carry a
// displacement everywhere and the rest.
import { cellArrayOf, CELL_KINDS, forEachCellOfKinds, gatherFieldData, newPolyData, pointArrayType, type CellLists } from "./dataSetBuild";
import { PlaneCutter } from "./planeCut";
import type { PolyData } from "./polyDataOps";

export interface PipelineFilter {
  type: string;
  id?: string;
  [key: string]: unknown;
}

export interface FilterPipelineSpec {
  filters: readonly PipelineFilter[];
  activeIndex?: number;
}

export const WARP_FIELD_ERROR = "Warp requires a three-component point vector";
export const NORMAL_ARRAYS = new Set(["Normals", "normals", "Normal"]);

/** Filters of these types are computed elsewhere (the backend's derived views, the arrows). */
const NOT_RUN_HERE = new Set(["contour", "streamline", "probe", "glyph"]);

export interface PipelineLog {
  warn(message: string, error: unknown): void;
}

const consoleLog: PipelineLog = { warn: (message, error) => console.warn(message, error) };

/**
 * Runs the filters on the data: after `activeIndex` (when it is 0 or more)
 * the rest are skipped. Returns the final data set (the input when nothing
 * applied).
 */
export function runPipeline(data: PolyData, pipeline: FilterPipelineSpec, cutter: PlaneCutter, log: PipelineLog = consoleLog): PolyData {
  const last = pipeline.activeIndex !== undefined && pipeline.activeIndex >= 0 ? pipeline.activeIndex : pipeline.filters.length - 1;
  let current = data;
  for (let i = 0; i <= last && i < pipeline.filters.length; i++) {
    const filter = pipeline.filters[i];
    try {
      const next = applyFilter(current, filter, cutter);
      if (next && next.getNumberOfPoints() > 0) current = next;
    } catch (error) {
      log.warn(`[Pipeline] Filter ${filter.type} failed:`, error);
    }
  }
  return current;
}

function applyFilter(data: PolyData, filter: PipelineFilter, cutter: PlaneCutter): PolyData | null {
  switch (filter.type) {
    case "slice":
      return cutter.cut(data, vector(filter.origin, [0, 0, 0]), vector(filter.normal, [0, 0, 1]));
    case "threshold":
      // A volume threshold is the backend's (its cells arrive as the processed source).
      return filter.volume ? null : threshold(data, filter as unknown as ThresholdSpec);
    case "warp": {
      const warped = warp(data, String(filter.field ?? ""), typeof filter.scale === "number" ? filter.scale : 1);
      if (!warped) throw new Error(WARP_FIELD_ERROR);
      return warped;
    }
    default:
      if (filter.type === "clip" || NOT_RUN_HERE.has(filter.type)) return null;
      throw new Error(`unknown filter type ${filter.type}`);
  }
}

function vector(value: unknown, fallback: [number, number, number]): [number, number, number] {
  if (!Array.isArray(value) || value.length < 3) return fallback;
  return [Number(value[0]), Number(value[1]), Number(value[2])];
}

// --- threshold ---------------------------------------------------------------------

export interface ThresholdSpec {
  field: string;
  min: number;
  max: number;
  invert?: boolean;
}

/** The value of each tuple: the component itself, else the Euclidean norm. */
function tupleValues(values: ArrayLike<number>, components: number): Float64Array {
  const n = Math.floor(values.length / Math.max(1, components));
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    if (components === 1) out[i] = values[i];
    else {
      let s = 0;
      for (let c = 0; c < components; c++) s += values[i * components + c] ** 2;
      out[i] = Math.sqrt(s);
    }
  }
  return out;
}

/**
 * The cells whose value lies in [min, max] (a cell field), or whose points'
 * values overlap it (a point field); `invert` keeps the others. The kept
 * cells' points are copied once each, in the order the cells first use them.
 */
export function threshold(data: PolyData, spec: ThresholdSpec): PolyData {
  const cellArray = data.getCellData().getArrayByName(spec.field);
  const pointArray = cellArray ? null : data.getPointData().getArrayByName(spec.field);
  const array = cellArray ?? pointArray;
  if (!array) throw new Error(`Field ${spec.field} not found`);
  if (array.getData().length === 0) throw new Error(`Field ${spec.field} has no values`);
  const values = tupleValues(array.getData(), array.getNumberOfComponents());
  const inRange = (lo: number, hi: number) => hi >= spec.min && lo <= spec.max;
  const keep = (cellId: number, offset: number, size: number, list: ArrayLike<number>) => {
    let kept: boolean;
    if (cellArray) kept = inRange(values[cellId], values[cellId]);
    else {
      let lo = Infinity;
      let hi = -Infinity;
      for (let j = 0; j < size; j++) {
        const v = values[list[offset + j]];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      kept = inRange(lo, hi);
    }
    return spec.invert ? !kept : kept;
  };
  return copyCells(data, keep);
}

/** The cells that `keep` accepts, each with its own copies of its points, with every point and cell array. */
function copyCells(data: PolyData, keep: (cellId: number, offset: number, size: number, list: ArrayLike<number>) => boolean): PolyData {
  const lists: Required<CellLists> = { verts: [], lines: [], polys: [], strips: [] };
  const pointSources: number[] = [];
  const cellSources: number[] = [];
  // Kept cells share their points as in the input, so their common edges stay inner edges.
  const copied = new Int32Array(data.getNumberOfPoints()).fill(-1);
  forEachCellOfKinds(data, (kind, cellId, offset, size, list) => {
    if (!keep(cellId, offset, size, list)) return;
    const out = lists[kind] as number[];
    out.push(size);
    for (let j = 0; j < size; j++) {
      const p = list[offset + j];
      if (copied[p] < 0) {
        copied[p] = pointSources.length;
        pointSources.push(p);
      }
      out.push(copied[p]);
    }
    cellSources.push(cellId);
  });
  const source = data.getPoints().getData();
  const points = new (pointArrayType(data))(3 * pointSources.length);
  pointSources.forEach((p, i) => {
    points[3 * i] = source[3 * p];
    points[3 * i + 1] = source[3 * p + 1];
    points[3 * i + 2] = source[3 * p + 2];
  });
  const out = newPolyData(points, lists);
  gatherFieldData(data.getPointData(), out.getPointData(), pointSources);
  gatherFieldData(data.getCellData(), out.getCellData(), cellSources);
  return out;
}

// --- warp and deformation ------------------------------------------------------------

/** The displacement array: a 3-component point array with one tuple per point, or none. */
function displacementOf(data: PolyData, field: string) {
  const plain = field.startsWith("Mag_") ? field.slice(4) : field;
  const array = data.getPointData().getArrayByName(plain) ?? data.getPointData().getArrayByName(field);
  if (!array || array.getNumberOfComponents() !== 3 || array.getData().length !== 3 * data.getNumberOfPoints()) return null;
  return array.getData();
}

/**
 * The data set with every point moved by scale × its displacement (a point
 * whose displacement is not finite stays); cells and arrays are shared,
 * normals are dropped. None without a usable displacement field.
 */
export function warp(data: PolyData, field: string, scale: number): PolyData | null {
  const u = displacementOf(data, field);
  if (!u || !Number.isFinite(scale)) return null;
  const source = data.getPoints().getData();
  const points = new (pointArrayType(data))(source.length);
  for (let p = 0; p < source.length; p += 3) {
    const finite = Number.isFinite(u[p]) && Number.isFinite(u[p + 1]) && Number.isFinite(u[p + 2]);
    for (let k = 0; k < 3; k++) points[p + k] = finite ? source[p + k] + scale * u[p + k] : source[p + k];
  }
  const out = newPolyData(points, {});
  for (const kind of CELL_KINDS) {
    const cells = cellArrayOf(data, kind);
    if (!cells || cells.getNumberOfCells() === 0) continue;
    if (kind === "verts") out.setVerts(cells);
    else if (kind === "lines") out.setLines(cells);
    else if (kind === "polys") out.setPolys(cells);
    else out.setStrips(cells);
  }
  for (const array of data.getPointData().getArrays()) if (!NORMAL_ARRAYS.has(array.getName())) out.getPointData().addArray(array);
  for (const array of data.getCellData().getArrays()) if (!NORMAL_ARRAYS.has(array.getName())) out.getCellData().addArray(array);
  return out;
}

export interface DeformationRegions {
  /** Cells whose points all carry finite displacements. */
  fieldCells: number[];
  contextCells: number[];
}

export function deformationRegions(data: PolyData, field: string): DeformationRegions | null {
  const u = displacementOf(data, field);
  if (!u) return null;
  const fieldCells: number[] = [];
  const contextCells: number[] = [];
  forEachCellOfKinds(data, (_kind, cellId, offset, size, list) => {
    let finite = true;
    for (let j = 0; j < size && finite; j++) {
      const p = 3 * list[offset + j];
      finite = Number.isFinite(u[p]) && Number.isFinite(u[p + 1]) && Number.isFinite(u[p + 2]);
    }
    (finite ? fieldCells : contextCells).push(cellId);
  });
  return { fieldCells, contextCells };
}
