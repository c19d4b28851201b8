// Picking in the result and mesh viewport: view rays from display points,
// surface hits from the raycaster (worker-built hierarchy, exhaustive until
// it arrives) or screen hits on wire data, less hidden entities, pick
// results by mode and field sampling at a pick.
import type { RenderContext } from "./renderContext";
import { cellCount, polygonStarts, type PolyData } from "./polyDataOps";
import { nearestCorner, nearestEdge } from "./cellQueries";
import { screenHits } from "./screenHits";
import { SurfacePicking } from "./surfacePicking";
import type { Ray, RayHit } from "./surfaceRaycaster";

type Vec3 = [number, number, number];

export type PickMode = "face" | "point" | "edge" | "volume";

export type PickResult =
  | { mode: "face"; faceId: number; volumeId: number | null; position: Vec3; normal: Vec3 | null }
  | { mode: "point"; pointId: number; faceId: number; position: Vec3; normal: Vec3 | null }
  | { mode: "edge"; pointIds: [number, number]; faceId: number; position: Vec3; normal: Vec3 | null }
  | { mode: "volume"; volumeId: number; faceId: number; faceIds: number[]; position: Vec3; normal: Vec3 | null };

export interface FieldSample {
  arrayName: string;
  location: "point" | "cell";
  components: number;
  values: number[];
  magnitude: number | null;
  reflected: boolean;
}

// --- field sampling ---------------------------------------------------------------

function findArray(data: PolyData, name: string): { array: ReturnType<ReturnType<PolyData["getPointData"]>["getArrayByName"]>; location: "point" | "cell" } | null {
  const names = name.startsWith("Mag_") ? [name, name.slice(4)] : [name];
  for (const location of ["point", "cell"] as const) {
    const fields = location === "point" ? data.getPointData() : data.getCellData();
    for (const n of names) {
      const array = fields.getArrayByName(n);
      if (array) return { array, location };
    }
  }
  return null;
}

function sampleRecord(arrayName: string, location: "point" | "cell", values: number[]): FieldSample {
  return { arrayName, location, components: values.length, values, magnitude: values.length >= 3 ? Math.hypot(values[0], values[1], values[2]) : null, reflected: false };
}

/**
 * The field's value at a face pick: interpolated at the hit position inside
 * the polygon's fan triangle that contains it (point data), or the cell's
 * value (cell data). Cell ids count the vertex and line cells first.
 */
export function sampleFieldAtFace(data: PolyData, arrayName: string, cellId: number, position: readonly number[]): FieldSample | null {
  const found = findArray(data, arrayName);
  if (!found?.array) return null;
  const { array, location } = found;
  const n = array.getNumberOfComponents();
  const values = array.getData();
  const offset = cellCount(data.getVerts()) + cellCount(data.getLines());
  if (location === "cell") {
    if (cellId < 0 || cellId >= values.length / n) return null;
    return sampleRecord(array.getName(), "cell", Array.from({ length: n }, (_, c) => values[cellId * n + c]));
  }
  const polys = data.getPolys().getData();
  const at = polygonStarts(polys)[cellId - offset];
  if (at === undefined) return null;
  const size = polys[at];
  const points = data.getPoints().getData();
  const corner = (i: number): Vec3 => [points[3 * i], points[3 * i + 1], points[3 * i + 2]];
  const p0 = polys[at + 1];
  for (let k = 1; k + 1 < size; k += 1) {
    const ids = [p0, polys[at + 1 + k], polys[at + 2 + k]];
    const weights = barycentric(position, corner(ids[0]), corner(ids[1]), corner(ids[2]));
    if (!weights || !weights.every((w) => w >= -1e-6 && w <= 1 + 1e-6)) continue;
    const out = Array.from({ length: n }, (_, c) => weights.reduce((sum, w, j) => sum + w * values[ids[j] * n + c], 0));
    return sampleRecord(array.getName(), "point", out);
  }
  return null;
}

function barycentric(p: readonly number[], a: Vec3, b: Vec3, c: Vec3): [number, number, number] | null {
  const v0 = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const v1 = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
  const v2 = [p[0] - a[0], p[1] - a[1], p[2] - a[2]];
  const dot = (x: number[], y: number[]) => x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  const d00 = dot(v0, v0), d01 = dot(v0, v1), d11 = dot(v1, v1), d20 = dot(v2, v0), d21 = dot(v2, v1);
  const denom = d00 * d11 - d01 * d01;
  if (!(Math.abs(denom) > 0)) return null;
  const v = (d11 * d20 - d01 * d21) / denom;
  const w = (d00 * d21 - d01 * d20) / denom;
  return [1 - v - w, v, w];
}

// --- picking ----------------------------------------------------------------------

/** Hidden entities of picking: polygon cells, point ids, edges ("a:b", smaller id first) and volume ids. */
export interface HiddenPickEntities {
  faces: ReadonlySet<number>;
  points: ReadonlySet<number>;
  edges: ReadonlySet<string>;
  volumes: ReadonlySet<number>;
}

const NO_HIDDEN: HiddenPickEntities = { faces: new Set(), points: new Set(), edges: new Set(), volumes: new Set() };

/** Line and vertex data are hit within this many device pixels of the pointer. */
export const LINE_PICK_TOLERANCE_PX = 5;

export class ViewportPicking {
  readonly surface = new SurfacePicking();
  private data: PolyData | null = null;
  private starts: Uint32Array | null = null;
  private lowerCells: number[][] | null = null;
  private offset = 0;
  private hasPolygons = false;
  private hiddenCells: ReadonlySet<number> = new Set();
  private hidden: HiddenPickEntities = NO_HIDDEN;
  private volumes: ArrayLike<number> | null = null;

  constructor(private readonly ctx: RenderContext) {}

  /** Starts the index of the data set's polygons (on a worker when there is one). */
  attach(data: PolyData | null): void {
    this.surface.detach();
    this.data = data;
    this.starts = null;
    this.lowerCells = null;
    this.hasPolygons = false;
    this.volumes = null;
    if (!data) return;
    this.offset = cellCount(data.getVerts()) + cellCount(data.getLines());
    this.volumes = data.getCellData().getArrayByName("volume_cell_id")?.getData() ?? null;
    const polys = data.getPolys()?.getData();
    if (!polys || polys.length === 0) return;
    this.hasPolygons = true;
    this.surface.attach({ points: Float64Array.from(data.getPoints().getData()), polys: Uint32Array.from(polys), cellIdOffset: this.offset });
  }

  detach(): void {
    this.attach(null);
  }

  setHiddenCells(cells: ReadonlySet<number>): void {
    this.hiddenCells = cells;
  }

  setHiddenEntities(hidden: Partial<HiddenPickEntities>): void {
    this.hidden = { ...NO_HIDDEN, ...hidden };
  }

  private volumeOf(cell: number): number | null {
    const v = this.volumes?.[cell];
    return v !== undefined && Number.isFinite(v) ? Math.round(v) : null;
  }

  /** A cell hidden by the hidden cells, the hidden faces or its hidden volume. */
  isHiddenCell(cell: number): boolean {
    if (this.hiddenCells.has(cell) || this.hidden.faces.has(cell)) return true;
    const volume = this.volumeOf(cell);
    return volume !== null && this.hidden.volumes.has(volume);
  }

  /** The view ray under a point of the canvas (CSS pixels from its top left), near plane to far plane. */
  rayAt(x: number, y: number): Ray | null {
    const canvas = this.ctx.canvas;
    if (!canvas) return null;
    const ratio = this.pixelRatio();
    const dx = x * ratio;
    const dy = canvas.height - y * ratio;
    const near = this.ctx.view.displayToWorld(dx, dy, 0, this.ctx.renderer) as number[];
    const far = this.ctx.view.displayToWorld(dx, dy, 1, this.ctx.renderer) as number[];
    const direction = [far[0] - near[0], far[1] - near[1], far[2] - near[2]];
    return { origin: near, direction, maxDistance: Math.hypot(direction[0], direction[1], direction[2]) };
  }

  private pixelRatio(): number {
    const canvas = this.ctx.canvas;
    return canvas ? canvas.width / Math.max(1, canvas.clientWidth || canvas.width) : 1;
  }

  /**
   * The visible cells in the rectangle between two points (CSS pixels of the
   * canvas), by the hardware selector, less hidden cells and faces; nothing
   * when the selector fails.
   */
  pickCellsInArea(x0: number, y0: number, x1: number, y1: number): number[] {
    const canvas = this.ctx.canvas;
    if (!canvas || !this.data) return [];
    const ratio = this.pixelRatio();
    const flip = (y: number) => canvas.height - 1 - y * ratio;
    try {
      return this.ctx.selectCellsInArea(x0 * ratio, flip(y0), x1 * ratio, flip(y1)).filter((cell) => !this.isHiddenCell(cell));
    } catch (error) {
      console.warn("[HardwareSelectorStrategy] 区域选取失败:", error);
      return [];
    }
  }

  /** Hits under the point, front to back, without hidden cells: surface hits, or on line and vertex data the screen hits. */
  raycastAt(x: number, y: number, maxHits = 64): RayHit[] {
    const ray = this.rayAt(x, y);
    if (!ray || !this.data) return [];
    const hits = this.hasPolygons ? this.surface.intersect(ray, Math.max(64, 4 * maxHits)) : this.lineHits(ray, x, y);
    return hits.filter((h) => !this.isHiddenCell(h.cellId)).slice(0, maxHits);
  }

  private lineHits(ray: Ray, x: number, y: number): RayHit[] {
    const data = this.data!;
    const canvas = this.ctx.canvas!;
    const ratio = this.pixelRatio();
    const points = data.getPoints().getData();
    const view = this.ctx.view;
    const renderer = this.ctx.renderer;
    const hits = screenHits({
      cells: this.lowerCellPoints(),
      vertCount: cellCount(data.getVerts()),
      point: (id) => [points[3 * id], points[3 * id + 1], points[3 * id + 2]],
      project: (w) => {
        const d = view.worldToDisplay(w[0], w[1], w[2], renderer) as number[];
        return { x: d[0], y: canvas.height - d[1], z: d[2] };
      },
      origin: ray.origin,
      pointer: { x: x * ratio, y: y * ratio },
      tolerance: LINE_PICK_TOLERANCE_PX * ratio,
    });
    return hits as unknown as RayHit[];
  }

  /** Point ids of the vertex and line cells, in data set order. */
  private lowerCellPoints(): number[][] {
    if (this.lowerCells) return this.lowerCells;
    const out: number[][] = [];
    for (const array of [this.data!.getVerts(), this.data!.getLines()]) {
      const values = array?.getData() ?? [];
      for (let at = 0; at < values.length; at += values[at] + 1) out.push(Array.from({ length: values[at] }, (_, k) => values[at + 1 + k]));
    }
    this.lowerCells = out;
    return out;
  }

  pickAt(x: number, y: number, mode: PickMode = "face"): PickResult | null {
    const hit = this.raycastAt(x, y, 1)[0];
    return hit ? this.pickResult(hit, mode) : null;
  }

  /** A hit as a pick of the mode; nothing when the picked entity is hidden. */
  pickResult(hit: RayHit, mode: PickMode): PickResult | null {
    const data = this.data;
    if (!data || this.isHiddenCell(hit.cellId)) return null;
    const faceId = hit.cellId;
    if (mode === "face") return { mode, faceId, volumeId: this.volumeOf(faceId), position: hit.position, normal: hit.normal };
    if (mode === "volume") {
      const volumeId = this.volumeOf(faceId);
      if (volumeId === null || !this.volumes || this.hidden.volumes.has(volumeId)) return null;
      const faceIds: number[] = [];
      for (let c = 0; c < this.volumes.length; c += 1) if (Math.round(this.volumes[c]) === volumeId) faceIds.push(c);
      return faceIds.length > 0 ? { mode, volumeId, faceId, faceIds, position: hit.position, normal: hit.normal } : null;
    }
    const ids = this.cellPoints(faceId);
    if (ids.length === 0) return null;
    const point = (i: number): Vec3 => this.point(i);
    if (mode === "point") {
      const pointId = nearestCorner(ids, point, hit.position)!;
      if (this.hidden.points.has(pointId)) return null;
      return { mode, pointId, faceId, position: point(pointId), normal: hit.normal };
    }
    const pointIds = nearestEdge(ids, point, hit.position) ?? [ids[0], ids[0]];
    if (this.hidden.edges.has(`${pointIds[0]}:${pointIds[1]}`)) return null;
    return { mode: "edge", pointIds, faceId, position: hit.position, normal: hit.normal };
  }

  point(id: number): Vec3 {
    const points = this.data!.getPoints().getData();
    return [points[3 * id], points[3 * id + 1], points[3 * id + 2]];
  }

  /** Point ids of a cell (vertex, line or polygon, by data set cell id). */
  cellPoints(cellId: number): number[] {
    const data = this.data;
    if (!data) return [];
    if (cellId < this.offset) return this.lowerCellPoints()[cellId] ?? [];
    const polys = data.getPolys().getData();
    this.starts ??= polygonStarts(polys);
    const at = this.starts[cellId - this.offset];
    if (at === undefined) return [];
    return Array.from({ length: polys[at] }, (_, k) => polys[at + 1 + k]);
  }

  get cellIdOffset(): number {
    return this.offset;
  }
}
