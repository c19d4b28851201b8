// The project tree model: the workflow sections of a simulation with their
// items, the jobs with their results, and the issue badges. A pure function
// of the workspace state; labels are the fixed English texts that the tree
// view replaces by dictionary texts.
import type { Json } from "./commandEngine";
import { jobLabel } from "./jobSummary";
import { baseProblemType, coupledPhysics, problemCapabilities, problemTypeEntry } from "./physicsCatalog";
import { normalizeJobStatus, isTerminalJobStatus, type ValidationIssue } from "./workflow";

export type NodeStatus = "ok" | "warning" | "error" | "dirty" | "available" | "failed" | "not_started";
export interface TreeNode {
  id: string;
  label: string;
  type: string;
  source?: "project-file" | "result-control-json" | "job-result";
  jsonPath?: string;
  validationPath?: string;
  selectable?: boolean;
  addable?: "material" | "result_request";
  visible?: boolean;
  status?: NodeStatus;
  data?: Record<string, Json>;
  children?: TreeNode[];
}

/** The seven workflow sections, empty: the tree before a document is loaded. */
export function initialTreeData(): TreeNode[] {
  return [
    { id: "global-settings", label: "Global Settings", type: "base_settings" },
    { id: "geometry-source", label: "Geometry", type: "geometry_source" },
    { id: "mesh", label: "Mesh", type: "mesh" },
    { id: "materials", label: "Materials", type: "material" },
    { id: "physics", label: "Physics", type: "problem_type_block" },
    { id: "result-control", label: "Result Control", type: "result_control" },
    { id: "run-results", label: "Run & Results", type: "run_results" },
  ];
}

export interface TreeInput {
  params: Json;
  resultControl: Json;
  activeSimulationId: string | null;
  geometryLibrary: Json;
  /** The active simulation's mesh: {active, generations}. */
  mesh: Json;
  jobs: Json[];
  jobViews: ReadonlyMap<string, Json>;
  diagnostics: ValidationIssue[];
  /** The dictionary of the interface language. */
  t: (key: string, values?: Record<string, unknown>) => string;
  /** The translated label of a result quantity for a physics, when one is known. */
  quantityLabel?: (quantity: string, physics: string) => string | null;
  /** The active simulation's CAD topology ({volumes, faces, curves}), when prepared. */
  cadTopology?: Json;
  /** The named selection catalog. */
  selections?: Json;
  /** Whether the active simulation is made from a geometry (an imported mesh has no CAD topology). */
  cadSource?: boolean;
}

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const listOf = (v: unknown): Json[] => (Array.isArray(v) ? v : []);
const enc = encodeURIComponent;
const isDimension2 = (params: Json) => params?.model?.dimension === 2 || params?.model?.dimension === "2";

function globalSettings(params: Json): TreeNode {
  const type = String(params?.model?.problem_type ?? "");
  const global = (id: string, label: string, jsonPath: string, field: string): TreeNode => ({
    id,
    label,
    type: "global",
    jsonPath,
    data: { globalField: field },
  });
  const children: TreeNode[] = [
    global("global-problemtype", `Problem Type: ${problemTypeEntry(type)?.name ?? type}`, "/model/problem_type", "ProblemType"),
    global("global-dimension", "Dimension", "/model/dimension", "Dimension"),
    global("global-unit", "Unit Settings", "/unit_preferences", "UnitSettings"),
  ];
  if (isDimension2(params)) {
    children.push(global("global-nr-sym", "Nr. Symmetry Sectors", "/model/nr_sym", "nr_sym"));
    children.push(global("global-thickness", "Thickness", "/model/thickness", "thickness"));
  }
  children.push({
    id: "global-parameters",
    label: "Parameters",
    type: "items_block",
    jsonPath: "/global_parameters",
    children: listOf(params?.global_parameters).map((p, i) => ({
      id: `global-parameter:${p?.id ?? i}`,
      label: String(p?.name ?? p?.id ?? ""),
      type: "global_parameter",
      jsonPath: `/global_parameters/${i}`,
    })),
  });
  children.push({ id: "parameter-scan", label: "Parameter scan", type: "items_block", jsonPath: "/scan" });
  return { id: "global-settings", label: "Global Settings", type: "base_settings", jsonPath: "/", children };
}

function geometrySection(library: Json): TreeNode {
  const items = listOf(library?.items);
  return {
    id: "geometry-source",
    label: "Geometry",
    type: "geometry_source",
    selectable: true,
    status: items.length > 0 ? "ok" : "warning",
    children: items.map((item) => ({
      id: `geometry-item-${item?.id}`,
      label: text(item?.name) || text(item?.original_name) || text(item?.source_name),
      type: "geometry",
      status: item?.id === library?.active_id ? "ok" : undefined,
      data: { geometryId: item?.id },
    })),
  };
}

function meshSection(mesh: Json): TreeNode {
  const generations = listOf(mesh?.generations);
  const hasInput = !!text(mesh?.active) || generations.length > 0;
  return {
    id: "mesh",
    label: "Mesh",
    type: "mesh",
    selectable: true,
    status: hasInput ? "ok" : "warning",
    children: generations.map((g, i) => ({
      id: `mesh-generation-${g?.id}`,
      label: text(g?.name) || `Mesh ${i + 1}`,
      type: "mesh",
      status: g?.id === mesh?.active ? "ok" : undefined,
      data: { meshGenerationId: g?.id },
    })),
  };
}

function materialsSection(params: Json): TreeNode {
  return {
    id: "materials",
    label: "Materials",
    type: "material",
    jsonPath: "/materials",
    validationPath: "assignments.materials",
    addable: "material",
    children: listOf(params?.materials).map((m, i) => ({
      id: `material:${m?.id}`,
      label: String(m?.name ?? m?.id ?? ""),
      type: "material",
      jsonPath: `/materials/${i}`,
      data: { materialIndex: i, materialId: m?.id },
    })),
  };
}

const GROUPS = [
  { kind: "boundary", list: "boundaries" },
  { kind: "source", list: "sources" },
  { kind: "port", list: "ports" },
  { kind: "circuit", list: "circuits" },
  { kind: "motion", list: "motions" },
  { kind: "initial_value", list: "initial_values" },
] as const;
const GROUP_LABELS: Record<string, string> = {
  boundary: "Boundary Conditions",
  source: "Sources",
  port: "Ports",
  circuit: "Circuits",
  motion: "Motion",
  initial_value: "Initial Values",
};

interface FieldContext {
  params: Json;
  base: string;
  coupling: string | null;
  structural: boolean;
}

/** Whether the capability of a field offers a kind of assignment. */
function groupOffered(kind: string, physics: string, f: FieldContext): boolean {
  const caps = problemCapabilities(physics, f.params?.model?.dimension);
  if (!caps) return false;
  if (f.structural && kind !== "boundary" && kind !== "source") return false;
  switch (kind) {
    case "boundary":
      return caps.boundaryTypes.length > 0;
    case "source":
      return caps.sourceEvidence !== "unsupported";
    case "port":
      return caps.portTypes.length > 0;
    case "circuit":
      return caps.circuitTypes.length > 0;
    case "motion":
      return caps.motion && !f.coupling;
    default:
      return caps.initialValues && (f.params?.coupling?.kind !== "joule_heating" || physics === "hct");
  }
}

/** The field an assignment belongs to. */
function assignmentPhysics(a: Json, list: string, f: FieldContext): string {
  if (text(a?.physics)) return text(a.physics);
  if (list === "initial_values" && f.params?.coupling?.kind === "joule_heating") return "hct";
  return f.base;
}

function assignmentGroups(physics: string, f: FieldContext): TreeNode[] {
  const lists = f.params?.assignments ?? {};
  const suffix = physics !== f.base ? `-${physics}` : "";
  const groups: TreeNode[] = [];
  for (const { kind, list } of GROUPS) {
    const items = listOf(lists[list]).map((a, index) => ({ a, index })).filter(({ a }) => assignmentPhysics(a, list, f) === physics);
    if (!groupOffered(kind, physics, f) && items.length === 0) continue;
    const validationPath = f.coupling ? undefined : `assignments.${list}`;
    groups.push({
      id: `${kind}-assignments${suffix}`,
      label: GROUP_LABELS[kind],
      type: "assignments",
      validationPath,
      data: { assignmentKind: kind, physics },
      children: items.map(({ a, index }) => {
        const name = String(a?.name ?? a?.id ?? "");
        const feature = text(a?.feature);
        return {
          id: `assignment-${a?.id}`,
          label: `${name}${feature ? ` · ${feature}` : ""}`,
          type: "assignment",
          validationPath: validationPath ? `${validationPath}[${index}]` : undefined,
          // A structural condition's row names its physics first (in the interface language).
          data: { assignmentKind: kind, assignmentId: a?.id, physics, ...(physics === "elst" && f.structural ? { structural: true } : {}) },
        };
      }),
    });
  }
  return groups;
}

function physicsSection(params: Json): TreeNode {
  const type = String(params?.model?.problem_type ?? "");
  const base = baseProblemType(type);
  const couplingKind = params?.coupling ? String(params.coupling.kind ?? "") : null;
  const context: FieldContext = { params, base, coupling: couplingKind, structural: false };
  const frequencyParameter = text(params?.solver?.frequency?.parameter_id);
  const parameterIndex = listOf(params?.parameters).findIndex((p) => p?.id === frequencyParameter);
  const fieldNode = (physics: string, solverId: string, solverValidation: string | undefined, structural: boolean, lead: TreeNode[] = []): TreeNode => ({
    id: `physics-field-${physics}`,
    label: problemTypeEntry(physics)?.name ?? physics,
    type: "physics_field",
    data: { physicsView: "field", physics },
    children: [
      ...lead,
      { id: solverId, label: "Solver Settings", type: "solver", jsonPath: "/solver", validationPath: solverValidation, data: { fieldPhysics: physics } },
      ...assignmentGroups(physics, { ...context, structural }),
    ],
  });
  const children = [
    fieldNode(base, "problem-description", frequencyParameter && parameterIndex >= 0 ? `parameters[${parameterIndex}]` : undefined, false),
  ];
  if (couplingKind === "joule_heating") {
    const node = fieldNode("hct", "thermal-solver", "coupling.solver", false);
    node.label = "Transient heat";
    children.push(node);
  } else if (couplingKind) {
    const structural = coupledPhysics(params) ?? "elst";
    const domains: TreeNode = { id: "structural-domain", label: "Structural domains", type: "structural_domain", validationPath: "assignments.materials", data: { physicsView: "domain" } };
    children.push(fieldNode(structural, "structural-solver", "coupling.solver", true, [domains]));
  }
  if (couplingKind) {
    const id = couplingKind === "joule_heating" ? "joule-heating-coupling" : "magnetic-force-coupling";
    children.push({
      id: "coupling-relations",
      label: "Coupling relationships",
      type: "coupling_relations",
      data: { physicsView: "couplings" },
      children: [{ id, label: couplingKind, type: "coupling", validationPath: "coupling", data: { physicsView: "coupling", couplingKind } }],
    });
  }
  return { id: "physics", label: "Physics", type: "problem_type_block", jsonPath: "/solver", children };
}

function resultControlSection(input: TreeInput): TreeNode {
  const physics = baseProblemType(String(input.params?.model?.problem_type ?? ""));
  const parameters = listOf(input.params?.parameters);
  return {
    id: "result-control",
    label: "Result Control",
    type: "result_control",
    source: "result-control-json",
    selectable: true,
    validationPath: "result_control",
    addable: "result_request",
    children: listOf(input.resultControl?.requests).map((r, i) => {
      const quantity = text(r?.quantity);
      const head = (quantity && input.quantityLabel?.(quantity, physics)) || text(r?.name) || quantity || `Result ${i + 1}`;
      const scope = r?.target?.kind === "scope" ? r.target.scope : r?.scope;
      const members = listOf(scope?.ids ?? scope?.members);
      const direct = scope && scope.kind !== "all" && members.length > 0;
      const tail = direct
        ? input.t("projectDetail.properties.resultControlRegionCountUnit", { count: members.length })
        : input.t("projectDetail.properties.allRegions");
      return {
        id: `result-request:${r?.id}`,
        label: `${head} — ${tail}`,
        type: "result_request",
        source: "result-control-json",
        validationPath: `result_control.requests[${i}]`,
        data: {
          requestIndex: i,
          parameterIndex: parameters.findIndex((p) => p?.id === r?.sampling?.parameter_id),
          name: r?.name,
          type: r?.kind === "global" ? "GlobalQuantity" : "FieldQuantity",
          quantity: r?.quantity,
        },
      };
    }),
  };
}

// --- run and results ------------------------------------------------------------

const VIEW_KINDS = new Set(["slice", "clip", "contour", "streamline", "streamlines", "solution_field", "vector", "threshold"]);
const HIDDEN_VIEW_KINDS = new Set(["slice", "clip", "contour", "streamline", "streamlines"]);

function resultDatasetChildren(jobId: string, set: Json): TreeNode[] {
  const nodes: TreeNode[] = [];
  const view = (id: string, label: string, data: Record<string, Json>): TreeNode => ({ id, label, type: "result_view", source: "job-result", selectable: true, data: { jobId, ...data } });
  for (const field of listOf(set?.fields)) {
    if (field?.renderable !== true) continue;
    const association = field.association === "cell" ? "cell" : "point";
    nodes.push(
      view(`result-field-${jobId}-${enc(association)}-${enc(String(field.name))}`, String(field.name), {
        path: set?.canonical?.resource_id,
        fieldIdentity: field.name,
        fieldAssociation: association,
      }),
    );
  }
  for (const series of listOf(set?.series)) {
    if (series?.kind !== "field_frames" || listOf(series.frames).length === 0) continue;
    nodes.push(
      view(`result-series-${jobId}-${enc(String(series.id))}`, text(series.label) || String(series.id), {
        path: series.frames[0]?.resource?.resource_id,
        seriesId: series.id,
        fieldIdentity: series.field_name,
        fieldAssociation: series.field_association,
      }),
    );
  }
  for (const global of listOf(set?.globals)) {
    nodes.push({ id: `global-result-${jobId}-static-${enc(String(global?.id ?? global?.name))}`, label: text(global?.label) || text(global?.name) || String(global?.id), type: "global_result", source: "job-result", data: { jobId, globalId: global?.id } });
  }
  for (const series of listOf(set?.series)) {
    if (series?.kind !== "global_values") continue;
    nodes.push({ id: `global-result-${jobId}-series-${enc(String(series.id))}`, label: text(series.label) || String(series.id), type: "global_result", source: "job-result", data: { jobId, seriesId: series.id, isSeries: true } });
  }
  return nodes;
}

/** The view files of a derivation revision: its views and its artifacts (the backend lists them there), once each. */
export function derivationResources(revision: Json): Json[] {
  const seen = new Set<string>();
  const out: Json[] = [];
  for (const resource of [...listOf(revision?.views), ...listOf(revision?.artifacts)]) {
    const id = String(resource?.resource_id ?? resource?.artifact_id ?? resource?.url ?? "");
    if (seen.has(id)) continue;
    seen.add(id);
    out.push(resource);
  }
  return out;
}

function derivedViewNodes(jobId: string, revision: Json): TreeNode[] {
  const used = new Set<string>();
  const nodes: TreeNode[] = [];
  for (const resource of derivationResources(revision)) {
    const kind = String(resource?.kind ?? "");
    if (!VIEW_KINDS.has(kind)) continue;
    const filter = text(resource?.metadata?.filter_id);
    const base = filter ? `filter:${filter}` : text(resource?.role) || String(resource?.resource_id);
    let key = `postprocess-artifact-${jobId}-${base}`;
    for (let n = 2; used.has(key); n++) key = `postprocess-artifact-${jobId}-${base}-${n}`;
    used.add(key);
    nodes.push({
      id: key,
      label: text(resource?.label) || kind,
      type: "job_file",
      source: "job-result",
      visible: !HIDDEN_VIEW_KINDS.has(kind),
      data: {
        jobId,
        path: resource?.resource_id,
        resourceId: resource?.resource_id,
        artifactKind: kind,
        artifactRole: resource?.role,
        renderUrl: resource?.render_url,
        resourceFormat: resource?.format,
        filterId: filter || undefined,
        resourceVersion: resource?.version,
        artifactId: resource?.artifact_id,
      },
    });
  }
  return nodes;
}

function jobChildren(job: Json, view: Json): TreeNode[] {
  const jobId = String(job.job_id ?? job.id);
  const status = normalizeJobStatus(job.status);
  const file = (name: string): TreeNode => ({ id: `job-input-${jobId}-${name}`, label: name, type: "job_file", source: "job-result", data: { jobId, path: `input/${name}`, artifactKind: "solver_input" } });
  const children: TreeNode[] = [{ id: `job-inputs-${jobId}`, label: "Input Configuration", type: "job_file_group", data: { jobId }, children: [file("Kor.json"), file("postprocessing.json")] }];
  const empty = (id: string, label: string, reason: string, next?: string): TreeNode => ({ id, label, type: "empty", data: { jobId, reasonKey: reason, nextActionKey: next } });
  const derivation = view?.derivation;
  if (status === "DONE") {
    const set = view?.active_result_set;
    if (set) {
      children.push({
        id: `job-result-dataset-${jobId}`,
        label: "Output Results",
        type: "result_dataset",
        source: "job-result",
        selectable: true,
        data: { jobId, path: set.canonical?.resource_id, resultCount: 0 },
        children: resultDatasetChildren(jobId, set),
      });
      const dataset = children[children.length - 1];
      dataset.data!.resultCount = dataset.children!.length;
    } else {
      children.push(empty(`job-result-empty-${jobId}`, "Output Results", "projectDetail.properties.solveResultNoDataReasonFailed", "projectDetail.properties.viewRunLogs"));
    }
    const active = derivation?.active_revision;
    const latestFailed = normalizeJobStatus(derivation?.latest_revision?.state ?? derivation?.latest_revision?.status) === "FAILED";
    const views = derivedViewNodes(jobId, active);
    children.push({ id: `job-derived-views-${jobId}`, label: "Derived Views", type: "derived_views", status: active ? "available" : latestFailed ? "failed" : "not_started", data: { jobId, count: views.length }, children: views });
    const values = listOf(active?.values).map((v) => ({ id: `derived-value-${jobId}-${enc(String(v?.id))}`, label: text(v?.label) || text(v?.name) || String(v?.id), type: "derived_value", source: "job-result" as const, data: { jobId, derivedValueId: v?.id } }));
    children.push({ id: `job-derived-values-${jobId}`, label: "Derived Values", type: "derived_values", data: { jobId, count: values.length }, children: values });
  } else {
    const reason = isTerminalJobStatus(status) ? "projectDetail.properties.solveResultNoDataReasonFailed" : "projectDetail.properties.solveResultNoDataReasonRunning";
    children.push(empty(`job-result-empty-${jobId}`, "Solve Result", reason));
    children.push({ id: `job-derived-views-${jobId}`, label: "Derived Views", type: "derived_views", status: "not_started", data: { jobId, count: 0 }, children: [] });
    children.push({ id: `job-derived-values-${jobId}`, label: "Derived Values", type: "derived_values", data: { jobId, count: 0 }, children: [] });
  }
  if (isTerminalJobStatus(status)) children.push({ id: `job-log-${jobId}`, label: "Solver Log", type: "job_log", source: "job-result", data: { jobId, path: "logs/solver.log" } });
  return children;
}

export function runResultsSection(jobs: Json[], jobViews: ReadonlyMap<string, Json>): TreeNode {
  return {
    id: "run-results",
    label: "Run & Results",
    type: "run_results",
    selectable: true,
    children: jobs.map((job) => {
      const jobId = String(job?.job_id ?? job?.id);
      return {
        id: `job-${jobId}`,
        label: jobLabel(job, jobId),
        type: "job",
        source: "job-result",
        data: {
          jobId,
          status: normalizeJobStatus(job?.status),
          queuePosition: job?.queue_position,
          progress: job?.progress,
          error: job?.error,
          createdAt: job?.created_at,
          meshName: job?.mesh_name ?? job?.calculation_mesh?.name,
        },
        children: jobChildren(job, jobViews.get(jobId)),
      };
    }),
  };
}

// --- issue badges ---------------------------------------------------------------

/** A JSON pointer as a dotted path ("/materials/0/name" → "materials[0].name"); none for the root. */
export function pointerToDottedPath(pointer: string): string | null {
  if (!pointer || pointer === "/") return null;
  let out = "";
  for (const raw of pointer.split("/").slice(1)) {
    const segment = raw.replace(/~1/g, "/").replace(/~0/g, "~");
    if (/^\d+$/.test(segment)) out += `[${segment}]`;
    else out += out ? `.${segment}` : segment;
  }
  return out || null;
}

const covers = (issuePath: string, path: string) => issuePath === path || issuePath.startsWith(`${path}.`) || issuePath.startsWith(`${path}[`);

const nodePaths = (node: TreeNode) => [node.validationPath, node.jsonPath ? pointerToDottedPath(node.jsonPath) : null].filter((p): p is string => !!p);

/** The diagnostics that fall under a node's validation or JSON path. */
export function nodeIssues<T extends ValidationIssue>(node: TreeNode, diagnostics: readonly T[]): T[] {
  const paths = nodePaths(node);
  return diagnostics.filter((d) => paths.some((p) => covers(d.path, p)));
}

/** Marks every node whose validation or JSON path a diagnostic falls under. */
export function applyIssueBadges(nodes: TreeNode[], diagnostics: ValidationIssue[]): void {
  if (diagnostics.length === 0) return;
  const visit = (node: TreeNode) => {
    for (const d of nodeIssues(node, diagnostics)) {
      if (d.severity === "error") node.status = "error";
      else if (d.severity === "warning" && node.status !== "error") node.status = "warning";
    }
    node.children?.forEach(visit);
  };
  nodes.forEach(visit);
}

/** The simulation's geometry model with its CAD topology levels and named regions. */
function simulationGeometry(input: TreeInput): TreeNode {
  const topology = input.cadTopology;
  const catalog = input.selections;
  const plane = topology ? !listOf(topology.volumes).length : Number(catalog?.model_dimension ?? input.params?.model?.dimension ?? 3) === 2;
  const group = (level: string, key: string, list: string): TreeNode => ({
    id: `topology-${level}`,
    label: input.t(`projectDetail.authored.topology.${key}`),
    type: "topology_group",
    selectable: true,
    data: { entityLevel: level, ...(topology ? { entityCount: listOf(topology[list]).length } : {}) },
  });
  return {
    id: "simulation-geometry",
    label: "Geometry model",
    type: "simulation_geometry",
    selectable: true,
    children: [
      ...(input.cadSource === false
        ? []
        : [
            {
              id: "topology",
              label: input.t("projectDetail.authored.topology.title"),
              type: "topology",
              selectable: true,
              children: plane ? [group("domain", "domainFaces", "faces"), group("boundary", "boundaryEdges", "curves")] : [group("domain", "volumes", "volumes"), group("boundary", "boundaryFaces", "faces")],
            },
          ]),
      {
        id: "selections",
        label: input.t("projectDetail.authored.selection.title"),
        type: "selections",
        selectable: true,
        children: listOf(catalog?.items).map((item) => ({ id: `selection-${item?.id}`, label: text(item?.name) || String(item?.id), type: "selection", data: { selectionId: item?.id } })),
      },
    ],
  };
}

/** The whole tree of a workspace state. */
export function buildTreeData(input: TreeInput): TreeNode[] {
  if (!input.params) return [geometrySection(input.geometryLibrary)];
  const tree: TreeNode[] = [globalSettings(input.params), geometrySection(input.geometryLibrary)];
  if (input.activeSimulationId) tree.push(simulationGeometry(input));
  tree.push(meshSection(input.mesh), materialsSection(input.params), physicsSection(input.params), resultControlSection(input), runResultsSection(input.jobs, input.jobViews));
  applyIssueBadges(tree, input.diagnostics);
  return tree;
}

// --- walking ---------------------------------------------------------------------

/** Depth first, parents before children, in list order. */
export function findNode(nodes: readonly TreeNode[], id: string): TreeNode | null {
  return nodePath(nodes, id)?.at(-1) ?? null;
}

/** The nodes from the top to the first node with the id, or null. */
export function nodePath(nodes: readonly TreeNode[], id: string): TreeNode[] | null {
  for (const node of nodes) {
    if (node.id === id) return [node];
    const below = node.children ? nodePath(node.children, id) : null;
    if (below) return [node, ...below];
  }
  return null;
}

export function walkNodes(nodes: readonly TreeNode[], visit: (node: TreeNode) => void): void {
  for (const node of nodes) {
    visit(node);
    if (node.children) walkNodes(node.children, visit);
  }
}

/** Ids of nodes hidden by default that the user has shown. */
export function shownHiddenNodes(nodes: readonly TreeNode[]): Set<string> {
  const shown = new Set<string>();
  walkNodes(nodes, (n) => {
    if (n.visible === true && n.type === "job_file" && HIDDEN_VIEW_KINDS.has(String(n.data?.artifactKind))) shown.add(n.id);
  });
  return shown;
}

export function restoreShownNodes(nodes: TreeNode[], shown: ReadonlySet<string>): void {
  walkNodes(nodes, (n) => {
    if (shown.has(n.id) && n.visible === false) n.visible = true;
  });
}

/** The tree with one node's visibility set: the node and its ancestors copied, the rest shared. */
export function withNodeVisible(nodes: readonly TreeNode[], id: string, visible: boolean): TreeNode[] {
  let changed = false;
  const walk = (list: readonly TreeNode[]): TreeNode[] =>
    list.map((node) => {
      if (changed) return node;
      if (node.id === id) {
        changed = node.visible !== visible;
        return changed ? { ...node, visible } : node;
      }
      if (!node.children) return node;
      const children = walk(node.children);
      return changed ? { ...node, children } : node;
    });
  const next = walk(nodes);
  return changed ? next : (nodes as TreeNode[]);
}

/**
 * The new tree with every node equal to the old one at the same place (same id among the same
 * parent's children, equal fields and children) replaced by the old object, so that the rows of
 * unchanged nodes are not drawn again.
 */
export function reuseUnchangedNodes(old: readonly TreeNode[], next: TreeNode[]): TreeNode[] {
  const byId = new Map(old.map((n) => [n.id, n]));
  return next.map((node) => {
    const before = byId.get(node.id);
    if (!before) return node;
    const children = node.children && before.children ? reuseUnchangedNodes(before.children, node.children) : node.children;
    const shared = children === node.children ? node : { ...node, children };
    return sameNode(before, shared) ? before : shared;
  });
}

function sameNode(a: TreeNode, b: TreeNode): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    const x = a[key as keyof TreeNode];
    const y = b[key as keyof TreeNode];
    if (key === "children") {
      const xs = x as TreeNode[] | undefined;
      const ys = y as TreeNode[] | undefined;
      if (xs === ys) continue;
      if (!xs || !ys || xs.length !== ys.length || xs.some((c, i) => c !== ys[i])) return false;
    } else if (!sameValue(x, y)) return false;
  }
  return true;
}

function sameValue(x: unknown, y: unknown): boolean {
  if (x === y) return true;
  if (typeof x !== "object" || typeof y !== "object" || x === null || y === null) return Number.isNaN(x) && Number.isNaN(y);
  if (Array.isArray(x) !== Array.isArray(y)) return false;
  const xo = x as Record<string, unknown>;
  const yo = y as Record<string, unknown>;
  const keys = new Set([...Object.keys(xo), ...Object.keys(yo)]);
  for (const key of keys) if (!sameValue(xo[key], yo[key])) return false;
  return true;
}

/** Whether a node of this kind starts hidden (and so can be shown). */
export const hiddenByDefault = (node: TreeNode) => node.type === "job_file" && HIDDEN_VIEW_KINDS.has(String(node.data?.artifactKind));
