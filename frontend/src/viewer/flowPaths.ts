// The flow animation of streamlines: comets that run along each line in the
// direction of the field. The paths are the overlay's polylines (at most
// 256, taken evenly), each turned to run with its point vectors; each path
// carries four comets spaced a quarter of its length apart, and a global
// phase moves them all.

export const MAX_FLOW_PATHS = 256;
export const COMETS_PER_PATH = 4;
/** The comet's length as a share of its path's length. */
export const COMET_SPAN = 0.045;
const GOLDEN = 0.6180339887498949;
/** The phase advances by this share of a path per millisecond at speed 1. */
const PHASE_PER_MS = 1 / 6000;

export interface FlowPath {
  /** The path's points (x, y, z) in flow order. */
  points: number[][];
  /** Arc length at each point, from 0 to `length`. */
  arc: number[];
  length: number;
  offset: number;
}

/**
 * The paths of a line set: `lines` in the VTK cell layout (count, ids…),
 * `points` flat xyz, `vectors` flat per-point vectors of 2 or 3 components
 * (or none: the lines keep their order).
 */
export function flowPaths(points: ArrayLike<number>, lines: ArrayLike<number>, vectors: ArrayLike<number> | null, components = 3): FlowPath[] {
  const cells: number[][] = [];
  const pointCount = Math.floor(points.length / 3);
  for (let i = 0; i < lines.length; ) {
    const n = lines[i];
    const ids: number[] = [];
    for (let k = 1; k <= n; k += 1) {
      const id = lines[i + k];
      if (Number.isInteger(id) && id >= 0 && id < pointCount) ids.push(id);
    }
    cells.push(ids);
    i += n + 1;
  }
  const candidates = cells.map((ids, index) => ({ ids, index })).filter((c) => c.ids.length >= 2);
  const step = candidates.length > MAX_FLOW_PATHS ? candidates.length / MAX_FLOW_PATHS : 1;
  const chosen = step === 1 ? candidates : Array.from({ length: MAX_FLOW_PATHS }, (_, k) => candidates[Math.floor(k * step)]);
  const point = (id: number) => [points[3 * id], points[3 * id + 1], points[3 * id + 2]];
  const vector = (id: number) => (vectors ? [vectors[components * id], vectors[components * id + 1], components > 2 ? vectors[components * id + 2] : 0] : [0, 0, 0]);
  const paths: FlowPath[] = [];
  for (const { ids, index } of chosen) {
    let along = 0;
    for (let k = 1; k < ids.length; k += 1) {
      const [a, b] = [point(ids[k - 1]), point(ids[k])];
      const [u, v] = [vector(ids[k - 1]), vector(ids[k])];
      along += (b[0] - a[0]) * (u[0] + v[0]) + (b[1] - a[1]) * (u[1] + v[1]) + (b[2] - a[2]) * (u[2] + v[2]);
    }
    const ordered = (Number.isNaN(along) || along >= 0 ? ids : [...ids].reverse()).map(point);
    const arc = [0];
    for (let k = 1; k < ordered.length; k += 1) arc.push(arc[k - 1] + Math.hypot(ordered[k][0] - ordered[k - 1][0], ordered[k][1] - ordered[k - 1][1], ordered[k][2] - ordered[k - 1][2]));
    const length = arc[arc.length - 1];
    if (!(length >= 1e-12)) continue;
    paths.push({ points: ordered, arc, length, offset: (index * GOLDEN) % 1 });
  }
  return paths;
}

/** The point at arc length s of a path. */
function pointAt(path: FlowPath, s: number): number[] {
  const { arc, points } = path;
  let hi = 1;
  while (hi < arc.length - 1 && arc[hi] < s) hi += 1;
  const lo = hi - 1;
  const t = arc[hi] > arc[lo] ? Math.min(1, Math.max(0, (s - arc[lo]) / (arc[hi] - arc[lo]))) : 0;
  return [0, 1, 2].map((c) => points[lo][c] + t * (points[hi][c] - points[lo][c]));
}

/**
 * The comets of a path at a global phase: each a polyline from its tail to
 * its head, following the path's bends.
 */
export function comets(path: FlowPath, phase: number): number[][][] {
  const out: number[][][] = [];
  for (let i = 0; i < COMETS_PER_PATH; i += 1) {
    const head = (((phase + path.offset + i / COMETS_PER_PATH) % 1) + 1) % 1;
    const headS = Math.max(1e-4, head) * path.length;
    const tailS = Math.max(0, head - COMET_SPAN) * path.length;
    const line = [pointAt(path, tailS)];
    for (let k = 0; k < path.arc.length; k += 1) if (path.arc[k] > tailS && path.arc[k] < headS) line.push(path.points[k]);
    line.push(pointAt(path, headS));
    out.push(line);
  }
  return out;
}

/** The phase after `elapsedMs` (at most 100 ms counted) at a speed clamped to 0.5..2. */
export function advancePhase(phase: number, elapsedMs: number, speed: number): number {
  const s = Math.min(2, Math.max(0.5, Number.isFinite(speed) ? speed : 1));
  const dt = Math.min(100, Math.max(0, elapsedMs));
  return (phase + dt * PHASE_PER_MS * s) % 1;
}
