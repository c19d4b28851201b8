// Groups of cells of a drawn data set by model entity (domains, boundary
// facets, regions, CAD points, curves and faces, references), the mapping of
// assignment scopes and hidden entities to cell indices, and the
// de-duplication and equality of highlight requests.
import { DOMAIN_ID_ARRAYS } from "./fieldDescriptors";

/** The drawn data set's cell arrays, as the renderer parsed them. */
export interface DrawnDataSet {
  cellArrays: Map<string, ArrayLike<number>>;
  vertCount: number;
  lineCount: number;
  cellCount: number;
  supportMapping?: unknown;
}

/** The topology side file (version "2.x"). */
export interface MeshTopology {
  version?: string;
  mesh?: { topology?: { surfaceToVolume?: number[]; volumeToSurfaces?: number[][] } };
  bcRefs?: {
    facetToSurfaces?: Record<string, number[]>;
    regionRefToVolumes?: Record<string, number[]>;
    nodeRefToPoints?: Record<string, number[]>;
    edgeRefToEdges?: Record<string, number[]>;
  };
}

export interface GroupIndex {
  faceToVolume: number[];
  volumeToFaceIds: number[][];
  groups: Map<string, number[]>;
  supportMapping?: unknown;
}

export type EntityKind = "point" | "curve" | "face" | "volume";
export const ENTITY_KINDS: EntityKind[] = ["point", "curve", "face", "volume"];

const REFERENCE_ARRAYS: [string, string, number][] = [
  ["facet_refs", "bc", 1],
  ["edge_refs", "edge", 1],
  ["node_refs", "point", 0],
];

const indexCache = new WeakMap<object, { topology: MeshTopology | null; index: GroupIndex }>();

function push(groups: Map<string, number[]>, key: string, cell: number) {
  const list = groups.get(key);
  if (list) list.push(cell);
  else groups.set(key, [cell]);
}

const isVersion2 = (topology: MeshTopology | null | undefined): topology is MeshTopology => typeof topology?.version === "string" && topology.version.startsWith("2.");

/** The index of a data set and its topology, cached per data set (and topology object). */
export function buildGroupIndex(dataSet: DrawnDataSet | null, topology: MeshTopology | null = null): GroupIndex {
  if (dataSet) {
    const cached = indexCache.get(dataSet);
    if (cached && cached.topology === topology) return cached.index;
  }
  const index: GroupIndex = { faceToVolume: [], volumeToFaceIds: [], groups: new Map() };
  if (isVersion2(topology)) {
    index.faceToVolume = [...(topology.mesh?.topology?.surfaceToVolume ?? [])];
    index.volumeToFaceIds = (topology.mesh?.topology?.volumeToSurfaces ?? []).map((l) => [...l]);
    const copyGroups = (prefix: string, map: Record<string, number[]> | undefined) => {
      for (const [id, cells] of Object.entries(map ?? {})) index.groups.set(`${prefix}:${id}`, [...cells]);
    };
    copyGroups("bc", topology.bcRefs?.facetToSurfaces);
    copyGroups("region", topology.bcRefs?.regionRefToVolumes);
    copyGroups("point", topology.bcRefs?.nodeRefToPoints);
    copyGroups("edge", topology.bcRefs?.edgeRefToEdges);
  }
  if (!dataSet) return index;
  if (dataSet.supportMapping !== undefined) index.supportMapping = dataSet.supportMapping;
  const arrays = dataSet.cellArrays;
  if (!isVersion2(topology)) {
    const volumes = arrays.get("volume_cell_id");
    if (volumes) {
      for (let cell = 0; cell < volumes.length; cell += 1) {
        const v = Math.round(volumes[cell]);
        if (!Number.isFinite(v)) continue;
        index.faceToVolume[cell] = v;
        if (v >= 0) (index.volumeToFaceIds[v] ??= []).push(cell);
      }
    }
  }
  const domainName = DOMAIN_ID_ARRAYS.find((name) => arrays.has(name));
  if (domainName) {
    const ids = arrays.get(domainName)!;
    for (let cell = 0; cell < ids.length; cell += 1) {
      const id = Math.round(ids[cell]);
      if (Number.isFinite(id) && id >= 0) push(index.groups, `domain:${id}`, cell);
    }
  }
  const entities = arrays.get("CellEntityIds");
  if (entities) {
    for (let cell = 0; cell < entities.length; cell += 1) {
      const id = Math.round(entities[cell]);
      if (!(id > 0)) continue;
      const kind = cell < dataSet.vertCount ? "point" : cell < dataSet.vertCount + dataSet.lineCount ? "curve" : "face";
      push(index.groups, `${kind}:${id}`, cell);
    }
  }
  for (const [name, prefix, minimum] of REFERENCE_ARRAYS) {
    const refs = arrays.get(name);
    if (!refs) continue;
    const fresh = new Map<string, number[]>();
    for (let cell = 0; cell < refs.length; cell += 1) {
      const id = Math.round(refs[cell]);
      if (!Number.isFinite(id) || id < minimum) continue;
      push(fresh, `${prefix}:${id}`, cell);
      if (name === "node_refs") push(fresh, `edge:${id}`, cell);
    }
    for (const [key, cells] of fresh) index.groups.set(key, cells);
  }
  indexCache.set(dataSet, { topology, index });
  return index;
}

const domainCache = new WeakMap<GroupIndex, Map<string, number[]>>();

/** The "domain:" groups of an index. */
export function domainGroups(index: GroupIndex): Map<string, number[]> {
  let groups = domainCache.get(index);
  if (!groups) {
    groups = new Map([...index.groups].filter(([key]) => key.startsWith("domain:")));
    domainCache.set(index, groups);
  }
  return groups;
}

export interface CadTopology {
  face_volumes?: Record<string, number[]>;
  face_curves?: Record<string, number[]>;
}

/** The cells of one entity. */
export function entityCells(index: GroupIndex, entity: { kind: EntityKind; id: number }, cad: CadTopology | null = null): number[] {
  if (entity.kind === "volume" && cad?.face_volumes) {
    const cells: number[] = [];
    for (const [face, volumes] of Object.entries(cad.face_volumes)) {
      if (volumes.includes(entity.id)) cells.push(...(index.groups.get(`face:${face}`) ?? []));
    }
    return cells.length > 0 ? cells : [...(index.volumeToFaceIds[entity.id] ?? [])];
  }
  return [...(index.groups.get(`${entity.kind}:${entity.id}`) ?? [])];
}

/** Entity kind of a level in a model of the given dimension. */
export function levelKind(dimension: number, level: string | undefined): EntityKind {
  const at = level === "domain" ? dimension : level === "boundary" ? dimension - 1 : level === "edge" ? Math.max(0, dimension - 2) : 0;
  return ENTITY_KINDS[Math.min(3, Math.max(0, at))];
}

export interface BindingEntry {
  entity_level: string;
  physical_tag: number;
  solver_tag: number;
  source_tag?: number;
}

export interface MeshBinding {
  mesh_generation_id: string;
  geometry_generation_id?: string;
  model_dimension: number;
  entries: BindingEntry[];
}

export interface Scope {
  kind: "all" | "direct";
  mesh_generation_id?: string;
  entity_level?: string;
  members?: { region_tag: number }[];
}

export interface ScopeStatus {
  status: "ready" | "empty" | "stale";
  entityKind: EntityKind;
  cellIds: number[];
  memberCount: number;
}

export const bindingKey = (entry: BindingEntry) => `${entry.entity_level === "boundary" ? "bc" : entry.entity_level}:${entry.solver_tag}`;

export interface ScopeContext {
  binding: MeshBinding | null;
  /** Cells of CAD entities when the geometry preview is drawn; null otherwise. */
  geometryPreview?: { cad: CadTopology | null; geometryGenerationId: string | null } | null;
}

function scopeEntries(context: ScopeContext, scope: Scope, level: string): BindingEntry[] | null {
  const binding = context.binding;
  if (!binding || (scope.kind === "direct" && scope.mesh_generation_id !== binding.mesh_generation_id)) return null;
  const atLevel = binding.entries.filter((e) => e.entity_level === level);
  if (scope.kind === "all") return atLevel;
  const tags = new Set((scope.members ?? []).map((m) => m.region_tag));
  return atLevel.filter((e) => tags.has(e.physical_tag));
}

/** The cell lists of a scope, one per binding entry with cells. */
export function scopeCellGroups(context: ScopeContext, index: GroupIndex, scope: Scope, level = "domain"): number[][] {
  const entityLevel = scope.entity_level ?? level;
  const entries = scopeEntries(context, scope, entityLevel) ?? [];
  const kind = levelKind(context.binding?.model_dimension ?? 3, entityLevel);
  const preview = context.geometryPreview;
  return entries
    .map((entry) => {
      if (preview) {
        if (preview.geometryGenerationId !== (context.binding?.geometry_generation_id ?? null)) return [];
        return entityCells(index, { kind, id: entry.source_tag ?? 0 }, preview.cad);
      }
      return [...(index.groups.get(bindingKey(entry)) ?? [])];
    })
    .filter((cells) => cells.length > 0);
}

export function scopeCells(context: ScopeContext, index: GroupIndex, scope: Scope, level = "domain"): ScopeStatus {
  const entityLevel = scope.entity_level ?? level;
  const entityKind = levelKind(context.binding?.model_dimension ?? 3, entityLevel);
  if (scope.kind === "direct" && context.binding && scope.mesh_generation_id !== context.binding.mesh_generation_id) {
    return { status: "stale", entityKind, cellIds: [], memberCount: scope.members?.length ?? 0 };
  }
  const cells = [...new Set(scopeCellGroups(context, index, scope, level).flat())];
  return { status: cells.length > 0 ? "ready" : "empty", entityKind, cellIds: cells, memberCount: scopeEntries(context, scope, entityLevel)?.length ?? 0 };
}

export type HiddenEntities = Partial<Record<EntityKind, Iterable<number>>>;

/** Cells hidden by the user's hidden entities. */
export function hiddenCells(hidden: HiddenEntities, index: GroupIndex, cad: CadTopology | null = null): Set<number> {
  const out = new Set<number>();
  const add = (cells: Iterable<number>) => {
    for (const c of cells) out.add(c);
  };
  const hiddenVolumes = new Set(hidden.volume ?? []);
  const hiddenFaces = new Set(hidden.face ?? []);
  for (const volume of hiddenVolumes) {
    if (cad?.face_volumes) {
      let adjacentWithCells = false;
      for (const [face, volumes] of Object.entries(cad.face_volumes)) {
        if (!volumes.includes(volume)) continue;
        const cells = index.groups.get(`face:${face}`) ?? [];
        if (cells.length > 0) adjacentWithCells = true;
        if (volumes.every((v) => hiddenVolumes.has(v))) {
          hiddenFaces.add(Number(face));
          add(cells);
        }
      }
      if (adjacentWithCells) continue;
    }
    add(entityCells(index, { kind: "volume", id: volume }, cad));
  }
  for (const kind of ["point", "curve", "face"] as const) {
    const ids = kind === "face" ? hiddenFaces : new Set(hidden[kind] ?? []);
    for (const id of ids) add(entityCells(index, { kind, id }, cad));
  }
  if (cad?.face_curves && hiddenFaces.size > 0) {
    const curveFaces = new Map<number, number[]>();
    for (const [face, curves] of Object.entries(cad.face_curves)) for (const c of curves) (curveFaces.get(c) ?? curveFaces.set(c, []).get(c)!).push(Number(face));
    for (const [curve, faces] of curveFaces) if (faces.every((f) => hiddenFaces.has(f))) add(index.groups.get(`curve:${curve}`) ?? []);
  }
  return out;
}

// --- highlight requests -----------------------------------------------------

export interface HighlightStyle {
  color: [number, number, number];
  opacity: number;
  pointSize?: number;
  lineWidth?: number;
}

export interface HighlightSpec extends HighlightStyle {
  key: string;
  kind: string;
  cellIds: readonly number[];
  pointId?: number;
  edgePointIds?: number[];
  outline?: boolean;
  outlineMode?: "silhouette";
}

export type HighlightRole = "selected" | "context-target" | "occluder" | "hover";
export type HighlightShape = "point" | "line" | "surface";

/** The appearance of a role for a shape. */
export function highlightStyle(role: HighlightRole | string, shape: HighlightShape): HighlightStyle {
  const sized = (style: HighlightStyle, pointSize: number, lineWidth: number): HighlightStyle =>
    shape === "point" ? { ...style, pointSize } : shape === "line" ? { ...style, lineWidth } : style;
  if (role === "occluder") return { color: [0.58, 0.65, 0.72], opacity: 0.14 };
  if (role === "selected" || role === "context-target") return sized({ color: [0.08, 0.78, 1], opacity: shape === "surface" ? 0.78 : 0.96 }, 13, 4);
  return sized({ color: [194 / 255, 210 / 255, 222 / 255], opacity: shape === "surface" ? 0.72 : 1 }, 16, 6);
}

const renderKind = (spec: HighlightSpec): HighlightShape => (spec.pointSize !== undefined ? "point" : spec.lineWidth !== undefined ? "line" : "surface");

/** Removes hidden cells and repeated claims; specs left empty are dropped. */
export function dedupeHighlights(specs: readonly HighlightSpec[], hidden: ReadonlySet<number> = new Set()): HighlightSpec[] {
  const out: HighlightSpec[] = [];
  const points = new Set<string>();
  const claimed: Record<HighlightShape, Set<number>> = { point: new Set(), line: new Set(), surface: new Set() };
  for (const spec of specs) {
    if (spec.pointId !== undefined || spec.edgePointIds) {
      const key = spec.pointId !== undefined ? `point:${spec.pointId}` : `edge:${[...spec.edgePointIds!].sort((a, b) => a - b).join(",")}`;
      if (points.has(key)) continue;
      points.add(key);
      out.push(spec);
      continue;
    }
    const shape = renderKind(spec);
    const cells = spec.cellIds.filter((c) => !hidden.has(c) && !claimed[shape].has(c));
    if (cells.length === 0) continue;
    for (const c of cells) claimed[shape].add(c);
    out.push({ ...spec, cellIds: cells });
  }
  return out;
}

const sameList = (a: readonly number[] | undefined, b: readonly number[] | undefined) => a === b || (!!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]));

/** Whether two highlight requests draw the same thing (hover does nothing when equal). */
export function sameHighlight(a: HighlightSpec | null | undefined, b: HighlightSpec | null | undefined): boolean {
  if (!a || !b) return a === b || (!a && !b);
  return (
    a.key === b.key &&
    a.kind === b.kind &&
    a.pointId === b.pointId &&
    a.opacity === b.opacity &&
    a.pointSize === b.pointSize &&
    a.lineWidth === b.lineWidth &&
    !!a.outline === !!b.outline &&
    a.outlineMode === b.outlineMode &&
    sameList(a.color, b.color) &&
    sameList(a.cellIds, b.cellIds) &&
    sameList(a.edgePointIds, b.edgePointIds)
  );
}

/** Whether an entry must be rebuilt (shape changed) rather than recoloured. */
export function highlightNeedsRebuild(a: HighlightSpec, b: HighlightSpec): boolean {
  return (
    a.kind !== b.kind ||
    a.pointId !== b.pointId ||
    a.pointSize !== b.pointSize ||
    a.lineWidth !== b.lineWidth ||
    !!a.outline !== !!b.outline ||
    a.outlineMode !== b.outlineMode ||
    !sameList(a.edgePointIds, b.edgePointIds) ||
    !sameList(a.cellIds, b.cellIds) ||
    (a.outlineMode === "silhouette" && !sameList(a.color, b.color))
  );
}

/** Bounds to fit for a target: centred on it, each axis 1.1 × max(extent, 5 % of the data's diagonal). */
export function focusBounds(target: readonly number[], data: readonly number[]): number[] {
  const diagonal = Math.hypot(data[1] - data[0], data[3] - data[2], data[5] - data[4]);
  const out: number[] = [];
  for (let axis = 0; axis < 3; axis += 1) {
    const centre = (target[2 * axis] + target[2 * axis + 1]) / 2;
    const half = (1.1 * Math.max(target[2 * axis + 1] - target[2 * axis], 0.05 * diagonal)) / 2;
    out.push(centre - half, centre + half);
  }
  return out;
}
