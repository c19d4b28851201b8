// The exploded view: groups of cells (mesh domains) pulled apart along one
// axis. Groups are laid out in the order of their centres, each no earlier
// than where it lies and at least a gap of 8 % of the data set's diagonal
// after the previous one; the layout is re-centred on the span the groups
// occupied and scaled by the amount. Cells keep their ids (each is drawn
// once, at its group's offset), so picks and highlights still name them.
import { forEachCellOfKinds, gatherFieldData, copyActiveAttributes, diagonalOf, newPolyData, pointArrayType, type CellLists } from "./dataSetBuild";
import type { PolyData } from "./polyDataOps";

export interface Explosion {
  groups: ReadonlyMap<string, readonly number[]>;
  /** 0..1 */
  amount: number;
  axis: 0 | 1 | 2;
  hiddenGroups?: readonly string[];
  groupScalars?: { arrayName: string; values: Record<string, number> } | null;
}

export interface ExplodedData {
  data: PolyData;
  /** Per displayed cell, its source cell. */
  sourceCell: Int32Array;
  /** Per source cell, its displayed cells. */
  displayedCells: number[][];
  offsets: Map<string, number>;
}

export const EXPLOSION_GAP = 0.08;

const naturalOrder = new Intl.Collator(undefined, { numeric: true }).compare;

interface CellIndex {
  start: Int32Array;
  points: Int32Array;
}

function cellIndex(data: PolyData): CellIndex {
  const starts: number[] = [0];
  const points: number[] = [];
  forEachCellOfKinds(data, (_kind, _id, offset, size, list) => {
    for (let j = 0; j < size; j++) points.push(list[offset + j]);
    starts.push(points.length);
  });
  return { start: Int32Array.from(starts), points: Int32Array.from(points) };
}

/**
 * The offset of each laid-out group along the axis, or none (fewer than two
 * non-empty groups, or no amount). Hidden groups take no place.
 */
export function explosionOffsets(data: PolyData, explosion: Explosion, index: CellIndex = cellIndex(data)): Map<string, number> | null {
  if (!(explosion.amount > 0)) return null;
  const hidden = new Set(explosion.hiddenGroups ?? []);
  const coords = data.getPoints().getData();
  const cellTotal = index.start.length - 1;
  const extents: { key: string; min: number; max: number; centre: number }[] = [];
  for (const [key, cells] of explosion.groups) {
    if (hidden.has(key)) continue;
    let min = Infinity;
    let max = -Infinity;
    for (const cell of cells) {
      if (cell < 0 || cell >= cellTotal) continue;
      for (let k = index.start[cell]; k < index.start[cell + 1]; k++) {
        const x = coords[3 * index.points[k] + explosion.axis];
        if (x < min) min = x;
        if (x > max) max = x;
      }
    }
    if (min <= max) extents.push({ key, min, max, centre: (min + max) / 2 });
  }
  if (extents.length < 2) return null;
  extents.sort((a, b) => a.centre - b.centre || naturalOrder(a.key, b.key));
  const gap = EXPLOSION_GAP * diagonalOf(data);
  let cursor = extents[0].min;
  const placed: number[] = [];
  for (const g of extents) {
    const at = Math.max(g.min, cursor);
    placed.push(at);
    cursor = at + (g.max - g.min) + gap;
  }
  const before = (Math.min(...extents.map((g) => g.min)) + Math.max(...extents.map((g) => g.max))) / 2;
  const laidEnd = Math.max(...extents.map((g, i) => placed[i] + g.max - g.min));
  const after = (placed[0] + laidEnd) / 2;
  const offsets = new Map<string, number>();
  extents.forEach((g, i) => offsets.set(g.key, (placed[i] - g.min + before - after) * explosion.amount));
  return offsets;
}

/** The exploded data set, or none when the explosion does nothing. Point and cell arrays are copied, active attributes kept. */
export function explode(data: PolyData, explosion: Explosion): ExplodedData | null {
  const index = cellIndex(data);
  const offsets = explosionOffsets(data, explosion, index);
  if (!offsets) return null;
  const cellTotal = index.start.length - 1;
  // The offset slot of each cell: its first laid-out group, else 0 (no offset).
  const slotOffsets = [0, ...offsets.values()];
  const slotOf = new Int32Array(cellTotal);
  let slot = 1;
  for (const key of offsets.keys()) {
    for (const cell of explosion.groups.get(key) ?? []) if (cell >= 0 && cell < cellTotal && slotOf[cell] === 0) slotOf[cell] = slot;
    slot++;
  }
  const pointCount = data.getNumberOfPoints();
  const newPoint = new Map<number, number>();
  const pointSources: number[] = [];
  const pointSlots: number[] = [];
  const lists: Required<CellLists> = { verts: [], lines: [], polys: [], strips: [] };
  forEachCellOfKinds(data, (kind, cellId, offset, size, list) => {
    const out = lists[kind] as number[];
    const s = slotOf[cellId];
    out.push(size);
    for (let j = 0; j < size; j++) {
      const p = list[offset + j];
      const key = s * pointCount + p;
      let id = newPoint.get(key);
      if (id === undefined) {
        id = pointSources.length;
        newPoint.set(key, id);
        pointSources.push(p);
        pointSlots.push(s);
      }
      out.push(id);
    }
  });
  const source = data.getPoints().getData();
  const points = new (pointArrayType(data))(3 * pointSources.length);
  pointSources.forEach((p, i) => {
    for (let k = 0; k < 3; k++) points[3 * i + k] = source[3 * p + k];
    points[3 * i + explosion.axis] += slotOffsets[pointSlots[i]];
  });
  const out = newPolyData(points, lists);
  gatherFieldData(data.getPointData(), out.getPointData(), pointSources);
  gatherFieldData(data.getCellData(), out.getCellData(), Int32Array.from({ length: cellTotal }, (_, i) => i));
  copyActiveAttributes(data.getPointData(), out.getPointData());
  copyActiveAttributes(data.getCellData(), out.getCellData());
  const sourceCell = Int32Array.from({ length: cellTotal }, (_, i) => i);
  return { data: out, sourceCell, displayedCells: Array.from({ length: cellTotal }, (_, i) => [i]), offsets };
}

/** The last explosion, kept while its source, groups, axis and amount stay. */
export class ExplosionCache {
  private key: { data: PolyData; groups: Explosion["groups"]; axis: number; amount: number; hidden: string } | null = null;
  private value: ExplodedData | null = null;

  get(data: PolyData, explosion: Explosion): ExplodedData | null {
    const hidden = (explosion.hiddenGroups ?? []).join("\u0000");
    const k = this.key;
    if (k && k.data === data && k.groups === explosion.groups && k.axis === explosion.axis && k.amount === explosion.amount && k.hidden === hidden) return this.value;
    this.key = { data, groups: explosion.groups, axis: explosion.axis, amount: explosion.amount, hidden };
    this.value = explode(data, explosion);
    return this.value;
  }

  clear(): void {
    this.key = null;
    this.value = null;
  }
}
