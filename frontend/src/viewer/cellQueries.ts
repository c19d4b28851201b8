// The renderer's answers about cells of the drawn data set, from its cell
// arrays and group index (no toolkit): kind by position in the cell order
// (vertices, lines, polygons), CAD entity, volume, references and domain of
// a cell, the cells of a group, and snapping a hit to the CAD curve or point
// of the nearest edge or corner of the picked cell.
import { DOMAIN_ID_ARRAYS } from "./fieldDescriptors";
import type { BindingEntry, CadTopology, DrawnDataSet, GroupIndex } from "./meshGroups";
import { entityCells } from "./meshGroups";
import type { CellQueries, CellValue } from "./pickCandidates";

export interface CellGeometry {
  /** Point ids of a cell (vertices, lines and polygons in data set order). */
  cellPoints(cell: number): readonly number[];
  point(id: number): readonly number[];
}

export interface CellQueryInputs {
  data: DrawnDataSet;
  index: GroupIndex;
  geometry?: CellGeometry | null;
  cad?: CadTopology | null;
  binding?: { entries: readonly BindingEntry[] } | null;
}

const NONE: CellValue = { hasData: false, value: Number.NaN };

function valueOf(array: ArrayLike<number> | undefined, cell: number): CellValue {
  if (!array) return NONE;
  const v = cell >= 0 && cell < array.length ? Math.round(array[cell]) : Number.NaN;
  return { hasData: true, value: Number.isFinite(v) ? v : Number.NaN };
}

const d2 = (a: readonly number[], b: readonly number[]) => (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2;

function segmentDistance2(p: readonly number[], a: readonly number[], b: readonly number[]): number {
  const ab = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const length2 = ab[0] ** 2 + ab[1] ** 2 + ab[2] ** 2;
  const t = length2 > 0 ? Math.min(1, Math.max(0, ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / length2)) : 0;
  return d2(p, [a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]]);
}

/** The nearest edge of a polygon (or the segment of a line) to a point, as a point-id pair. */
export function nearestEdge(ids: readonly number[], point: (id: number) => readonly number[], p: readonly number[]): [number, number] | null {
  if (ids.length < 2) return null;
  const closed = ids.length > 2;
  let best: [number, number] | null = null;
  let bestDistance = Infinity;
  const n = closed ? ids.length : ids.length - 1;
  for (let k = 0; k < n; k += 1) {
    const a = ids[k];
    const b = ids[(k + 1) % ids.length];
    const distance = segmentDistance2(p, point(a), point(b));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = a < b ? [a, b] : [b, a];
    }
  }
  return best;
}

export function nearestCorner(ids: readonly number[], point: (id: number) => readonly number[], p: readonly number[]): number | null {
  let best: number | null = null;
  let bestDistance = Infinity;
  for (const id of ids) {
    const distance = d2(point(id), p);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = id;
    }
  }
  return best;
}

export function cellQueries({ data, index, geometry = null, cad = null, binding = null }: CellQueryInputs): CellQueries {
  const arrays = data.cellArrays;
  const domains = arrays.get(DOMAIN_ID_ARRAYS.find((n) => arrays.has(n)) ?? "");
  const entities = arrays.get("CellEntityIds");
  const kindOf = (cell: number) => (cell < data.vertCount ? "point" : cell < data.vertCount + data.lineCount ? "curve" : "face");
  // Line cells by their sorted point pair, vertex cells by their point: built on first snap.
  let lineByEdge: Map<string, number> | null = null;
  let vertexByPoint: Map<number, number> | null = null;
  const lowerCells = () => {
    if (lineByEdge && vertexByPoint) return;
    lineByEdge = new Map();
    vertexByPoint = new Map();
    if (!geometry) return;
    for (let cell = 0; cell < data.vertCount + data.lineCount; cell += 1) {
      const ids = geometry.cellPoints(cell);
      if (cell < data.vertCount) for (const id of ids) vertexByPoint.set(id, cell);
      else for (let k = 0; k + 1 < ids.length; k += 1) lineByEdge.set(ids[k] < ids[k + 1] ? `${ids[k]}:${ids[k + 1]}` : `${ids[k + 1]}:${ids[k]}`, cell);
    }
  };
  const entityOf = (cell: number | undefined) => {
    if (cell === undefined || !entities) return 0;
    const id = Math.round(entities[cell]);
    return id > 0 ? id : 0;
  };
  return {
    cellKind: kindOf,
    cadEntityId: (cell) => entityOf(cell),
    volumeId: (cell) => {
      const v = valueOf(arrays.get("volume_cell_id"), cell);
      return v.hasData && !(v.value > 0) ? { hasData: true, value: Number.NaN } : v;
    },
    facetRef: (cell) => valueOf(arrays.get("facet_refs"), cell),
    edgeRef: (cell) => valueOf(arrays.get("edge_refs"), cell),
    pointRef: (cell) => valueOf(arrays.get("node_refs"), cell),
    domainId: (cell) => valueOf(domains, cell),
    groupCells: (key) => index.groups.get(key) ?? [],
    volumeCells: (volume) => (cad?.face_volumes ? entityCells(index, { kind: "volume", id: volume }, cad) : (index.volumeToFaceIds[volume] ?? [])),
    snapCurve: (cell, position) => {
      if (!geometry) return 0;
      if (kindOf(cell) === "curve") return entityOf(cell);
      const edge = nearestEdge(geometry.cellPoints(cell), (id) => geometry.point(id), position);
      if (!edge) return 0;
      lowerCells();
      return entityOf(lineByEdge!.get(`${edge[0]}:${edge[1]}`));
    },
    snapPoint: (cell, position) => {
      if (!geometry) return 0;
      if (kindOf(cell) === "point") return entityOf(cell);
      const corner = nearestCorner(geometry.cellPoints(cell), (id) => geometry.point(id), position);
      if (corner === null) return 0;
      lowerCells();
      return entityOf(vertexByPoint!.get(corner));
    },
    regionTag: (level, solverTag) => binding?.entries.find((e) => e.entity_level === level && e.solver_tag === solverTag)?.physical_tag ?? null,
  };
}
