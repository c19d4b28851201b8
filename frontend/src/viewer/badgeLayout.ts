// Where condition badges go on the screen: each badge's anchor point on the
// model (the centroid of the sampled cell nearest the cells' box centre),
// then the layout around the model's projected bounds: a side per badge
// (towards its anchor, kept while within 0.15 of the best), positions along
// the side as close to the anchors as the badges' sizes allow (pool-adjacent
// violators), inside the layout area and clear of the overlay regions; what
// fits nowhere is reported as overflow. Screen coordinates are CSS pixels.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Side = "left" | "right" | "top" | "bottom";
export const SIDES: Side[] = ["right", "bottom", "left", "top"];

export const BADGE_GAP = 8;
export const BOUNDS_DISTANCE = 18;
export const SIDE_HYSTERESIS = 0.15;
export const ELBOW = 12;
export const OVERFLOW_BOX = { width: 180, height: 32 };
/** At most this many cells are looked at to place an anchor. */
export const ANCHOR_SAMPLES = 512;

export interface AnchorCells {
  cells: readonly number[];
  /** Point ids of a cell. */
  cellPoints(cell: number): readonly number[];
  point(id: number): readonly number[];
}

/**
 * The anchor of a badge's cells: every ⌈n/512⌉-th cell is sampled; the one
 * whose centroid lies nearest the centre of the sampled centroids' box gives
 * the anchor. Null without cells.
 */
export function anchorPoint({ cells, cellPoints, point }: AnchorCells): [number, number, number] | null {
  if (cells.length === 0) return null;
  const step = Math.ceil(cells.length / ANCHOR_SAMPLES);
  const centroids: [number, number, number][] = [];
  for (let i = 0; i < cells.length; i += step) {
    const ids = cellPoints(cells[i]);
    if (ids.length === 0) continue;
    const c: [number, number, number] = [0, 0, 0];
    for (const id of ids) {
      const p = point(id);
      for (let k = 0; k < 3; k += 1) c[k] += p[k] / ids.length;
    }
    centroids.push(c);
  }
  if (centroids.length === 0) return null;
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const c of centroids) for (let k = 0; k < 3; k += 1) (lo[k] = Math.min(lo[k], c[k])), (hi[k] = Math.max(hi[k], c[k]));
  const centre = lo.map((l, k) => (l + hi[k]) / 2);
  let best = centroids[0];
  let bestDistance = Infinity;
  for (const c of centroids) {
    const d = (c[0] - centre[0]) ** 2 + (c[1] - centre[1]) ** 2 + (c[2] - centre[2]) ** 2;
    if (d < bestDistance) (best = c), (bestDistance = d);
  }
  return best;
}

export interface LayoutItem {
  key: string;
  anchor: { x: number; y: number };
  width: number;
  height: number;
  priority: number;
}

export interface Placed {
  side: Side;
  rect: Rect;
}

export interface LayoutInput {
  items: readonly LayoutItem[];
  area: Rect;
  obstacles: readonly Rect[];
  /** The model's projected bounds. */
  bounds: Rect;
  previous?: ReadonlyMap<string, Placed>;
}

export interface LayoutResult {
  placed: Map<string, Placed>;
  overflow: { keys: string[]; bounds: { x: number; y: number; width: number } } | null;
}

const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const grow = (r: Rect, by: number): Rect => ({ x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by });
const vertical = (side: Side) => side === "left" || side === "right";

/** Scores of the four sides for an anchor: its offset from the bounds' centre, normalised by the half-sizes. */
export function sideScores(anchor: { x: number; y: number }, bounds: Rect): Record<Side, number> {
  const hw = Math.max(1, bounds.width / 2);
  const hh = Math.max(1, bounds.height / 2);
  const dx = (anchor.x - (bounds.x + hw)) / hw;
  const dy = (anchor.y - (bounds.y + hh)) / hh;
  return { right: dx, left: -dx, bottom: dy, top: -dy };
}

/** The side of a badge: the best scoring one, the previous while it stays within 0.15 of the best. */
export function chooseSide(anchor: { x: number; y: number }, bounds: Rect, previous?: Side): Side {
  const scores = sideScores(anchor, bounds);
  const best = SIDES.reduce((a, b) => (scores[b] > scores[a] ? b : a));
  return previous && scores[previous] >= scores[best] - SIDE_HYSTERESIS ? previous : best;
}

/**
 * Non-overlapping starts p (p[i+1] ≥ p[i] + extent[i] + gap) nearest the
 * desired starts in least squares: isotonic regression of the desired
 * starts less the space the badges before each one take.
 */
export function packAlong(desired: readonly number[], extents: readonly number[], gap = BADGE_GAP): number[] {
  const shift: number[] = [];
  let s = 0;
  for (let i = 0; i < desired.length; i += 1) {
    shift.push(s);
    s += extents[i] + gap;
  }
  const blocks: { sum: number; count: number }[] = [];
  for (let i = 0; i < desired.length; i += 1) {
    blocks.push({ sum: desired[i] - shift[i], count: 1 });
    while (blocks.length > 1 && blocks[blocks.length - 2].sum / blocks[blocks.length - 2].count > blocks[blocks.length - 1].sum / blocks[blocks.length - 1].count) {
      const last = blocks.pop()!;
      blocks[blocks.length - 1].sum += last.sum;
      blocks[blocks.length - 1].count += last.count;
    }
  }
  const out: number[] = [];
  for (const block of blocks) for (let k = 0; k < block.count; k += 1) out.push(block.sum / block.count + shift[out.length]);
  return out;
}

interface SideFit {
  placed: Map<string, Placed>;
  rejected: LayoutItem[];
}

/**
 * Places a side's badges, admitting them by priority: a badge joins when the
 * side still holds all admitted ones with it; the others are returned.
 */
function placeSide(side: Side, items: LayoutItem[], input: LayoutInput, taken: readonly Rect[]): SideFit {
  let admitted: LayoutItem[] = [];
  let fit: SideFit = { placed: new Map(), rejected: [] };
  const rejected: LayoutItem[] = [];
  for (const item of [...items].sort((a, b) => b.priority - a.priority || a.key.localeCompare(b.key))) {
    const trial = layOutSide(side, [...admitted, item], input, taken);
    if (trial.rejected.length === 0) {
      admitted = [...admitted, item];
      fit = trial;
    } else rejected.push(item);
  }
  return { placed: fit.placed, rejected };
}

/** Lays badges along a side in order of position; those that do not fit are returned. */
function layOutSide(side: Side, items: LayoutItem[], input: LayoutInput, taken: readonly Rect[]): SideFit {
  const { area, bounds } = input;
  const placed = new Map<string, Placed>();
  const rejected: LayoutItem[] = [];
  const along = vertical(side);
  const ordered = [...items].sort((a, b) => {
    const pa = input.previous?.get(a.key);
    const pb = input.previous?.get(b.key);
    const at = (i: LayoutItem, p?: Placed) => (p && p.side === side ? (along ? p.rect.y : p.rect.x) : (along ? i.anchor.y - i.height / 2 : i.anchor.x - i.width / 2));
    return at(a, pa) - at(b, pb) || a.key.localeCompare(b.key);
  });
  const extent = (i: LayoutItem) => (along ? i.height : i.width);
  const starts = packAlong(
    ordered.map((i) => (along ? i.anchor.y : i.anchor.x) - extent(i) / 2),
    ordered.map(extent),
  );
  const lo = along ? area.y : area.x;
  const hi = along ? area.y + area.height : area.x + area.width;
  const cross = (i: LayoutItem) => {
    if (side === "right") return bounds.x + bounds.width + BOUNDS_DISTANCE;
    if (side === "left") return bounds.x - BOUNDS_DISTANCE - i.width;
    if (side === "bottom") return bounds.y + bounds.height + BOUNDS_DISTANCE;
    return bounds.y - BOUNDS_DISTANCE - i.height;
  };
  // Badges are laid in order from their packed starts; one that meets an obstacle moves past it.
  let cursor = -Infinity;
  const blockers = [...input.obstacles.map((o) => grow(o, BADGE_GAP)), ...taken];
  ordered.forEach((item, k) => {
    const c = cross(item);
    const rectAt = (start: number): Rect => (along ? { x: c, y: start, width: item.width, height: item.height } : { x: start, y: c, width: item.width, height: item.height });
    const across = rectAt(lo);
    const fitsAcross = along ? across.x >= area.x && across.x + across.width <= area.x + area.width : across.y >= area.y && across.y + across.height <= area.y + area.height;
    let start = Math.max(starts[k], cursor, lo);
    while (fitsAcross && start + extent(item) <= hi) {
      const rect = rectAt(start);
      const hit = [...blockers, ...[...placed.values()].map((q) => grow(q.rect, BADGE_GAP))].find((b) => overlaps(rect, b));
      if (!hit) {
        placed.set(item.key, { side, rect });
        cursor = start + extent(item) + BADGE_GAP;
        return;
      }
      start = along ? hit.y + hit.height : hit.x + hit.width;
    }
    rejected.push(item);
  });
  return { placed, rejected };
}

/** The layout of the badges: every badge on a side, else in the overflow. */
export function layoutBadges(input: LayoutInput): LayoutResult {
  const placed = new Map<string, Placed>();
  const bySide = new Map<Side, LayoutItem[]>(SIDES.map((s) => [s, []]));
  const tried = new Map<string, Set<Side>>();
  // Higher priorities first: they take their side before the others.
  const items = [...input.items].sort((a, b) => b.priority - a.priority || a.key.localeCompare(b.key));
  for (const item of items) {
    const side = chooseSide(item.anchor, input.bounds, input.previous?.get(item.key)?.side);
    bySide.get(side)!.push(item);
    tried.set(item.key, new Set([side]));
  }
  const overflow: string[] = [];
  for (let round = 0; round < SIDES.length; round += 1) {
    let moved = false;
    for (const side of SIDES) {
      const waiting = bySide.get(side)!;
      if (waiting.length === 0) continue;
      bySide.set(side, []);
      const fit = placeSide(side, waiting, input, [...placed.values()].map((p) => grow(p.rect, BADGE_GAP)));
      for (const [key, p] of fit.placed) placed.set(key, p);
      for (const item of fit.rejected) {
        const seen = tried.get(item.key)!;
        const next = SIDES[(SIDES.indexOf(side) + 1) % SIDES.length];
        if (seen.has(next) || seen.size >= SIDES.length) overflow.push(item.key);
        else {
          seen.add(next);
          bySide.get(next)!.push(item);
          moved = true;
        }
      }
    }
    if (!moved) break;
  }
  for (const waiting of bySide.values()) overflow.push(...waiting.map((i) => i.key));
  return { placed, overflow: overflow.length > 0 ? { keys: overflow, bounds: overflowCorner(input, [...placed.values()].map((p) => p.rect)) } : null };
}

/** The first corner of the area (top left, top right, bottom left, bottom right) where the overflow box meets nothing. */
function overflowCorner(input: LayoutInput, taken: readonly Rect[]): { x: number; y: number; width: number } {
  const { area } = input;
  const { width, height } = OVERFLOW_BOX;
  const corners = [
    { x: area.x, y: area.y },
    { x: area.x + area.width - width, y: area.y },
    { x: area.x, y: area.y + area.height - height },
    { x: area.x + area.width - width, y: area.y + area.height - height },
  ];
  const blockers = [...input.obstacles, ...taken];
  const free = corners.find((c) => !blockers.some((b) => overlaps({ ...c, width, height }, b))) ?? corners[0];
  return { ...free, width };
}

/** The leader from an anchor to the badge's near edge, with a 12 px elbow unless they are aligned within 1 px. */
export function leaderPath(anchor: { x: number; y: number }, placed: Placed): { x: number; y: number }[] {
  const r = placed.rect;
  const edge =
    placed.side === "right"
      ? { x: r.x, y: r.y + r.height / 2 }
      : placed.side === "left"
        ? { x: r.x + r.width, y: r.y + r.height / 2 }
        : placed.side === "bottom"
          ? { x: r.x + r.width / 2, y: r.y }
          : { x: r.x + r.width / 2, y: r.y + r.height };
  const aligned = vertical(placed.side) ? Math.abs(anchor.y - edge.y) <= 1 : Math.abs(anchor.x - edge.x) <= 1;
  if (aligned) return [anchor, edge];
  const out = { right: [-ELBOW, 0], left: [ELBOW, 0], bottom: [0, -ELBOW], top: [0, ELBOW] }[placed.side];
  return [anchor, { x: edge.x + out[0], y: edge.y + out[1] }, edge];
}
