// The scene the workspace viewport shows, chosen from the selected tree item
// (first match): derived values, a test file, run status, results,
// post-processing, picking scenes for materials, selections and
// assignments, the geometry focus, else the project mesh. The facts are
// read from the workspace store by `sceneFacts`; the rules take plain facts.
// Also the project mesh's preview address for the selection filter.
import { meshFileUrl } from "../api/routes";
import { supportIds } from "../authoring/derivationRecipe";
import type { OverlayArtifact } from "../authoring/treeNavigation";
import { regionScopeKind, scopePrefix, type DerivedFocus, type RegionScopeKind } from "./derivedFocus";
import type { SelectionFilter } from "./pickCandidates";
import type { SceneSource } from "./resourceLoader";
import {
  DEFAULT_CONTROLS,
  DEFAULT_LAYERS,
  displayPolicy,
  meshSceneIntent,
  resultSceneIntent,
  type DisplayPolicy,
  type OverlaySource,
  type SceneIntent,
  type SceneName,
  type SceneSourceRecord,
} from "./viewportPolicy";

type Json = Record<string, any>;

export interface SceneItem {
  type: string;
  data?: Json;
}

export interface SceneFacts {
  item: SceneItem | null;
  testVtkUrl: string | null;
  viewportMode: string;
  /** The shown frame of the active result. */
  resultUrl: string | null;
  activeResultJobId: string | null;
  activeResultResourceVersion?: string | null;
  activeResultArtifactId?: string | null;
  /** The active result job has two or more frames. */
  activeResultFrames: number;
  selectedJobId: string | null;
  jobViews: ReadonlyMap<string, Json>;
  meshPreview: { url: string | null; kind: "mesh" | "geometry" };
  /** The pick target of the selected item, when one is current. */
  pickTarget?: { kind: string } | null;
  /** The pick session's active flag; undefined without a session. */
  pickSessionActive?: boolean;
  /** The workspace is in model interaction mode (it counts a pick target). */
  modelInteraction?: boolean;
  resultEdges?: { mesh: boolean; boundary: boolean };
  /** The category ("boundary", "source", "port", ...) of the selected assignment item. */
  assignmentCategory?: string | null;
  /** The derived views switched visible in the tree, and the selected item's own, when it is one. */
  overlays?: { active: readonly OverlayArtifact[]; selected: OverlayArtifact | null };
  /** The selected derived value of the item's job, while a derived value item is selected. */
  derived?: DerivedSceneFacts | null;
}

/** What the scene reads of a selected derived value's job. */
export interface DerivedSceneFacts {
  /** The job's active result set (canonical resource, series, supports, domain ids), or none. */
  resultSet: Json | null;
  /** The selected value's published result ({support, scope, source}), or none. */
  value: Json | null;
  /** The selected value's published evaluation spec, or none. */
  spec: Json | null;
  /** The evaluation being edited, the result set its draft was made on and whether that is outdated. */
  draft: { evaluation: Json; resultSetId: string | null; stale: boolean } | null;
  /** The store's active result path (a resource id). */
  activePath: string | null;
  /** A region pick session of this job and scope kind is running. */
  regionPickActive?: (scopeKind: RegionScopeKind) => boolean;
}

export interface ViewportScene extends SceneIntent {
  display: DisplayPolicy;
  /** The selected derived value's region, drawn over the scene's source, or none. */
  regionSource: SceneSourceRecord | null;
  /** The groups of the region source's cells that the region covers; none without a region source. */
  regionCells: DerivedFocus | null;
}

const EMPTY = (label: string): SceneSourceRecord => ({ kind: "empty", mode: "mesh_preview", label });
const GEOMETRY_ITEMS = new Set(["geometry", "geometry_source", "simulation_geometry"]);
const RUN_STATUS_ITEMS = new Set(["global_result", "job", "job_log", "job_file_group"]);

const jobOf = (facts: SceneFacts): string | null => {
  const id = facts.item?.data?.jobId;
  return typeof id === "string" && id ? id : null;
};

function runStatusScene(facts: SceneFacts, jobId: string | null): SceneIntent {
  const canonical = jobId ? facts.jobViews.get(jobId)?.active_result_set?.canonical : null;
  const url = canonical?.render_url ?? canonical?.url ?? null;
  return {
    scene: "run_status",
    modelDisplay: "mesh_view",
    source: url ? { kind: "job_result", mode: "scalar_result", url, label: "Result" } : EMPTY("No matching result"),
    layers: { ...DEFAULT_LAYERS },
    controls: { ...DEFAULT_CONTROLS },
  };
}

function resultScene(facts: SceneFacts): SceneIntent {
  const test = facts.testVtkUrl;
  const url = test ?? facts.resultUrl;
  const intent = resultSceneIntent(url, test ? "Test VTK" : "Result", { timeSeries: !test && facts.activeResultFrames > 1, edges: facts.resultEdges });
  return intent;
}

function postprocessScene(facts: SceneFacts, jobId: string | null, overlaySources?: OverlaySource[]): SceneIntent {
  const canonical = jobId ? facts.jobViews.get(jobId)?.active_result_set?.canonical : null;
  const url = canonical?.render_url ?? canonical?.url ?? null;
  if (!url) return { scene: "postprocess_result", source: EMPTY("No matching result"), layers: { ...DEFAULT_LAYERS }, controls: { ...DEFAULT_CONTROLS } };
  return {
    scene: "postprocess_result",
    source: { kind: "job_result", mode: "postprocess_result", url, label: String(canonical?.label || "Result") },
    ...(overlaySources ? { overlaySources } : {}),
    layers: { ...DEFAULT_LAYERS, outline: false, scalarField: false },
    controls: { ...DEFAULT_CONTROLS, scalarField: false, timeSeries: false, selection: false },
  };
}

const overlaySource = (a: OverlayArtifact): OverlaySource => ({
  kind: "job_result",
  mode: "postprocess_result",
  url: a.url,
  label: a.label,
  jobId: a.jobId,
  resourceVersion: a.version,
  artifactId: a.artifactId,
  overlayKind: a.overlayKind,
  volumeGlyphs: a.volumeGlyphs,
  overlayKey: `${a.jobId}:${a.path}`,
  presentationKey: a.presentationKey,
  presentation: a.presentation ?? null,
});

/** The overlays of a selected derived view: the job's visible ones with an address and a kind, then the selected one, once per key. */
export function overlaySourcesOf(selected: OverlayArtifact, active: readonly OverlayArtifact[]): OverlaySource[] {
  const seen = new Set<string>();
  const out: OverlaySource[] = [];
  for (const artifact of [...active.filter((a) => a.jobId === selected.jobId && a.url && a.overlayKind), selected]) {
    const source = overlaySource(artifact);
    if (seen.has(source.overlayKey)) continue;
    seen.add(source.overlayKey);
    out.push(source);
  }
  return out;
}

const FIELD_COMPONENTS = new Set(["scalar", "magnitude", "vector"]);
const sameField = (a: Json, b: Json) => a.name === b.name && (a.association ?? null) === (b.association ?? null) && a.component === b.component;

/** The one field a derived value's spec is computed from: its own field, or the field every expression binds; none for a measurement or mixed fields. */
export function singleDerivedField(spec: Json | null): { name: string; association: string | null; component: string } | null {
  if (!spec || spec.kind === "measurement") return null;
  const expressions: Json[] = Array.isArray(spec.expressions) ? spec.expressions : [];
  const fields: Json[] = expressions.length
    ? expressions.flatMap((e) => (Array.isArray(e?.bindings) ? e.bindings : []).map((b: Json) => b?.field).filter(Boolean))
    : spec.field
      ? [spec.field]
      : [];
  const first = fields[0];
  if (!first || typeof first.name !== "string" || !FIELD_COMPONENTS.has(first.component) || !fields.every((f) => sameField(f, first))) return null;
  return { name: first.name, association: first.association ?? null, component: first.component };
}

const renderUrl = (resource: Json): string | null => resource?.render_url ?? resource?.url ?? null;
const fieldSeriesOf = (set: Json | null, result: Json | null): Json | null =>
  result?.source?.kind === "field_series" ? ((Array.isArray(set?.series) ? set.series : []).find((s: Json) => s?.id === result.source.series_id) ?? null) : null;

const jobResultSource = (resource: Json, jobId: string, label: string): SceneSourceRecord => ({
  kind: "job_result",
  mode: "scalar_result",
  url: renderUrl(resource)!,
  label,
  jobId,
  resourceVersion: resource?.version ?? null,
  artifactId: resource?.artifact_id ?? null,
});

/**
 * A derived value's scene: the canonical result of the item's job (a field
 * series value: the series' shown frame, else its first), coloured by the
 * value's field when its spec has one; without a matching result set (none,
 * another one, an outdated draft) nothing to match. The list of a shown job's
 * values, with no draft, shows the shown result.
 */
function derivedValueScene(facts: SceneFacts): SceneIntent {
  const jobId = jobOf(facts);
  const derived = facts.derived ?? null;
  const set = derived?.resultSet ?? null;
  const draft = derived?.draft ?? null;
  const type = facts.item?.type;
  let resource: Json = set?.canonical ?? null;
  let timeSeries = false;
  const series = draft ? null : fieldSeriesOf(set, derived?.value ?? null);
  if (series) {
    const frames: Json[] = Array.isArray(series.frames) ? series.frames : [];
    const shown = jobId === facts.activeResultJobId ? frames.find((f) => f?.resource?.resource_id === derived?.activePath) : null;
    resource = (shown ?? frames[0])?.resource ?? null;
    timeSeries = frames.length > 1;
  } else if (set && !draft && !facts.testVtkUrl && type === "derived_values" && jobId === facts.activeResultJobId) {
    return resultScene({ ...facts, testVtkUrl: null });
  }
  const unmatched = !set || !jobId || (draft && (draft.stale || draft.resultSetId !== set.id)) || (type === "derived_value" && !derived?.value && !draft) || !renderUrl(resource);
  const fieldShown = !draft && !!singleDerivedField(derived?.spec ?? null);
  const modelDisplay = draft ? "mesh_edit" : fieldShown ? undefined : "mesh_view";
  return {
    scene: timeSeries ? "time_series_result" : "solve_result",
    ...(modelDisplay ? { modelDisplay } : {}),
    source: unmatched ? EMPTY("No matching result") : jobResultSource(resource, jobId!, String(resource?.label || "Result")),
    layers: { ...DEFAULT_LAYERS, scalarField: fieldShown },
    controls: { ...DEFAULT_CONTROLS, scalarField: fieldShown, displayLayers: !draft, timeSeries: !draft && timeSeries, selection: false },
  };
}

/** The region of the selected derived value (its scope, or its support's regions over everything), or none (points, distances, no matching result set). */
export function derivedRegionScope(facts: SceneFacts): { jobId: string; scopeKind: RegionScopeKind; ids: number[]; active: boolean } | null {
  const type = facts.item?.type;
  const jobId = jobOf(facts);
  const derived = facts.derived;
  const set = derived?.resultSet;
  if ((type !== "derived_values" && type !== "derived_value") || !jobId || !set) return null;
  const draft = derived.draft;
  if (draft && (draft.stale || draft.resultSetId !== set.id)) return null;
  const result = draft?.evaluation ?? derived.value;
  if (!result || !result.support || result.support === "point" || result.support === "distance") return null;
  const scopeKind = regionScopeKind(result, Number(set.dimension) || null);
  const listed = result.scope?.kind && result.scope.kind !== "all";
  const ids: number[] = listed
    ? (Array.isArray(result.scope.ids) ? result.scope.ids : []).map(Number)
    : scopeKind === "top_domains"
      ? (Array.isArray(set.domain_ids) ? set.domain_ids : []).map(Number)
      : supportIds(set, scopeKind === "boundaries" ? "boundary" : "edge");
  return { jobId, scopeKind, ids, active: !!draft && !!derived.regionPickActive?.(scopeKind) };
}

/**
 * The source drawn as the selected derived value's region: the scene's own
 * for a field series value, else the result set's canonical resource
 * (domains) or its boundary or edge support; none without a region, for a
 * field-coloured value over domains, or for a series over boundaries or edges.
 */
export function derivedRegionSource(facts: SceneFacts): SceneSourceRecord | null {
  const scope = derivedRegionScope(facts);
  if (!scope) return null;
  const derived = facts.derived!;
  const series = !!fieldSeriesOf(derived.resultSet, derived.value);
  if (!derived.draft && scope.scopeKind === "top_domains" && singleDerivedField(derived.spec)) return null;
  if (series && scope.scopeKind !== "top_domains") return null;
  if (series) {
    const source = derivedValueScene(facts).source;
    return source.kind === "job_result" ? source : null;
  }
  const set = derived.resultSet!;
  const supportKind = scope.scopeKind === "boundaries" ? "boundary" : "edge";
  const resource = scope.scopeKind === "top_domains" ? set.canonical : (Array.isArray(set.supports) ? set.supports : []).find((s: Json) => s?.kind === supportKind)?.resource;
  return renderUrl(resource) ? jobResultSource(resource, scope.jobId, "Region") : null;
}

function meshScene(facts: SceneFacts, scene: SceneName, options: { selectionEditing: boolean; domainHighlights: boolean; materialColors: boolean }): SceneIntent {
  const item = facts.item;
  return meshSceneIntent(scene, facts.meshPreview, {
    ...options,
    hasPickTarget: !!facts.pickTarget,
    meshItemWithGeneration: item?.type === "mesh" && !!item.data?.meshGenerationId,
  });
}

/** The scene intent of the selected item (before the display policy). */
export function sceneIntent(facts: SceneFacts): SceneIntent {
  const type = facts.item?.type ?? null;
  const session = facts.pickSessionActive;
  if (type === "derived_values" || type === "derived_value") return derivedValueScene(facts);
  if (facts.testVtkUrl) return resultScene(facts);
  if (type === "empty" && jobOf(facts)) return runStatusScene(facts, null);
  if (type === "result_dataset" || type === "result_view") return resultScene(facts);
  if (type === "job_file") {
    if (facts.item?.data?.artifactKind === "solver_input" || facts.item?.data?.source === "job-input") return runStatusScene(facts, jobOf(facts));
    const overlay = facts.overlays?.selected;
    if (overlay) return postprocessScene(facts, overlay.jobId, overlaySourcesOf(overlay, facts.overlays?.active ?? []));
    return postprocessScene(facts, jobOf(facts) ?? facts.selectedJobId);
  }
  if (type === "derived_views") return postprocessScene(facts, facts.selectedJobId ?? jobOf(facts));
  if (type && RUN_STATUS_ITEMS.has(type)) return runStatusScene(facts, jobOf(facts) ?? (type === "job" ? facts.selectedJobId : null));
  if (facts.modelInteraction && facts.pickTarget) return meshScene(facts, "mesh_overview", { selectionEditing: true, domainHighlights: false, materialColors: true });
  if (type === "material") {
    const indexed = typeof facts.item?.data?.materialIndex === "number";
    if (!indexed) return meshScene(facts, "mesh_overview", { selectionEditing: false, domainHighlights: false, materialColors: true });
    return meshScene(facts, "material_focus", { selectionEditing: session ?? true, domainHighlights: true, materialColors: true });
  }
  if (facts.pickTarget?.kind === "mesh-refinement") return meshScene(facts, "domain_picking", { selectionEditing: session === true, domainHighlights: true, materialColors: false });
  if (type === "selection") return meshScene(facts, "domain_picking", { selectionEditing: session ?? true, domainHighlights: true, materialColors: false });
  if (type === "assignment") return meshScene(facts, "domain_picking", { selectionEditing: !!facts.pickTarget && session === true, domainHighlights: true, materialColors: false });
  if (type && GEOMETRY_ITEMS.has(type)) return meshScene(facts, "domain_focus", { selectionEditing: false, domainHighlights: true, materialColors: false });
  if (!type && facts.viewportMode === "scalar_result" && facts.resultUrl) return resultScene(facts);
  if (!type && facts.viewportMode === "postprocess_result") return postprocessScene(facts, facts.selectedJobId ?? facts.activeResultJobId);
  return meshScene(facts, "mesh_overview", { selectionEditing: false, domainHighlights: false, materialColors: false });
}

/** The scene intent with its display policy. */
export function viewportScene(facts: SceneFacts): ViewportScene {
  const intent = sceneIntent(facts);
  const display = displayPolicy(intent, {
    itemType: facts.item?.type ?? null,
    assignmentCategory: facts.assignmentCategory ?? null,
    physicsView: facts.item?.data?.physicsView ?? null,
    hasPickTarget: !!facts.pickTarget,
    pickSessionActive: facts.pickSessionActive,
    regionScope: derivedRegionScope(facts),
  });
  const regionSource = derivedRegionSource(facts);
  const scope = regionSource ? derivedRegionScope(facts) : null;
  return { ...intent, display, regionSource, regionCells: scope ? { prefix: scopePrefix(scope.scopeKind), ids: scope.ids } : null };
}

/** The loader's source of a scene: job results carry the active result's identity when they show it. */
export function loaderSource(intent: SceneIntent, facts: SceneFacts): SceneSource {
  const s = intent.source;
  if (s.kind === "empty" || !s.url) return { kind: "empty" };
  if (s.kind === "project_mesh") return { kind: "project_mesh", mode: s.mode, url: s.url, label: s.label, geometryPreview: !!s.geometryPreview };
  const showsActive = s.url === facts.resultUrl;
  if (s.jobId) return { kind: "job_result", mode: s.mode, url: s.url, label: s.label, jobId: s.jobId, resourceVersion: s.resourceVersion ?? null, artifactId: s.artifactId ?? null };
  return {
    kind: "job_result",
    mode: s.mode,
    url: s.url,
    label: s.label,
    jobId: s.label === "Test VTK" ? null : showsActive ? facts.activeResultJobId : (jobOf(facts) ?? facts.selectedJobId),
    resourceVersion: showsActive ? (facts.activeResultResourceVersion ?? null) : null,
    artifactId: showsActive ? (facts.activeResultArtifactId ?? null) : null,
  };
}

// --- the project mesh's preview ---------------------------------------------------------

export interface MeshGenerationRecord {
  id: string;
  files?: { name: string; sha256?: string; size?: number }[];
  preview_result_file?: string;
  preview_boundary_file?: string;
  preview_edge_file?: string;
  preview_point_file?: string;
}

export type PreviewRole = "result" | "boundary" | "edge" | "point";

/** Boundary previews smaller than this hold no boundary and are not used. */
export const MIN_BOUNDARY_PREVIEW_BYTES = 512;

/** The preview role a selection filter shows: points and 3-D edges their own, 3-D faces and 2-D edges the boundary, else the result. */
export function previewRoles(filter: SelectionFilter, dimension: number): PreviewRole[] {
  if (filter === "point") return ["point", "result"];
  if (filter === "edge") return dimension === 2 ? ["boundary", "result"] : ["edge", "result"];
  if (filter === "face" && dimension !== 2) return ["boundary", "result"];
  return ["result"];
}

/** The address of a generation's preview file of a role, or null when it has none usable. */
export function previewFileUrl(projectId: string, simulationId: string, generation: MeshGenerationRecord, role: PreviewRole): string | null {
  const name = generation[`preview_${role}_file`];
  if (!name) return null;
  const file = generation.files?.find((f) => f.name === name);
  if (!file) return null;
  if (role === "boundary" && (file.size ?? 0) < MIN_BOUNDARY_PREVIEW_BYTES) return null;
  // "surface" names the layout of the drawn surface (v2: a face between two domains once for each), so that a browser's copy of an older one is not reused.
  const query = new URLSearchParams({ format: "vtp", v: file.sha256 ?? "", surface: "domain-surfaces-v2" });
  return `${meshFileUrl(projectId, simulationId, generation.id, name)}?${query}`;
}

// The addresses found per generation record: the store replaces a record whole when it changes,
// and the viewport asks again on every drawing of the workspace.
const previewUrls = new WeakMap<MeshGenerationRecord, Map<string, string | null>>();

/** The preview the mesh viewport loads for a filter (first usable role). */
export function meshPreviewUrl(projectId: string, simulationId: string, generation: MeshGenerationRecord | null, filter: SelectionFilter, dimension: number): string | null {
  if (!generation) return null;
  let known = previewUrls.get(generation);
  if (!known) previewUrls.set(generation, (known = new Map()));
  const key = `${projectId}/${simulationId}/${filter}/${dimension}`;
  const cached = known.get(key);
  if (cached !== undefined) return cached;
  let found: string | null = null;
  for (const role of previewRoles(filter, dimension)) {
    found = previewFileUrl(projectId, simulationId, generation, role);
    if (found) break;
  }
  known.set(key, found);
  return found;
}

// --- the store's facts ------------------------------------------------------------------

/** The workspace store fields the scene reads. */
export interface SceneStoreLike {
  projectId: string;
  record: { activeSimulationId: string | null };
  selectedItem: SceneItem | null;
  resultVtuUrl: string | null;
  activeResultResourceVersion: string | null;
  activeResultArtifactId: string | null;
  jobs: { activeResultJobId: string | null; resultFrames: unknown[]; selectedJobId: string | null; jobViews: ReadonlyMap<string, Json> };
  mesh: { projectAssets: { mesh: { active?: string | null; generations?: MeshGenerationRecord[] } | null } | null };
  authoring: { params: Json };
  /** The viewport's test file, mode, preview generation and selection filter; the pick session's active flag and the interaction mode. */
  viewport: {
    testVtkUrl: string | null;
    viewportMode: string;
    previewMeshGenerationId: string | null;
    viewportInteraction: { selectionFilter: SelectionFilter };
    viewportPickSession?: { active: boolean } | null;
    viewportInteractionMode?: "model" | "scope";
  };
  /** The pick session's target while valid (model mode included). */
  activeViewportPickInfo?: (evenInModelMode?: boolean) => { kind: string } | null;
  activeOverlayArtifacts?: readonly OverlayArtifact[];
  selectedRenderableJobArtifact?: OverlayArtifact | null;
  derivedSceneFacts?: DerivedSceneFacts | null;
}

/** The generation the mesh viewport shows: the preview generation, else the active one. */
export function shownGeneration(store: SceneStoreLike): MeshGenerationRecord | null {
  const mesh = store.mesh.projectAssets?.mesh;
  const id = store.viewport.previewMeshGenerationId ?? mesh?.active ?? null;
  return (id && mesh?.generations?.find((g) => g?.id === id)) || null;
}

export function modelDimension(store: Pick<SceneStoreLike, "authoring">): number {
  return Number(store.authoring.params?.model?.dimension) === 2 ? 2 : 3;
}

export function sceneFacts(store: SceneStoreLike): SceneFacts {
  const item = store.selectedItem;
  const kind = item?.data?.assignmentKind;
  const generation = shownGeneration(store);
  return {
    item,
    testVtkUrl: store.viewport.testVtkUrl,
    viewportMode: store.viewport.viewportMode,
    resultUrl: store.resultVtuUrl,
    activeResultJobId: store.jobs.activeResultJobId,
    activeResultResourceVersion: store.activeResultResourceVersion,
    activeResultArtifactId: store.activeResultArtifactId,
    activeResultFrames: store.jobs.resultFrames.length,
    selectedJobId: store.jobs.selectedJobId,
    jobViews: store.jobs.jobViews,
    meshPreview: {
      url: store.record.activeSimulationId ? meshPreviewUrl(store.projectId, store.record.activeSimulationId, generation, store.viewport.viewportInteraction.selectionFilter, modelDimension(store)) : null,
      kind: "mesh",
    },
    assignmentCategory: item?.type === "assignment" || item?.type === "assignments" ? (typeof kind === "string" ? kind : null) : null,
    pickTarget: store.activeViewportPickInfo?.(true) ?? null,
    pickSessionActive: store.viewport.viewportPickSession ? store.viewport.viewportPickSession.active : undefined,
    modelInteraction: store.viewport.viewportInteractionMode === "model",
    overlays: { active: store.activeOverlayArtifacts ?? [], selected: store.selectedRenderableJobArtifact ?? null },
    derived: store.derivedSceneFacts ?? null,
  };
}
