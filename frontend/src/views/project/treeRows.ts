// What a tree row shows besides its label: icon, dictionary label, count,
// status dot, job badge; and the small rules of the run bar and the preflight
// check (test file paths, the step of a diagnostic, menu placement).
import { jobDisplayName } from "../../authoring/jobSummary";
import type { TreeNode } from "../../authoring/projectTree";
import { normalizeJobStatus } from "../../authoring/workflow";
import { localText } from "../../i18n/localTexts";
import type { Translator } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";

const ICONS: Record<string, string> = {
  simulation: "account_tree",
  base_settings: "settings",
  model_definition: "deployed_code",
  geometry_source: "architecture",
  simulation_geometry: "deployed_code",
  motion: "rotate_right",
  geometry: "view_in_ar",
  topology: "account_tree",
  topology_group: "deployed_code",
  global: "tune",
  items_block: "list",
  global_parameter: "tune",
  mesh: "grid_on",
  material: "category",
  problem_type_block: "science",
  physics_field: "bolt",
  solver: "memory",
  structural_domain: "select_all",
  coupling_relations: "link",
  coupling: "link",
  assignments: "folder",
  assignment: "radio_button_checked",
  result_control: "output",
  result_request: "functions",
  run_results: "timeline",
  job: "play_circle",
  job_file_group: "folder_open",
  job_file: "description",
  job_log: "receipt_long",
  result_dataset: "dataset",
  result_view: "palette",
  global_result: "numbers",
  derived_views: "layers",
  derived_values: "calculate",
  derived_value: "calculate",
  empty: "hourglass_empty",
};

export function nodeIcon(node: TreeNode): string {
  if (node.type === "result_request") return node.data?.type === "GlobalQuantity" ? "summarize" : "functions";
  if (node.type === "global_result" && node.data?.isSeries) return "show_chart";
  return ICONS[node.type] ?? "radio_button_unchecked";
}

/** Dictionary keys of the fixed English labels. */
const LABEL_KEYS: Record<string, string> = {
  "global-settings": "projectDetail.tree.label.globalSettings",
  "geometry-source": "projectDetail.tree.label.geometry",
  "simulation-geometry": "projectDetail.workspace.geometryModel",
  mesh: "projectDetail.tree.label.mesh",
  materials: "projectDetail.tree.label.materials",
  physics: "projectDetail.tree.label.physics",
  "result-control": "projectDetail.tree.label.resultControl",
  "run-results": "projectDetail.tree.label.runResults",
  "global-dimension": "projectDetail.tree.label.dimension",
  "global-unit": "projectDetail.tree.label.unit",
};
const TYPE_LABEL_KEYS: Record<string, string> = {
  job_file_group: "projectDetail.tree.label.jobInputs",
  result_dataset: "projectDetail.tree.label.resultDataset",
  derived_views: "projectDetail.tree.label.derivedViews",
  derived_values: "projectDetail.tree.label.derivedValues",
  job_log: "projectDetail.tree.label.solverLog",
};
const GROUP_LABEL_KEYS: Record<string, string> = {
  boundary: "projectDetail.tree.label.boundaryAssignments",
  source: "projectDetail.tree.label.sourceAssignments",
  port: "projectDetail.tree.label.portAssignments",
  circuit: "projectDetail.tree.label.circuitAssignments",
  motion: "projectDetail.tree.label.motionAssignments",
  initial_value: "projectDetail.tree.label.initialValueAssignments",
};

export function nodeLabel(node: TreeNode, t: Translator): string {
  const key =
    LABEL_KEYS[node.id] ??
    TYPE_LABEL_KEYS[node.type] ??
    (node.type === "assignments" ? GROUP_LABEL_KEYS[String(node.data?.assignmentKind)] : undefined);
  if (key) return t(key);
  if (node.type === "job") return jobDisplayName(node.label, appStore.ui.language);
  return node.data?.structural ? `${localText(appStore.ui.language, "tree", "structural")}${node.label}` : node.label;
}

const RANK: Record<string, number> = { ok: 1, dirty: 2, warning: 3, error: 4 };

/** The status a row shows: its own, or collapsed, the worst of its subtree; "derived" and the others never. */
export function shownStatus(node: TreeNode, collapsed: boolean): "ok" | "dirty" | "warning" | "error" | null {
  let worst = RANK[node.status ?? ""] ? (node.status as "ok") : null;
  if (collapsed) {
    const visit = (n: TreeNode) => {
      if ((RANK[n.status ?? ""] ?? 0) > (RANK[worst ?? ""] ?? 0)) worst = n.status as "ok";
      n.children?.forEach(visit);
    };
    node.children?.forEach(visit);
  }
  return worst;
}

/** The job status badge text of a job row, or null. */
export function jobBadge(node: TreeNode, t: Translator): string | null {
  if (node.type !== "job") return null;
  const status = normalizeJobStatus(node.data?.status);
  const position = node.data?.queuePosition;
  switch (status) {
    case "QUEUED":
      return typeof position === "number" ? t("projectDetail.tree.status.queuePosition", { position }) : t("projectDetail.tree.status.queued");
    case "RUNNING":
    case "POSTPROCESS":
      return t("projectDetail.tree.status.running");
    case "DONE":
      return t("projectDetail.tree.status.succeeded");
    case "FAILED":
      return t("projectDetail.tree.status.failed");
    default:
      // CANCELED by its vocabulary word; a status outside the vocabulary as it came.
      if (status === "CANCELED") return status;
      return typeof node.data?.status === "string" && node.data.status.trim() ? node.data.status.trim() : null;
  }
}

export function derivedViewsBadge(node: TreeNode, t: Translator): string | null {
  if (node.type !== "derived_views") return null;
  if (node.status === "available") return t("projectDetail.tree.status.postprocessAvailable");
  if (node.status === "failed") return t("projectDetail.tree.status.postprocessFailed");
  return t("projectDetail.tree.status.postprocessNotStarted");
}

/** The count badge: the entity count of a topology group, result and derived counts, else the children. */
export function countBadge(node: TreeNode): number | null {
  const explicit = node.data?.entityCount ?? node.data?.resultCount ?? node.data?.count;
  if (typeof explicit === "number") return explicit;
  return node.children?.length ? node.children.length : null;
}

// --- run bar ---------------------------------------------------------------------

/** The dictionary key that refuses a test file path, or null when it is usable. */
export function testVtkPathProblem(path: string): string | null {
  const trimmed = path.trim();
  if (trimmed.toLowerCase().includes("local-preview?") || /^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed)) return "projectDetail.header.testVtkAbsolutePathOnly";
  if (!(trimmed.startsWith("/") || /^[A-Za-z]:[\\/]/.test(trimmed) || trimmed.startsWith("\\\\"))) return "projectDetail.header.testVtkAbsolutePathRequired";
  if (!/\.(vtk|vtu|vtp)$/i.test(trimmed)) return "projectDetail.header.testVtkUnsupportedFile";
  return null;
}

// --- preflight ------------------------------------------------------------------------

const under = (path: string, prefix: string) => path === prefix || path.startsWith(`${prefix}.`) || path.startsWith(`${prefix}[`);

/** The workflow step a diagnostic path belongs to. */
export function diagnosticStep(path: string): string {
  if (["materials", "assignments.materials"].some((p) => under(path, p))) return "materials";
  if (under(path, "result_control")) return "result-control";
  if (["model", "parameters", "global_parameters", "unit_preferences", "scan", "solver.formulation"].some((p) => under(path, p))) return "global-settings";
  if (["assignments", "solver", "coupling"].some((p) => under(path, p))) return "physics";
  if (under(path, "mesh")) return "mesh";
  return "global-settings";
}

// --- menus -------------------------------------------------------------------------------

export const MENU_MARGIN = 8;

/** A menu's top-left corner at the pointer, kept MENU_MARGIN px inside the window. */
export function clampMenu(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
  const left = Math.max(MENU_MARGIN, Math.min(x, windowWidth - width - MENU_MARGIN));
  const top = Math.max(MENU_MARGIN, Math.min(y, windowHeight - height - MENU_MARGIN));
  return { left, top };
}
