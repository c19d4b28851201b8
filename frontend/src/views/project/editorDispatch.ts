// Which editor of the properties panel belongs to a tree node.
import type { Json } from "../../authoring/commandEngine";
import type { TreeNode } from "../../authoring/projectTree";

export type EditorId =
  | "project-definition"
  | "material-editor"
  | "materials-overview"
  | "coupled-solver"
  | "solver-settings"
  | "formulation"
  | "result-request"
  | "result-outputs"
  | "mesh-panel"
  | "geometry-source"
  | "simulation-geometry"
  | "config-block"
  | "global-parameters"
  | "parameter-scan"
  | "structural-domain"
  | "coupling-list"
  | "coupling"
  | "physics-overview"
  | "job-summary"
  | "calculations"
  | "job-log"
  | "derived-views"
  | "derived-values"
  | "derived-value"
  | "result-dataset"
  | "derived-view-editor"
  | "job-input"
  | "result-view"
  | "global-result"
  | "topology"
  | "topology-group"
  | "selections"
  | "selection"
  | "assignments"
  | "assignment"
  | "reason";

/** The editors this build has; every other one is shown empty. */
export const BUILT_EDITORS: ReadonlySet<EditorId> = new Set<EditorId>([
  "config-block", "reason", "job-summary", "calculations", "job-log", "job-input", "result-view",
  "project-definition", "formulation", "solver-settings", "coupled-solver", "global-parameters", "structural-domain",
  "coupling-list", "coupling", "physics-overview", "assignments", "assignment",
  "derived-values", "derived-value", "derived-views", "derived-view-editor", "result-dataset", "global-result",
  "result-outputs", "result-request", "mesh-panel", "materials-overview", "material-editor", "geometry-source",
  "parameter-scan", "simulation-geometry", "topology", "topology-group", "selections", "selection",
]);

const DERIVED_VIEW_KINDS = new Set(["slice", "clip", "contour", "streamline", "streamlines"]);
/** Tree types of the physics section, told apart by their physics view. */
const PHYSICS_TYPES = new Set(["problem_type_block", "physics_field", "structural_domain", "coupling_relations", "coupling"]);
const COUPLED_SOLVER_PHYSICS = new Set(["elst", "hct"]);

/** The editor of a node, or null for a type without one. */
export function editorFor(node: TreeNode | null, params: Json): EditorId | null {
  if (!node) return null;
  const data = node.data ?? {};
  if (PHYSICS_TYPES.has(node.type)) {
    const view = data.physicsView;
    return view === "domain" ? "structural-domain" : view === "couplings" ? "coupling-list" : view === "coupling" ? "coupling" : "physics-overview";
  }
  switch (node.type) {
    case "base_settings":
    case "global":
      return "project-definition";
    case "material": {
      const index = data.materialIndex;
      const materials = Array.isArray(params?.materials) ? params.materials : [];
      return Number.isInteger(index) && index >= 0 && index < materials.length ? "material-editor" : "materials-overview";
    }
    case "solver":
      return COUPLED_SOLVER_PHYSICS.has(String(data.fieldPhysics)) && params?.coupling ? "coupled-solver" : "solver-settings";
    case "problem_description":
      return "formulation";
    case "result_request":
      return "result-request";
    case "result_control":
      return "result-outputs";
    case "mesh":
      return "mesh-panel";
    case "geometry":
    case "geometry_source":
      return "geometry-source";
    case "simulation_geometry":
      return "simulation-geometry";
    case "global_parameter":
      return "global-parameters";
    case "items_block":
      if (node.id === "global-parameters" || data.globalParameterId !== undefined) return "global-parameters";
      if (node.id === "parameter-scan") return "parameter-scan";
      return "config-block";
    case "job":
    case "job_file_group":
      return "job-summary";
    case "run_results":
      return "calculations";
    case "job_log":
      return "job-log";
    case "derived_views":
      return "derived-views";
    case "derived_values":
      return "derived-values";
    case "derived_value":
      return "derived-value";
    case "result_dataset":
      return "result-dataset";
    case "job_file":
      return DERIVED_VIEW_KINDS.has(String(data.artifactKind)) ? "derived-view-editor" : "job-input";
    case "result_view":
      return "result-view";
    case "global_result":
      return "global-result";
    case "topology":
      return "topology";
    case "topology_group":
      return "topology-group";
    case "selections":
      return "selections";
    case "selection":
      return "selection";
    case "assignments":
      return "assignments";
    case "assignment":
      return "assignment";
    case "empty":
      if (data.jobId && data.reasonKey) return "reason";
      return data.jobId ? "job-summary" : null;
    default:
      return null;
  }
}

/** Node types whose editing needs a ready calculation mesh. */
export const MESH_LOCKED_TYPES: ReadonlySet<string> = new Set(["material", "assignments", "assignment", "result_control", "result_request"]);

/** The wide node types, as the layout sees them (a job summary node counts as "job_summary"). */
export function layoutNodeType(node: TreeNode | null): string | null {
  if (!node) return null;
  const editor = editorFor(node, null);
  return editor === "job-summary" ? "job_summary" : node.type;
}

/** A member name or index appended to a JSON Pointer. */
export const childPointer = (path: string, key: string | number): string =>
  `${path === "/" ? "" : path}/${String(key).replaceAll("~", "~0").replaceAll("/", "~1")}`;
