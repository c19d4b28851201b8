// What the workspace viewport draws and offers for a scene intent: the
// display policy (task, phase, muted or fixed model, controls, edges), the
// effective layers after the user's choices, and which viewport controls
// are shown.

export type SceneName =
  | "mesh_overview"
  | "material_focus"
  | "domain_picking"
  | "domain_focus"
  | "solve_result"
  | "time_series_result"
  | "postprocess_result"
  | "run_status";

export interface SceneSourceRecord {
  kind: "empty" | "project_mesh" | "job_result";
  mode: "mesh_preview" | "selection_edit" | "scalar_result" | "postprocess_result";
  url?: string | null;
  label: string;
  geometryPreview?: boolean;
  /** A job result's own identity, when it is not the active result's. */
  jobId?: string | null;
  resourceVersion?: string | null;
  artifactId?: string | null;
}

export interface ViewportLayers {
  surface: boolean;
  meshEdges: boolean;
  outline: boolean;
  featureEdges: boolean;
  boundaryHighlights: boolean;
  domainHighlights: boolean;
  materialColors: boolean;
  scalarField: boolean;
  contourLines: boolean;
}

export interface ViewportControls {
  selection: boolean;
  displayLayers: boolean;
  scalarField: boolean;
  timeSeries: boolean;
  camera: boolean;
}

export const DEFAULT_LAYERS: ViewportLayers = {
  surface: true,
  meshEdges: false,
  outline: false,
  featureEdges: false,
  boundaryHighlights: false,
  domainHighlights: false,
  materialColors: false,
  scalarField: false,
  contourLines: false,
};
export const DEFAULT_CONTROLS: ViewportControls = { selection: false, displayLayers: true, scalarField: false, timeSeries: false, camera: true };

/** A derived view drawn over the post-processing scene's result, keyed by job id + ":" + path. */
export interface OverlaySource {
  kind: "job_result";
  mode: "postprocess_result";
  url: string;
  label: string;
  jobId: string;
  resourceVersion: string | null;
  artifactId: string | null;
  overlayKind: "slice" | "streamlines";
  volumeGlyphs: boolean;
  overlayKey: string;
  /** The key of the user's presentation settings of the view, and those settings. */
  presentationKey: string;
  presentation: Record<string, unknown> | null;
}

export interface SceneIntent {
  scene: SceneName;
  modelDisplay?: "mesh_edit" | "mesh_view";
  source: SceneSourceRecord;
  /** The derived views over a post-processing scene's result (the active ones first); absent elsewhere. */
  overlaySources?: OverlaySource[];
  layers: ViewportLayers;
  controls: ViewportControls;
}

export type Task = "result" | "material" | "conditions" | "selection" | "mesh" | "settings";
export type EdgesPolicy = "material" | "mesh" | "feature" | "result";

export interface PolicyControls {
  explosion: boolean;
  surface: boolean;
  opacity: boolean;
  representation: boolean;
  outline: boolean;
  meshCells: boolean;
  resultOpacity: boolean;
}

export interface DisplayPolicy {
  task: Task;
  phase: "picking" | "paused" | "browse";
  muted: boolean;
  fixedModel: boolean;
  controls: PolicyControls;
  materialColors: boolean;
  annotations: { visible: boolean; currentCategory: string | null };
  displayPanel: boolean;
  edges: EdgesPolicy;
}

/** What the policy reads of the workspace's selection state. */
export interface PolicyFacts {
  itemType: string | null;
  /** The category ("boundary", "source", "port", ...) of the item's assignment kind, when it has one. */
  assignmentCategory?: string | null;
  physicsView?: string | null;
  hasPickTarget?: boolean;
  pickSessionActive?: boolean;
  regionScope?: { active: boolean } | null;
}

const CATEGORIES = new Set(["boundary", "source", "port"]);
const isMeshContext = (intent: SceneIntent) => intent.source.kind === "project_mesh" && !intent.source.geometryPreview;
const isScalarSource = (intent: SceneIntent) => intent.source.mode === "scalar_result";

export function displayPolicy(intent: SceneIntent, facts: PolicyFacts): DisplayPolicy {
  const meshContext = isMeshContext(intent);
  const item = facts.itemType;
  let task: Task;
  if (intent.source.kind === "job_result") task = "result";
  else if (item === "material") task = "material";
  else if (
    (facts.assignmentCategory && CATEGORIES.has(facts.assignmentCategory)) ||
    item === "assignment" ||
    item === "assignments" ||
    (item === "problem_type_block" && facts.physicsView !== "domain")
  )
    task = "conditions";
  else if (item === "selection" || facts.hasPickTarget) task = "selection";
  else if (item === "mesh" || !item) task = "mesh";
  else task = "settings";
  const phase = facts.hasPickTarget || facts.regionScope ? (facts.pickSessionActive || facts.regionScope?.active ? "picking" : "paused") : "browse";
  const muted = (meshContext && phase === "paused" && task !== "material") || (!!facts.regionScope && !facts.regionScope.active);
  const fixedModel = !!intent.modelDisplay || (meshContext && task === "material");
  const free = !fixedModel && !muted;
  const scalar = isScalarSource(intent);
  const controls: PolicyControls = {
    explosion: meshContext,
    surface: free,
    opacity: free,
    representation: free && intent.layers.meshEdges && !scalar,
    outline: !scalar,
    meshCells: free && meshContext,
    resultOpacity: !fixedModel && scalar,
  };
  return {
    task,
    phase,
    muted,
    fixedModel,
    controls,
    materialColors: intent.layers.materialColors && (!fixedModel || task === "material"),
    annotations: { visible: meshContext && task === "conditions", currentCategory: facts.assignmentCategory ?? null },
    displayPanel: intent.controls.displayLayers && (meshContext || task === "material" || (intent.modelDisplay !== "mesh_edit" && !intent.controls.selection)),
    edges: meshContext ? (task === "material" ? "material" : intent.layers.meshEdges ? "mesh" : "feature") : "result",
  };
}

export interface ResolvedLayers extends ViewportLayers {
  points: boolean;
  volumes: boolean;
}

export interface UserDisplay {
  renderLayers: Partial<ResolvedLayers>;
  /** Whether the user touched the outline choice. */
  outlineTouched?: boolean;
  representation?: "surface" | "wireframe" | "points";
  opacity?: number;
}

export interface ResolvedDisplay {
  layers: ResolvedLayers;
  controlLayers: ResolvedLayers;
  representation: "surface" | "wireframe" | "points";
  opacity: number;
  edgeStyle: "all" | "feature" | "none";
}

export function resolveViewportLayers(intent: SceneIntent, policy: DisplayPolicy, user: UserDisplay): ResolvedDisplay {
  const choice = user.renderLayers;
  const pick = (key: keyof ResolvedLayers, fallback: boolean) => choice[key] ?? fallback;
  const outlinePreference = user.outlineTouched ? (choice.outline ?? true) : true;
  const scalar = isScalarSource(intent);
  const i = intent.layers;
  let layers: ResolvedLayers;
  if (policy.fixedModel) {
    layers = {
      surface: true,
      meshEdges: i.meshEdges,
      points: false,
      volumes: false,
      featureEdges: false,
      boundaryHighlights: false,
      scalarField: false,
      contourLines: false,
      outline: policy.controls.outline && pick("outline", i.outline),
      domainHighlights: i.domainHighlights,
      materialColors: policy.materialColors,
    };
  } else {
    layers = {
      surface: policy.muted || pick("surface", i.surface),
      meshEdges: i.meshEdges,
      points: policy.controls.meshCells && (choice.points ?? false),
      volumes: policy.controls.meshCells && (choice.volumes ?? false),
      outline: policy.controls.outline && pick("outline", i.outline),
      featureEdges: scalar ? i.featureEdges : pick("featureEdges", i.featureEdges),
      boundaryHighlights: pick("boundaryHighlights", i.boundaryHighlights),
      scalarField: intent.controls.scalarField && pick("scalarField", i.scalarField),
      contourLines: !scalar && pick("contourLines", i.contourLines),
      domainHighlights: i.domainHighlights,
      materialColors: policy.materialColors,
    };
  }
  const controlLayers = { ...layers };
  if (policy.edges === "material") {
    layers.meshEdges = outlinePreference;
    layers.outline = false;
    controlLayers.meshEdges = outlinePreference;
    controlLayers.outline = outlinePreference;
  } else if (policy.edges === "mesh" || policy.edges === "feature") {
    layers.meshEdges = true;
    controlLayers.meshEdges = true;
  }
  return {
    layers,
    controlLayers,
    representation: policy.controls.representation ? (user.representation ?? "surface") : "surface",
    opacity: policy.muted ? 0.2 : policy.fixedModel ? 1 : (user.opacity ?? 1),
    edgeStyle: policy.edges === "mesh" || i.meshEdges ? "all" : policy.edges === "feature" || policy.edges === "material" ? "feature" : "none",
  };
}

export interface ViewportChrome {
  displayPolicy: PolicyControls;
  canProbe: boolean;
  showTimeline: boolean;
  showLayersPanel: boolean;
  showHiddenEntities: boolean;
  geometryPreview: boolean;
  topologyControl: "enabled" | "hidden";
  displayControl: "enabled" | "disabled" | "hidden";
}

export function viewportChrome(intent: SceneIntent, policy: DisplayPolicy, facts: { hasData: boolean; cadAssemblyActive: boolean; hasCadStructure: boolean }): ViewportChrome {
  const resultScene = intent.source.mode === "scalar_result" || intent.source.mode === "postprocess_result";
  const projectMesh = intent.source.kind === "project_mesh";
  const geometryPreview = projectMesh && !!intent.source.geometryPreview;
  return {
    displayPolicy: policy.controls,
    canProbe: !intent.modelDisplay && intent.source.kind === "job_result" && resultScene && facts.hasData,
    showTimeline: intent.modelDisplay !== "mesh_edit" && !intent.controls.selection && resultScene && intent.controls.timeSeries,
    showLayersPanel: policy.displayPanel && facts.hasData,
    showHiddenEntities: projectMesh,
    geometryPreview,
    topologyControl:
      ((geometryPreview || facts.cadAssemblyActive) && facts.hasCadStructure) || (projectMesh && !geometryPreview && !facts.cadAssemblyActive) ? "enabled" : "hidden",
    displayControl: !policy.displayPanel || facts.cadAssemblyActive || intent.source.kind === "empty" ? "hidden" : facts.hasData ? "enabled" : "disabled",
  };
}

export function renderDataDescriptor(source: SceneSourceRecord): { kind: "empty" } | { kind: "data"; url: string; format: "vtp" } {
  return source.kind === "empty" || !source.url ? { kind: "empty" } : { kind: "data", url: source.url, format: "vtp" };
}

export function pickLevel(intent: SceneIntent): "face" | "none" {
  return intent.controls.selection && intent.source.mode === "selection_edit" ? "face" : "none";
}

/** The result scene of a result (or test) file: scalar field on, edges after the result's edge setting. */
export function resultSceneIntent(
  url: string | null,
  label: string,
  options: { timeSeries: boolean; edges?: { mesh: boolean; boundary: boolean } },
): SceneIntent {
  const edges = options.edges ?? { mesh: false, boundary: true };
  const present = !!url;
  return {
    scene: options.timeSeries ? "time_series_result" : "solve_result",
    source: present ? { kind: "job_result", mode: "scalar_result", url, label } : { kind: "empty", mode: "mesh_preview", label: "No Result" },
    layers: { ...DEFAULT_LAYERS, meshEdges: present && edges.mesh, featureEdges: present && edges.boundary, scalarField: true, contourLines: false },
    controls: { ...DEFAULT_CONTROLS, scalarField: true, timeSeries: options.timeSeries, selection: false },
  };
}

/** The mesh scene of the project mesh or geometry preview. */
export function meshSceneIntent(
  scene: SceneName,
  preview: { url: string | null; kind: "mesh" | "geometry" },
  options: { selectionEditing: boolean; domainHighlights: boolean; materialColors: boolean; hasPickTarget: boolean; meshItemWithGeneration: boolean },
): SceneIntent {
  const geometry = preview.kind === "geometry";
  const source: SceneSourceRecord = preview.url
    ? {
        kind: "project_mesh",
        mode: options.hasPickTarget || options.selectionEditing ? "selection_edit" : "mesh_preview",
        url: preview.url,
        label: geometry ? "Geometry Preview" : "Mesh Preview",
        geometryPreview: geometry,
      }
    : { kind: "empty", mode: "mesh_preview", label: "No Mesh" };
  const intent: SceneIntent = {
    scene,
    source,
    layers: {
      ...DEFAULT_LAYERS,
      meshEdges: !geometry && options.meshItemWithGeneration,
      domainHighlights: options.domainHighlights,
      materialColors: options.materialColors,
      scalarField: false,
    },
    controls: { ...DEFAULT_CONTROLS, selection: options.selectionEditing, scalarField: false, timeSeries: false },
  };
  if (options.hasPickTarget) intent.modelDisplay = "mesh_edit";
  return intent;
}
