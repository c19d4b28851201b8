// Navigating the project tree: selecting an item and what that does to the
// viewport mode and the active result, result activation, artifact
// highlights, category collapsing and the workflow steps' status. The store
// forwards to these and passes itself.
import type { Json } from "../authoring/commandEngine";
import { findNode, nodePath, walkNodes, withNodeVisible, type TreeNode } from "../authoring/projectTree";
import { firstArtifactNode, overlayArtifactOf, resolveResultActivation, type OverlayArtifact, type ResultField } from "../authoring/treeNavigation";
import {
  WORKFLOW_STEPS,
  currentWorkflowStep as stepOf,
  workflowStepStatus as statusOf,
  type StepStatus,
  type WorkflowState,
} from "../authoring/workflow";
import { syncPickTargetWithSelection } from "./pickSessionOps";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { JobsHost } from "./jobsStore";
import type { ViewportHost } from "./viewportStore";

export const HIGHLIGHT_MS = 2000;

const RESULT_TYPES = new Set([
  "job",
  "result_view",
  "global_result",
  "job_file",
  "job_log",
  "derived_views",
  "derived_values",
  "derived_value",
  "result_dataset",
  "job_file_group",
  "empty",
]);
const MESH_PREVIEW_VIEWS = new Set(["domain", "coupling", "couplings"]);

const filled = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

// --- workflow steps -------------------------------------------------------------

export function workflowState(store: ProjectRecordHost & AuthoringHost & MeshHost): WorkflowState {
  const geometry = store.record.activeSimulation?.geometry?.generation ?? activeLibraryItem(store)?.generation?.id ?? activeLibraryItem(store)?.generation ?? null;
  return {
    issues: store.authoring.validateParams(),
    params: store.authoring.params,
    resultControl: store.authoring.resultControl,
    geometryGeneration: filled(geometry) ? geometry : null,
    meshBindingReady: store.mesh.meshBindingStatus?.status === "ready",
    meshGenerating: false,
    structuralDomainsSelected: false,
    basePhysics: store.authoring.params?.model?.problem_type,
  };
}

function activeLibraryItem(store: ProjectRecordHost): Json {
  const library = store.record.geometryLibrary;
  return (library?.items ?? []).find((i: Json) => i?.id === library?.active_id) ?? null;
}

export const workflowStepStatus = (store: ProjectRecordHost & AuthoringHost & MeshHost, stepId: string): StepStatus => statusOf(workflowState(store), stepId);
export const currentWorkflowStep = (store: ProjectRecordHost & AuthoringHost & MeshHost): string => stepOf(workflowState(store), store.record.activeWorkflowStepId);
export const currentWorkflowChildren = (store: ProjectRecordHost & AuthoringHost & MeshHost): TreeNode[] =>
  store.record.treeData.find((n) => n.id === currentWorkflowStep(store))?.children ?? [];

export function selectWorkflowStep(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost & ViewportHost, stepId: string): void {
  store.record.meshValidationFocus = null;
  store.record.workflowOverviewMode = false;
  store.record.activeWorkflowStepId = stepId;
  const node = findNode(store.record.treeData, stepId);
  if (node && (node.jsonPath || node.selectable || node.type === "job")) void selectItem(store, stepId);
}

// --- selection ----------------------------------------------------------------------

export const selectedItem = (store: ProjectRecordHost): TreeNode | null => (store.record.selectedItemId ? findNode(store.record.treeData, store.record.selectedItemId) : null);

/** Removes from the collapsed set every node of the path but the last that has children. */
function expandPath(store: ProjectRecordHost, path: TreeNode[]): void {
  path.slice(0, -1).forEach((n) => store.record.collapsedCategories.delete(n.id));
}

export async function selectItem(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost & ViewportHost, id: string): Promise<void> {
  if (id === store.record.selectedItemId && !store.viewport.testVtkPath) return;
  const node = findNode(store.record.treeData, id);
  if (!node) return;
  const wasGeometryModel = store.record.selectedItemId === "simulation-geometry";
  if (node.type !== "material") store.record.meshValidationFocus = null;
  if (wasGeometryModel && id !== "simulation-geometry") store.viewport.geometryPreviewPreferred = false;
  store.record.selectedItemId = id;
  store.viewport.testVtkPath = null;
  store.viewport.selectedEntity = null;
  store.viewport.hoveredEntity = null;
  const jobId = filled(node.data?.jobId) ? node.data!.jobId : null;
  if (!jobId) {
    store.viewport.geometryPreviewPreferred = false;
    store.activateProjectMeshPreview();
  }
  if (node.type !== "mesh") store.viewport.previewMeshGenerationId = null;
  selectByType(store, node);
  if (RESULT_TYPES.has(node.type)) selectResultNode(store, node, jobId);
  else store.jobs.selectedJobId = null;
  syncPickTargetWithSelection(store);
}

function selectByType(store: ProjectRecordHost & ViewportHost, node: TreeNode): void {
  const view = String(node.data?.physicsView ?? "");
  if (node.type === "selection" || node.type === "selections") {
    store.record.activeWorkflowStepId = "selections";
    store.viewport.geometryPreviewPreferred = true;
  } else if (node.type === "simulation_geometry") {
    store.viewport.geometryPreviewPreferred = true;
  } else if (node.type === "geometry_source" || (node.type === "geometry" && filled(node.data?.geometryId))) {
    store.viewport.geometryPreviewPreferred = true;
  } else if (node.type === "mesh") {
    store.viewport.geometryPreviewPreferred = false;
    store.viewport.previewMeshGenerationId = filled(node.data?.meshGenerationId) ? node.data!.meshGenerationId : null;
  } else if (node.type === "material" || node.type === "assignment" || MESH_PREVIEW_VIEWS.has(view)) {
    store.viewport.geometryPreviewPreferred = false;
  }
}

function selectResultNode(store: JobsHost & ViewportHost, node: TreeNode, jobId: string | null): void {
  store.viewport.geometryPreviewPreferred = false;
  store.jobs.stopResultPlayback();
  if (!jobId) return;
  store.jobs.selectedJobId = jobId;
  const otherJobActive = store.jobs.activeResultJobId !== null && store.jobs.activeResultJobId !== jobId;
  const alreadyActive = store.jobs.activeResultJobId === jobId && store.viewport.viewportMode === "scalar_result";
  if (!alreadyActive) activateResult(store, jobId, undefined, null);
  const d = node.data ?? {};
  if (node.type === "result_view") {
    const field: ResultField | null = filled(d.fieldIdentity)
      ? { identity: d.fieldIdentity, association: d.fieldAssociation === "point" || d.fieldAssociation === "cell" ? d.fieldAssociation : null, seriesId: filled(d.seriesId) ? d.seriesId : null }
      : null;
    activateResult(store, jobId, d.path, field);
  } else if (node.type === "result_dataset") {
    activateResult(store, jobId, d.path, null);
  } else if (node.type === "global_result" && otherJobActive) {
    activateResult(store, jobId, store.jobs.jobViews.get(jobId)?.active_result_set?.canonical?.resource_id);
  }
}

/** Makes a job's result the active one: its series, frame and (when given) field. */
export function activateResult(store: JobsHost & ViewportHost, jobId: string, path?: string | null, field?: ResultField | null): void {
  const view = store.jobs.jobViews.get(jobId);
  const outcome = resolveResultActivation(view, store.jobs.activeResultJobId === jobId ? store.jobs.activeResultSeriesId : null, path, field);
  store.jobs.activeResultJobId = jobId;
  store.jobs.activeResultSeriesId = outcome.seriesId;
  store.jobs.activeResultPath = outcome.path;
  if (field !== undefined) {
    store.jobs.activeResultFieldIdentity = outcome.fieldIdentity ?? null;
    store.jobs.activeResultFieldAssociation = outcome.fieldAssociation ?? null;
  }
  store.viewport.viewportMode = "scalar_result";
}

export async function selectItemForPanel(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost & ViewportHost, id: string): Promise<void> {
  const path = nodePath(store.record.treeData, id);
  if (!path) return;
  const step = path.find((n) => WORKFLOW_STEPS.some((s) => s.id === n.id));
  if (step) {
    store.record.activeWorkflowStepId = step.id;
    store.record.workflowOverviewMode = false;
  }
  expandPath(store, path);
  if (id !== store.record.selectedItemId || store.viewport.testVtkPath) await selectItem(store, id);
}

export function toggleItemVisibility(store: ProjectRecordHost, id: string): void {
  const node = findNode(store.record.treeData, id);
  if (node && typeof node.visible === "boolean") store.record.treeData = withNodeVisible(store.record.treeData, id, !node.visible);
}

// --- highlights and overlays ----------------------------------------------------------

export function setHighlightedArtifactId(store: ProjectRecordHost, id: string | null): void {
  if (store.record.highlightedArtifactClearTimer !== null) clearTimeout(store.record.highlightedArtifactClearTimer);
  store.record.highlightedArtifactClearTimer = null;
  store.record.highlightedArtifactId = id;
  if (id === null) return;
  store.record.highlightedArtifactClearTimer = setTimeout(() => store.record.clearHighlightedArtifact(id), HIGHLIGHT_MS);
}

export function highlightFirstPostprocessArtifact(store: ProjectRecordHost, kinds: readonly string[], jobId?: string | null, filterId?: string | null): string | null {
  const node = firstArtifactNode(store.record.treeData, kinds, jobId, filterId);
  if (!node) return null;
  expandPath(store, nodePath(store.record.treeData, node.id) ?? []);
  setHighlightedArtifactId(store, node.id);
  return node.id;
}

export async function focusDerivedViewArtifact(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost & ViewportHost, kinds: readonly string[], jobId?: string | null, filterId?: string | null): Promise<string | null> {
  const id = highlightFirstPostprocessArtifact(store, kinds, jobId, filterId);
  if (!id) return null;
  const node = findNode(store.record.treeData, id);
  if (node && typeof node.visible === "boolean") store.record.treeData = withNodeVisible(store.record.treeData, id, true);
  await selectItemForPanel(store, id);
  return id;
}

export const selectedRenderableJobArtifact = (store: ProjectRecordHost & JobsHost & ViewportHost): OverlayArtifact | null =>
  overlayArtifactOf(selectedItem(store), store.jobs.selectedJobId ?? store.jobs.activeResultJobId, store.viewport.overlayPresentations);

export function activeOverlayArtifacts(store: ProjectRecordHost & JobsHost & ViewportHost): OverlayArtifact[] {
  const out: OverlayArtifact[] = [];
  const fallback = store.jobs.selectedJobId ?? store.jobs.activeResultJobId;
  walkNodes(store.record.treeData, (n) => {
    if (n.type !== "job_file" || n.visible !== true) return;
    const artifact = overlayArtifactOf(n, fallback, store.viewport.overlayPresentations);
    if (artifact) out.push(artifact);
  });
  return out;
}

// --- collapsing -------------------------------------------------------------------------

export function toggleCategoryCollapsed(store: ProjectRecordHost, id: string): void {
  if (store.record.collapsedCategories.has(id)) store.record.collapsedCategories.delete(id);
  else store.record.collapsedCategories.add(id);
}

export function collapseAllCategories(store: ProjectRecordHost): void {
  walkNodes(store.record.treeData, (n) => {
    if (n.children?.length) store.record.collapsedCategories.add(n.id);
  });
}
