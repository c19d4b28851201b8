// Ray hits on line and vertex data, found on the screen: a vertex cell is
// hit when one of its points projects within the tolerance of the pointer,
// a line cell at its segment point nearest the pointer when that lies
// within the tolerance; both only inside the depth range [0, 1].
export interface ScreenPoint {
  /** Device pixels. */
  x: number;
  y: number;
  /** Depth in [0, 1] between the near and far planes. */
  z: number;
}

export interface ScreenHitInput {
  /** Point ids of each vertex and line cell, cells numbered from 0 in data set order. */
  cells: readonly (readonly number[])[];
  vertCount: number;
  point(id: number): readonly number[];
  project(world: readonly number[]): ScreenPoint;
  origin: readonly number[];
  pointer: { x: number; y: number };
  /** Device pixels. */
  tolerance: number;
}

export interface ScreenHit {
  cellId: number;
  position: [number, number, number];
  normal: null;
  distance: number;
}

const inDepth = (p: ScreenPoint) => p.z >= 0 && p.z <= 1;

function nearestOnSegment(a: ScreenPoint, b: ScreenPoint, p: { x: number; y: number }): { t: number; d2: number } {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 > 0 ? Math.min(1, Math.max(0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2)) : 0;
  const x = a.x + t * dx - p.x;
  const y = a.y + t * dy - p.y;
  return { t, d2: x * x + y * y };
}

export function screenHits({ cells, vertCount, point, project, origin, pointer, tolerance }: ScreenHitInput): ScreenHit[] {
  const limit2 = tolerance * tolerance;
  const hits: ScreenHit[] = [];
  const record = (cellId: number, world: readonly number[]) => {
    const position: [number, number, number] = [world[0], world[1], world[2]];
    hits.push({ cellId, position, normal: null, distance: Math.hypot(position[0] - origin[0], position[1] - origin[1], position[2] - origin[2]) });
  };
  cells.forEach((ids, cellId) => {
    if (cellId < vertCount) {
      let best: { id: number; d2: number } | null = null;
      for (const id of ids) {
        const s = project(point(id));
        const d2 = (s.x - pointer.x) ** 2 + (s.y - pointer.y) ** 2;
        if (inDepth(s) && d2 <= limit2 && (!best || d2 < best.d2)) best = { id, d2 };
      }
      if (best) record(cellId, point(best.id));
      return;
    }
    let best: { k: number; t: number; d2: number } | null = null;
    for (let k = 0; k + 1 < ids.length; k += 1) {
      const a = project(point(ids[k]));
      const b = project(point(ids[k + 1]));
      const near = nearestOnSegment(a, b, pointer);
      const z = a.z + near.t * (b.z - a.z);
      if (z >= 0 && z <= 1 && near.d2 <= limit2 && (!best || near.d2 < best.d2)) best = { k, ...near };
    }
    if (!best) return;
    const a = point(ids[best.k]);
    const b = point(ids[best.k + 1]);
    record(cellId, [a[0] + best.t * (b[0] - a[0]), a[1] + best.t * (b[1] - a[1]), a[2] + best.t * (b[2] - a[2])]);
  });
  return hits.sort((p, q) => p.distance - q.distance || p.cellId - q.cellId);
}
