// Depth picking without the toolkit: the ray hits under the pointer become an
// ordered list of pick candidates (CAD faces, curves, points and volumes,
// mesh regions and boundaries, calculation regions, result positions), with
// the geometry in front of each (its occluders). The cell lookups come from
// the renderer through `CellQueries`; the hover, depth stack and menu state
// that walks these lists lives in `candidatePicker.ts`.
import type { CadTopology, EntityKind } from "./meshGroups";
import { viewerText } from "./viewerTexts";

export interface CandidateHit {
  cellId: number;
  distance: number;
  position: [number, number, number];
  normal: [number, number, number] | null;
  sourceKey?: string;
}

/** A cell's value of an array: whether the array exists, and the rounded value (NaN when none). */
export interface CellValue {
  hasData: boolean;
  value: number;
}

/** What the renderer answers about the cells of the drawn data set. */
export interface CellQueries {
  cellKind(cell: number): "point" | "curve" | "face";
  /** The CAD entity of a cell, 0 when none. */
  cadEntityId(cell: number): number;
  volumeId(cell: number): CellValue;
  facetRef(cell: number): CellValue;
  edgeRef(cell: number): CellValue;
  pointRef(cell: number): CellValue;
  domainId(cell: number): CellValue;
  /** Cells of a group ("domain:1", "bc:3", "edge:2", "point:0", "face:7", ...). */
  groupCells(key: string): readonly number[];
  volumeCells(volume: number): readonly number[];
  /** CAD curve or point nearest the hit inside the picked cell, 0 when none. */
  snapCurve(cell: number, position: readonly number[]): number;
  snapPoint(cell: number, position: readonly number[]): number;
  /** The physical tag of a domain or boundary (solver tag), when the binding names one. */
  regionTag?(level: "domain" | "boundary", solverTag: number): number | null;
}

export type SceneKind = "empty" | "mesh" | "geometry" | "result" | "postprocess";
export type SelectionFilter = "point" | "edge" | "face" | "volume";
export type ToolKind = "inspect" | "assign" | "region" | "probe" | "position" | "section";
export type RegionScopeKind = "top_domains" | "boundaries" | "edges";

export interface PickTool {
  kind: ToolKind;
  consumer?: string;
  purpose?: string;
  /** Region tool: the scope kind, its readiness and the ids that may be picked. */
  scopeKind?: RegionScopeKind;
  ready?: boolean;
  availableIds?: readonly number[];
}

export type Classification = "external" | "internal" | "orphan" | "unknown";

export type CandidateTarget =
  | { kind: "cad-entity"; entity: { kind: EntityKind; id: number }; classification: Classification | null; adjacentVolumes: number[] }
  | { kind: "calculation-region"; scopeKind: RegionScopeKind; id: number }
  | { kind: "mesh-element"; cellId: number; facetRef: number | null; volumeId: number | null; domainId: number | null; regionTag?: number | null; pointRef?: number | null; edgeRef?: number | null }
  | { kind: "result-sample" | "postprocess-position"; cellId: number };

export type HighlightShape = "surface" | "line" | "point";

export interface CandidateHighlight {
  key: "viewport-candidate";
  kind: "face" | "volume" | "point" | "edge";
  /** Shared with the group index (never changed). */
  cellIds: readonly number[];
  shape: HighlightShape;
  pointId?: number;
  edgePointIds?: [number, number];
}

export interface Candidate {
  key: string;
  target: CandidateTarget;
  hit: CandidateHit;
  highlight: CandidateHighlight | null;
  occluderCellIds: readonly number[];
}

export interface HiddenEntitySets {
  point?: ReadonlySet<number>;
  curve?: ReadonlySet<number>;
  face?: ReadonlySet<number>;
  volume?: ReadonlySet<number>;
}

export interface CandidateContext {
  scene: SceneKind;
  tool: PickTool;
  filter: SelectionFilter;
  /** A 2-D model (planar editing). */
  planar: boolean;
  cad: CadTopology | null;
  hidden: HiddenEntitySets;
}

export const DEFAULT_CANDIDATE_LIMIT = 16;
/** Two hits this close (relative, at least absolute for small distances) lie in one depth layer. */
export const LAYER_TOLERANCE = 1e-8;

/** Whether the pointer may pick at all in this scene with this tool. */
export function pickingAllowed(scene: SceneKind, tool: PickTool): boolean {
  if (scene === "empty") return false;
  if (tool.kind === "region") return tool.ready === true;
  return true;
}

/** How many ray hits a query of `limit` candidates asks for. */
export const hitBudget = (limit: number) => Math.max(32, 4 * limit);

const valid = (v: CellValue, minimum: number): number | null => (v.hasData && Number.isFinite(v.value) && v.value >= minimum ? v.value : null);

function shapeOf(queries: CellQueries, cells: readonly number[]): HighlightShape {
  const kind = cells.length > 0 ? queries.cellKind(cells[0]) : "face";
  return kind === "point" ? "point" : kind === "curve" ? "line" : "surface";
}

const highlight = (kind: CandidateHighlight["kind"], cells: readonly number[], shape: HighlightShape): CandidateHighlight => ({ key: "viewport-candidate", kind, cellIds: cells, shape });

/** Face classification by the number of volumes next to it. */
export function classifyFace(face: number, cad: CadTopology | null): Classification {
  if (!cad?.face_volumes) return "unknown";
  const volumes = cad.face_volumes[String(face)] ?? [];
  return volumes.length === 0 ? "orphan" : volumes.length === 1 ? "external" : "internal";
}

const adjacentVolumes = (face: number, cad: CadTopology | null): number[] => [...(cad?.face_volumes?.[String(face)] ?? [])];

// --- candidate building -----------------------------------------------------------

class CandidateList {
  readonly items: Candidate[] = [];
  private readonly keys = new Set<string>();
  constructor(readonly limit: number) {}
  get full(): boolean {
    return this.items.length >= this.limit;
  }
  has(key: string): boolean {
    return this.keys.has(key);
  }
  add(candidate: Candidate): void {
    if (this.full || this.keys.has(candidate.key)) return;
    this.keys.add(candidate.key);
    this.items.push(candidate);
  }
  get last(): Candidate | undefined {
    return this.items[this.items.length - 1];
  }
}

function meshRegions(hits: readonly CandidateHit[], q: CellQueries, ctx: CandidateContext, list: CandidateList): boolean {
  const carries = hits.some((h) => valid(q.domainId(h.cellId), 0) !== null || valid(q.facetRef(h.cellId), 1) !== null);
  if (!carries) return false;
  const wholeRegion = ctx.filter === "volume" || (ctx.filter === "face" && ctx.planar);
  for (const hit of hits) {
    if (list.full) break;
    if (wholeRegion) {
      const domain = valid(q.domainId(hit.cellId), 0);
      if (domain === null) continue;
      const cells = q.groupCells(`domain:${domain}`);
      if (cells.length === 0) continue;
      list.add({
        key: `mesh-domain:${domain}`,
        target: { kind: "mesh-element", cellId: hit.cellId, facetRef: null, volumeId: null, domainId: domain, regionTag: q.regionTag?.("domain", domain) ?? null },
        hit,
        highlight: highlight(ctx.planar ? "face" : "volume", cells, shapeOf(q, cells)),
        occluderCellIds: cells,
      });
      continue;
    }
    const facet = valid(q.facetRef(hit.cellId), 1);
    if (facet === null) continue;
    const cells = q.groupCells(`bc:${facet}`);
    if (cells.length === 0) continue;
    list.add({
      key: `mesh-boundary:${facet}`,
      target: { kind: "mesh-element", cellId: hit.cellId, facetRef: facet, volumeId: null, domainId: null, regionTag: q.regionTag?.("boundary", facet) ?? null },
      hit,
      highlight: highlight(ctx.filter === "edge" ? "edge" : "face", cells, shapeOf(q, cells)),
      occluderCellIds: cells,
    });
  }
  return true;
}

function meshReferences(hits: readonly CandidateHit[], q: CellQueries, ctx: CandidateContext, list: CandidateList): void {
  const point = ctx.filter === "point";
  for (const hit of hits) {
    if (list.full) break;
    const ref = point ? valid(q.pointRef(hit.cellId), 0) : valid(q.edgeRef(hit.cellId), 1);
    if (ref === null) continue;
    const cells = q.groupCells(`${point ? "point" : "edge"}:${ref}`);
    if (cells.length === 0) continue;
    list.add({
      key: `${point ? "mesh-point" : "mesh-edge"}:${ref}`,
      target: { kind: "mesh-element", cellId: hit.cellId, facetRef: null, volumeId: null, domainId: null, pointRef: point ? ref : null, edgeRef: point ? null : ref },
      hit,
      highlight: highlight(point ? "point" : "edge", cells, point ? "point" : "line"),
      occluderCellIds: [hit.cellId],
    });
  }
}

const REGION_GROUPS: Record<RegionScopeKind, { prefix: string; value: (q: CellQueries, cell: number) => number | null }> = {
  top_domains: { prefix: "domain", value: (q, c) => valid(q.domainId(c), 0) },
  boundaries: { prefix: "bc", value: (q, c) => valid(q.facetRef(c), 1) },
  edges: { prefix: "edge", value: (q, c) => valid(q.edgeRef(c), 1) },
};

function calculationRegions(hits: readonly CandidateHit[], q: CellQueries, tool: PickTool, list: CandidateList): void {
  const scopeKind = tool.scopeKind ?? "top_domains";
  const { prefix, value } = REGION_GROUPS[scopeKind];
  const available = new Set(tool.availableIds ?? []);
  for (const hit of hits) {
    if (list.full) break;
    const id = value(q, hit.cellId);
    if (id === null || !available.has(id)) continue;
    const cells = q.groupCells(`${prefix}:${id}`);
    if (cells.length === 0) continue;
    const shape = scopeKind === "edges" ? "line" : shapeOf(q, cells);
    list.add({
      key: `calculation-region:${scopeKind}:${id}`,
      target: { kind: "calculation-region", scopeKind, id },
      hit,
      highlight: highlight(scopeKind === "top_domains" ? "volume" : scopeKind === "edges" ? "edge" : "face", cells, shape),
      occluderCellIds: cells,
    });
  }
}

function resultPositions(hits: readonly CandidateHit[], scene: SceneKind, list: CandidateList, withHighlight: boolean): void {
  const kind = scene === "postprocess" ? "postprocess-position" : "result-sample";
  for (const hit of hits.slice(0, DEFAULT_CANDIDATE_LIMIT)) {
    list.add({
      key: [kind, ...(hit.sourceKey ? [hit.sourceKey] : []), hit.cellId].join(":"),
      target: { kind, cellId: hit.cellId },
      hit,
      highlight: withHighlight ? highlight("face", [hit.cellId], "surface") : null,
      occluderCellIds: [hit.cellId],
    });
  }
}

/** The cells of a hit's CAD face, else of its facet reference. */
function faceOrFacetCells(q: CellQueries, cell: number): readonly number[] {
  const face = q.cellKind(cell) === "face" ? q.cadEntityId(cell) : 0;
  if (face > 0) {
    const cells = q.groupCells(`face:${face}`);
    if (cells.length > 0) return cells;
  }
  const facet = valid(q.facetRef(cell), 1);
  return facet !== null ? q.groupCells(`bc:${facet}`) : [];
}

/** The mesh-element candidate of a hit: by volume, facet or (whole-region mode) domain. */
export function meshElementCandidate(hit: CandidateHit, q: CellQueries, wholeRegion: boolean, volumeId?: number | null): Candidate | null {
  const volume = volumeId ?? valid(q.volumeId(hit.cellId), 1);
  const facet = valid(q.facetRef(hit.cellId), 1);
  const domain = wholeRegion ? valid(q.domainId(hit.cellId), 0) : null;
  let cells: readonly number[] = [];
  let key = "";
  if (volume !== null && volume > 0) {
    cells = q.volumeCells(volume);
    key = `mesh:volume:${volume}`;
  } else if (facet !== null) {
    cells = q.groupCells(`bc:${facet}`);
    key = `mesh:facet:${facet}`;
  } else if (domain !== null) {
    cells = q.groupCells(`domain:${domain}`);
    key = `mesh:domain:${domain}`;
  }
  if (cells.length === 0) return null;
  const solid = (volume !== null && volume > 0) || domain !== null;
  const front = solid ? faceOrFacetCells(q, hit.cellId) : [];
  return {
    key,
    target: { kind: "mesh-element", cellId: hit.cellId, facetRef: facet, volumeId: volume !== null && volume > 0 ? volume : null, domainId: domain },
    hit,
    highlight: highlight(solid ? "volume" : "face", cells, "surface"),
    occluderCellIds: front.length > 0 ? front : cells,
  };
}

function cadFaces(hits: readonly CandidateHit[], q: CellQueries, ctx: CandidateContext, list: CandidateList): void {
  for (const hit of hits) {
    if (list.full) break;
    const face = q.cellKind(hit.cellId) === "face" ? q.cadEntityId(hit.cellId) : 0;
    if (face > 0) {
      const key = `cad:face:${face}`;
      if (list.has(key) || ctx.hidden.face?.has(face)) continue;
      const cells = q.groupCells(`face:${face}`);
      const occluders = cells.length > 0 ? cells : faceOrFacetCells(q, hit.cellId);
      list.add({
        key,
        target: { kind: "cad-entity", entity: { kind: "face", id: face }, classification: classifyFace(face, ctx.cad), adjacentVolumes: adjacentVolumes(face, ctx.cad) },
        hit,
        highlight: highlight("face", cells, "surface"),
        occluderCellIds: occluders,
      });
      continue;
    }
    const element = meshElementCandidate(hit, q, false);
    if (element) list.add(element);
  }
}

function cadCurvesOrPoints(hits: readonly CandidateHit[], q: CellQueries, ctx: CandidateContext, list: CandidateList): void {
  const point = ctx.filter === "point";
  const kind: EntityKind = point ? "point" : "curve";
  for (const hit of hits) {
    if (list.full) break;
    const own = q.cellKind(hit.cellId) === kind ? q.cadEntityId(hit.cellId) : 0;
    const id = own > 0 ? own : point ? q.snapPoint(hit.cellId, hit.position) : q.snapCurve(hit.cellId, hit.position);
    const key = `cad:${kind}:${id}`;
    if (!(id > 0) || list.has(key) || ctx.hidden[kind]?.has(id)) continue;
    const cells = q.groupCells(`${kind}:${id}`);
    const front = faceOrFacetCells(q, hit.cellId);
    list.add({
      key,
      target: { kind: "cad-entity", entity: { kind, id }, classification: null, adjacentVolumes: [] },
      hit,
      highlight: highlight(point ? "point" : "edge", cells, point ? "point" : "line"),
      occluderCellIds: front.length > 0 ? front : [hit.cellId],
    });
  }
}

/** Hits grouped into depth layers: within 1e-8 × max(1, |d1|, |d2|) of the first hit of the layer. */
export function depthLayers<T extends { distance: number }>(hits: readonly T[]): T[][] {
  const layers: T[][] = [];
  for (const hit of hits) {
    const layer = layers[layers.length - 1];
    const first = layer?.[0];
    if (first && Math.abs(hit.distance - first.distance) <= LAYER_TOLERANCE * Math.max(1, Math.abs(first.distance), Math.abs(hit.distance))) layer.push(hit);
    else layers.push([hit]);
  }
  return layers;
}

/**
 * The volume walk: front to back, each depth layer's CAD faces toggle the
 * volumes they bound (an odd count crosses the volume); a volume newly
 * opened becomes a candidate with the faces crossed before it as occluders.
 */
function volumeWalk(hits: readonly CandidateHit[], q: CellQueries, ctx: CandidateContext, list: CandidateList): void {
  const open = new Set<number>();
  let pending: number[] = [];
  for (const layer of depthLayers(hits)) {
    const faces = new Map<number, CandidateHit>();
    const aside: CandidateHit[] = [];
    for (const hit of layer) {
      const face = q.cellKind(hit.cellId) === "face" ? q.cadEntityId(hit.cellId) : 0;
      if (face > 0 && adjacentVolumes(face, ctx.cad).length > 0) {
        if (!faces.has(face)) faces.set(face, hit);
      } else aside.push(hit);
    }
    const counts = new Map<number, number>();
    for (const face of faces.keys()) for (const v of adjacentVolumes(face, ctx.cad)) counts.set(v, (counts.get(v) ?? 0) + 1);
    const opened: number[] = [];
    for (const [volume, count] of counts) {
      if (count % 2 === 0) continue;
      if (open.has(volume)) open.delete(volume);
      else {
        open.add(volume);
        opened.push(volume);
      }
    }
    const entering = new Set<number>();
    for (const volume of opened) {
      const key = `cad:volume:${volume}`;
      if (list.has(key) || ctx.hidden.volume?.has(volume)) continue;
      const through = [...faces].filter(([face]) => adjacentVolumes(face, ctx.cad).includes(volume));
      const [firstFace, firstHit] = through[0];
      for (const [face] of through) entering.add(face);
      const faceCells = through.flatMap(([face]) => q.groupCells(`face:${face}`));
      list.add({
        key,
        target: { kind: "cad-entity", entity: { kind: "volume", id: volume }, classification: null, adjacentVolumes: adjacentVolumes(firstFace, ctx.cad) },
        hit: firstHit,
        highlight: highlight("volume", q.volumeCells(volume), "surface"),
        occluderCellIds: [...pending, ...faceCells],
      });
      pending = [];
    }
    for (const face of faces.keys()) if (!entering.has(face)) pending.push(...q.groupCells(`face:${face}`));
    for (const hit of aside) {
      const element = meshElementCandidate(hit, q, false);
      if (!element) continue;
      const last = list.last;
      if (list.has(element.key)) {
        if (last) last.occluderCellIds = [...last.occluderCellIds, ...element.occluderCellIds];
        continue;
      }
      list.add(element);
    }
  }
}

/** The pick candidates of the hits (front to back), in the rules' order. */
export function buildCandidates(hits: readonly CandidateHit[], queries: CellQueries, ctx: CandidateContext, limit = DEFAULT_CANDIDATE_LIMIT): Candidate[] {
  const list = new CandidateList(limit);
  const { scene, tool, filter } = ctx;
  const meshTool = scene === "mesh" && (tool.kind === "inspect" || tool.kind === "assign");
  if (meshTool && (filter === "face" || filter === "volume" || (filter === "edge" && ctx.planar))) {
    if (meshRegions(hits, queries, ctx, list)) return list.items;
  }
  if (meshTool && (filter === "point" || (filter === "edge" && !ctx.planar))) {
    meshReferences(hits, queries, ctx, list);
    if (list.items.length > 0) return list.items;
  }
  if (tool.kind === "region") {
    calculationRegions(hits, queries, tool, list);
    return list.items;
  }
  if (scene === "result" || scene === "postprocess") {
    // Positions without highlight for the position tools; the inspect tool
    // hovers and selects the cell under the pointer.
    resultPositions(hits, scene, list, tool.kind === "inspect");
    return list.items;
  }
  if (filter === "volume") volumeWalk(hits, queries, ctx, list);
  else if (filter === "edge" || filter === "point") cadCurvesOrPoints(hits, queries, ctx, list);
  else cadFaces(hits, queries, ctx, list);
  return list.items;
}

// --- readouts -------------------------------------------------------------------------

export type Translate = (key: string, values?: Record<string, string | number>) => string;

const KIND_LABELS: Record<EntityKind, string> = {
  point: "cae.entity.kind.point",
  curve: "cae.entity.kind.curve",
  face: "cae.entity.kind.face",
  volume: "cae.entity.kind.volume",
};
const REGION_KINDS: Record<RegionScopeKind, EntityKind> = { top_domains: "volume", boundaries: "face", edges: "curve" };
const CLASSIFICATION_LABELS: Record<Classification, string> = {
  external: "cae.depthSelection.external",
  internal: "cae.depthSelection.internal",
  orphan: "cae.depthSelection.orphan",
  unknown: "cae.depthSelection.unknown",
};

const PICK_HINTS: Record<string, string> = {
  material: "viewport.context.materialHint",
  assignment: "viewport.context.assignmentHint",
  "structural-domain": "viewport.context.assignmentHint",
  "result-request": "viewport.context.assignmentHint",
  "mesh-refinement": "viewport.context.refinementHint",
  selection: "viewport.context.selectionHint",
};

/** The status bar's text for an active pick session (the mesh and the CAD assembly viewport's alike), else undefined. */
export function pickSessionHint(session: { active: boolean; target: { kind: string } } | null | undefined, t: Translate, language: string): string | undefined {
  if (!session?.active) return undefined;
  if (session.target.kind === "mesh-region") return viewerText(language, "regionDraftPickHint");
  const hint = PICK_HINTS[session.target.kind];
  return hint ? t(hint) : undefined;
}

/** The status bar's text for a candidate. */
export function candidateLabel(candidate: Candidate, t: Translate): string {
  const target = candidate.target;
  switch (target.kind) {
    case "calculation-region":
      return `${t(KIND_LABELS[REGION_KINDS[target.scopeKind]])} #${target.id}`;
    case "cad-entity": {
      const parts = [`${t(KIND_LABELS[target.entity.kind])} #${target.entity.id}`];
      if (target.classification) {
        parts.push(t(CLASSIFICATION_LABELS[target.classification]));
        if (target.adjacentVolumes.length > 0) parts.push(target.adjacentVolumes.map((v) => `#${v}`).join(" ↔ "));
      }
      return parts.join(" · ");
    }
    case "mesh-element": {
      const h = candidate.highlight;
      let label: string;
      if (h?.pointId !== undefined) label = `${t(KIND_LABELS.point)} #${h.pointId}`;
      else if (h?.edgePointIds) label = `${t(KIND_LABELS.curve)} #${h.edgePointIds.join(" - ")}`;
      else if (target.domainId !== null) label = `${t("cae.contextMenu.meshRegion")} #${target.regionTag ?? target.domainId}`;
      else if (target.facetRef !== null) label = `${t(KIND_LABELS.face)} #${target.regionTag ?? target.facetRef}`;
      else if (target.pointRef != null) label = `${t(KIND_LABELS.point)} #${target.pointRef}`;
      else if (target.edgeRef != null) label = `${t(KIND_LABELS.curve)} #${target.edgeRef}`;
      else label = `${t("cae.contextMenu.meshElement")} #${target.cellId}`;
      return target.volumeId !== null ? `${label} · V#${target.volumeId}` : label;
    }
    default:
      return `${t(target.kind === "postprocess-position" ? "cae.contextMenu.postprocessPosition" : "cae.contextMenu.resultPosition")} · cell #${target.cellId}`;
  }
}

export const MENU_WIDTH_RESERVE = 296;
export const MENU_HEIGHT_RESERVE = 96;

/** Where the context menu opens: the pointer clamped to [8, width − 296] × [8, height − 96], never below 8. */
export function contextMenuPosition(pointer: { x: number; y: number }, viewport: { width: number; height: number }): { x: number; y: number } {
  return {
    x: Math.max(8, Math.min(pointer.x, viewport.width - MENU_WIDTH_RESERVE)),
    y: Math.max(8, Math.min(pointer.y, viewport.height - MENU_HEIGHT_RESERVE)),
  };
}
