// Geometry upload and the mesh generations of the active simulation: the
// upload into the project's geometry library, the mesh import, a generation
// as a backend task and its follower, cancelling, clearing, choosing the
// calculation mesh and previewing another generation. Every operation puts
// its errors in its own message field; answers for a simulation, generation
// or geometry left meanwhile are dropped. The store forwards to these.
import { runInAction } from "mobx";
import { errorText, isCancelled } from "../api/client";
import {
  cancelMeshTask,
  deleteMesh,
  generateMesh,
  getMeshInfo,
  getMeshTask,
  importMeshFile,
  selectActiveMesh,
  uploadProjectGeometry,
} from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { createIntervalPoller, type IntervalPoller } from "../authoring/intervalPoller";
import { buildMeshRequest, isGeometryFileName, meshTaskStep, translateMesherError } from "../authoring/meshGeneration";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { MeshHost } from "./meshStore";
import type { CadAssemblyHost } from "./cadAssemblyStore";
import type { JobsHost } from "./jobsStore";
import type { ViewportHost } from "./viewportStore";

export const MESH_TASK_POLL_MS = 3000;
export const MESH_TASK_MAX_FAILURES = 10;

const message = (error: unknown, store: ProjectRecordHost) => errorText(error) || store.t("common.error");

/** The geometry library of an answer that is the library or carries it; null for an empty one. */
function libraryOf(answer: Json): Json {
  const library = Array.isArray(answer?.items) ? answer : (answer?.library ?? answer?.geometry ?? null);
  if (!library || !Array.isArray(library.items) || library.items.length === 0) return null;
  return { version: library.version ?? 2, active_id: library.active_id ?? library.items[0]?.id ?? null, items: library.items };
}

export function installLibrary(store: ProjectRecordHost & MeshHost, answer: Json): void {
  const library = libraryOf(answer);
  store.record.geometryLibrary = library;
  if (store.mesh.projectAssets) store.mesh.projectAssets = { ...store.mesh.projectAssets, geometry: library };
  store.buildTree();
}

export async function uploadGeometryFile(store: ProjectRecordHost & AuthoringHost & MeshHost & CadAssemblyHost & ViewportHost, file: File): Promise<void> {
  if (!store.projectId) return;
  if (!isGeometryFileName(file.name)) {
    store.mesh.geometryUploadMessage = store.t("projectDetail.properties.unsupportedGeometryFile");
    return;
  }
  store.mesh.geometryUploadInProgress = true;
  store.mesh.geometryUploadMessage = store.t("projectDetail.properties.uploadingFile", { name: file.name });
  try {
    const answer = await uploadProjectGeometry(store.projectId, file);
    runInAction(() => {
      installLibrary(store, answer);
      store.viewport.geometryPreviewPreferred = true;
      store.cad.clearCadAssembly();
      store.authoring.selectionsNeedRefresh = true;
      store.mesh.geometryUploadMessage = null;
    });
    void store.loadProjectFiles();
    await store.loadCadAssembly({ ensure: true });
  } catch (error) {
    runInAction(() => (store.mesh.geometryUploadMessage = store.t("projectDetail.properties.uploadFailed", { message: message(error, store) })));
  } finally {
    runInAction(() => (store.mesh.geometryUploadInProgress = false));
  }
}

/**
 * Reloads the simulation's mesh state after an upload, a generation or a
 * clearing; with unsaved edits only the mesh assets are taken over.
 */
export async function refreshMeshState(store: ProjectRecordHost & AuthoringHost & MeshHost): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  if (!simulationId) return;
  if (store.authoring.hasPendingSave) await store.authoring.saveAuthoring();
  if (store.record.activeSimulationId !== simulationId) return;
  await store.reloadSimulationContext();
  await loadActiveMeshInfo(store);
}

/** The active generation's "mesh_info.json" (null when it cannot be read). */
export async function loadActiveMeshInfo(store: ProjectRecordHost & MeshHost): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  const generation = store.mesh.projectAssets?.mesh?.active ?? null;
  if (!simulationId || !generation) {
    store.mesh.meshInfo = null;
    return;
  }
  const info = await getMeshInfo(store.projectId, simulationId, generation).catch(() => null);
  runInAction(() => {
    if (store.record.activeSimulationId !== simulationId || store.mesh.projectAssets?.mesh?.active !== generation) return;
    store.mesh.meshInfo = info && !String(info?.file_name ?? "").endsWith("_preview.vtk") ? info : null;
  });
}

function meshBusy(store: ProjectRecordHost & MeshHost & JobsHost): boolean {
  return store.record.simulationSwitching || store.jobs.submittingRun || store.mesh.meshUploadInProgress || store.mesh.meshClearInProgress;
}

function draftBlocks(store: MeshHost): boolean {
  return store.mesh.meshRegionDraft !== null || store.mesh.meshRegionSaving;
}

export async function uploadMeshFile(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost & ViewportHost, file: File): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  if (!simulationId || draftBlocks(store) || meshBusy(store) || store.mesh.meshGenerationInProgress) return;
  store.mesh.meshUploadInProgress = true;
  store.mesh.meshUploadMessage = store.t("projectDetail.properties.uploadingFile", { name: file.name });
  try {
    await store.authoring.saveAuthoring();
    await importMeshFile(store.projectId, simulationId, file, store.authoring.authoringVersion ?? "");
    if (store.record.activeSimulationId !== simulationId) return;
    await refreshMeshState(store);
    runInAction(() => {
      store.mesh.meshUploadMessage = null;
      store.activateProjectMeshPreview();
      store.selectWorkflowStep("mesh");
    });
  } catch (error) {
    runInAction(() => (store.mesh.meshUploadMessage = store.t("projectDetail.properties.uploadFailed", { message: message(error, store) })));
  } finally {
    runInAction(() => (store.mesh.meshUploadInProgress = false));
  }
}

/** The geometry generation the active simulation was set up from. */
export function simulationGeometryGeneration(store: ProjectRecordHost): string | null {
  const generation = store.record.activeSimulation?.geometry?.generation;
  return typeof generation === "string" && generation ? generation : null;
}

export function simulationHasGeometry(store: ProjectRecordHost): boolean {
  return !!store.record.activeSimulation?.geometry?.geometry_id;
}

export async function generateMeshFromGeometry(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost, given?: Json): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  if (!store.projectId || !simulationId || store.mesh.meshGenerationInProgress) return;
  const fail = (text: string, markFailed = true) => {
    store.mesh.meshGenerationMessage = text;
    store.mesh.meshGenerationFailed = markFailed;
  };
  if (!simulationHasGeometry(store)) return fail(store.t("projectDetail.properties.generateNeedsGeometry"), false);
  let request = given;
  if (!request) {
    const dimension = Number(store.authoring.params?.model?.dimension ?? store.record.activeSimulation?.dimension ?? 3);
    const built = buildMeshRequest(store.mesh.ensureMeshForm(), dimension, simulationGeometryGeneration(store), store.t);
    if (!built.ok) return fail(built.message, built.markFailed);
    request = built.request;
  }
  store.mesh.meshGenerationInProgress = true;
  store.mesh.meshGenerationFailed = false;
  store.mesh.meshGenerationMessage = store.t("projectDetail.properties.generatingMesh");
  try {
    await store.authoring.saveAuthoring();
    const name = store.mesh.ensureMeshForm().name.trim();
    const answer: Json = await generateMesh(store.projectId, simulationId, {
      expected_authoring_version: store.authoring.authoringVersion ?? "",
      mesh: { ...request, binding_mode: "cad_bound", element_order: 1, save_all: false },
      ...(name ? { name } : {}),
    });
    const taskId = String(answer?.taskId ?? answer?.task_id ?? "");
    runInAction(() => {
      if (store.record.activeSimulationId !== simulationId) return;
      store.mesh.simulationTaskIds.set(simulationId, taskId);
      store.mesh.meshGenerationTaskId = taskId;
      store.mesh.meshGenerationMessage = store.t("projectDetail.properties.meshGenerationStarted", { taskId });
    });
    followMeshTask(store, simulationId, taskId);
  } catch (error) {
    runInAction(() => {
      store.mesh.meshGenerationInProgress = false;
      fail(translateMesherError(message(error, store), store.mesh.mesherDriver, store.t));
    });
  }
}

function forgetTask(store: ProjectRecordHost & MeshHost, simulationId: string): void {
  store.mesh.simulationTaskIds.delete(simulationId);
  if (store.record.activeSimulationId === simulationId) store.mesh.meshGenerationTaskId = null;
}

/** Follows one task every 3 s until it ends, the store is disposed, the follower replaced or the simulation changed. */
export function followMeshTask(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost, simulationId: string, taskId: string): void {
  store.mesh.meshTaskFollower?.stop();
  let follower: IntervalPoller | null = null;
  const current = () => !store.isDisposed && store.mesh.meshTaskFollower === follower && store.record.activeSimulationId === simulationId;
  follower = createIntervalPoller({
    intervalMs: MESH_TASK_POLL_MS,
    immediate: true,
    maxRetries: MESH_TASK_MAX_FAILURES,
    onRetriesExhausted: (error) =>
      runInAction(() => {
        if (!current()) return;
        store.mesh.meshGenerationInProgress = false;
        store.mesh.meshGenerationFailed = true;
        store.mesh.meshGenerationMessage = message(error, store);
      }),
    tick: async () => {
      if (!current()) return "stop";
      const task = await getMeshTask(store.projectId, simulationId, taskId);
      if (!current()) return "stop";
      const step = meshTaskStep(task, store.mesh.mesherDriver, store.t);
      if (step.kind === "running") {
        runInAction(() => {
          store.mesh.meshGenerationInProgress = true;
          if (step.message) store.mesh.meshGenerationMessage = step.message;
        });
        return undefined;
      }
      if (step.kind === "ended") {
        runInAction(() => {
          forgetTask(store, simulationId);
          store.mesh.meshGenerationInProgress = false;
          store.mesh.meshGenerationMessage = step.message;
          store.mesh.meshGenerationFailed = step.failed;
        });
        return "stop";
      }
      const meshViewActive = store.selectedItem?.type === "mesh";
      await refreshMeshState(store);
      if (!current()) return "stop";
      runInAction(() => {
        forgetTask(store, simulationId);
        store.mesh.meshGenerationInProgress = false;
        store.mesh.meshGenerationFailed = false;
        store.mesh.meshGenerationMessage = store.t("projectDetail.properties.meshGenerationDone");
        if (meshViewActive && store.selectedItem?.type === "mesh") store.activateProjectMeshPreview();
      });
      return "stop";
    },
  });
  store.mesh.meshTaskFollower = follower;
  store.mesh.meshGenerationInProgress = true;
  follower.start();
}

/** A simulation opened with a running task has it followed again. */
export function resumeMeshTask(store: ProjectRecordHost & AuthoringHost & MeshHost & ViewportHost): void {
  const simulationId = store.record.activeSimulationId;
  const taskId = simulationId ? store.mesh.simulationTaskIds.get(simulationId) : undefined;
  store.mesh.meshGenerationTaskId = taskId ?? null;
  if (simulationId && taskId) followMeshTask(store, simulationId, taskId);
  else {
    stopMeshTaskFollower(store);
    store.mesh.meshGenerationInProgress = false;
  }
}

export function stopMeshTaskFollower(store: MeshHost): void {
  store.mesh.meshTaskFollower?.stop();
  store.mesh.meshTaskFollower = null;
}

export async function cancelMeshGeneration(store: ProjectRecordHost & MeshHost): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  const taskId = store.mesh.meshGenerationTaskId;
  if (!simulationId || !taskId || store.mesh.meshGenerationCancelInProgress) return;
  store.mesh.meshGenerationCancelInProgress = true;
  try {
    await cancelMeshTask(store.projectId, simulationId, taskId);
    runInAction(() => {
      forgetTask(store, simulationId);
      stopMeshTaskFollower(store);
      store.mesh.meshGenerationInProgress = false;
      store.mesh.meshGenerationMessage = store.t("projectDetail.properties.meshGenerationCancelled");
    });
  } catch (error) {
    runInAction(() => (store.mesh.meshGenerationMessage = translateMesherError(message(error, store), store.mesh.mesherDriver, store.t)));
  } finally {
    runInAction(() => (store.mesh.meshGenerationCancelInProgress = false));
  }
}

export async function clearMesh(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost & ViewportHost, generationId?: string): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  const generation = generationId ?? store.mesh.projectAssets?.mesh?.active ?? null;
  if (!simulationId || !generation || draftBlocks(store) || meshBusy(store)) return;
  store.mesh.meshClearInProgress = true;
  store.mesh.meshClearMessage = null;
  try {
    await store.authoring.saveAuthoring();
    await deleteMesh(store.projectId, simulationId, generation, { expected_authoring_version: store.authoring.authoringVersion ?? "" });
    if (store.record.activeSimulationId !== simulationId) return;
    await store.reloadSimulationContext();
    await loadActiveMeshInfo(store);
    runInAction(() => {
      store.activateProjectMeshPreview();
      store.selectWorkflowStep("mesh");
    });
  } catch (error) {
    runInAction(() => (store.mesh.meshClearMessage = message(error, store)));
  } finally {
    runInAction(() => (store.mesh.meshClearInProgress = false));
  }
}

export async function selectCalculationMesh(store: ProjectRecordHost & AuthoringHost & MeshHost & JobsHost, generationId: string): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  if (!simulationId || meshBusy(store) || draftBlocks(store) || generationId === store.mesh.projectAssets?.mesh?.active) return;
  try {
    await store.authoring.saveAuthoring();
    await selectActiveMesh(store.projectId, simulationId, { expected_authoring_version: store.authoring.authoringVersion ?? "", generation_id: generationId });
    await store.reloadSimulationContext();
    await loadActiveMeshInfo(store);
    runInAction(() => store.selectWorkflowStep("mesh"));
  } catch (error) {
    runInAction(() => (store.record.simulationContextError = message(error, store)));
    throw error;
  }
}

export async function previewSimulationMesh(store: ProjectRecordHost & MeshHost & ViewportHost, generationId: string): Promise<void> {
  const simulationId = store.record.activeSimulationId;
  if (!simulationId) return;
  store.clearViewportPickSession();
  store.activateProjectMeshPreview();
  store.viewport.previewMeshGenerationId = generationId;
  store.mesh.previewMeshInfo = null;
  store.mesh.previewMeshError = null;
  store.selectWorkflowStep("mesh");
  store.record.setWorkflowOverviewMode(false);
  try {
    const info = await getMeshInfo(store.projectId, simulationId, generationId);
    runInAction(() => {
      if (store.record.activeSimulationId === simulationId && store.viewport.previewMeshGenerationId === generationId) store.mesh.previewMeshInfo = info;
    });
  } catch (error) {
    runInAction(() => {
      if (isCancelled(error) || store.record.activeSimulationId !== simulationId || store.viewport.previewMeshGenerationId !== generationId) return;
      store.mesh.previewMeshError = message(error, store);
    });
  }
}
