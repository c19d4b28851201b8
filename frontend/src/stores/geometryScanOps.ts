// The geometry scan's orchestration: per point a copy of the geometry with
// the point's values committed to its CAD document, a simulation of it, its
// mesh generated and followed, the study checked against the new mesh and a
// run submitted. The mesh task is read every second after the previous read;
// the wait ends on the task's end, on the scan's stop flag, on disposal of
// the workspace, or after 10 failed reads in a row (the point then fails
// with the last error): a task that never ends cannot hold the scan.
import { runInAction } from "mobx";
import { errorText } from "../api/client";
import {
  copyGeometry,
  createSimulation,
  editCadDocument,
  generateMesh,
  getCadDocument,
  getMeshTask,
  getProjectGeometry,
  getSimulationAuthoring,
  getSimulationMeshBinding,
  listSimulations,
  saveSimulationAuthoring,
  submitSimulationRun,
} from "../api/routes";
import { checkAuthoring } from "../authoring/authoringChecks";
import { shownText } from "../authoring/checkTexts";
import type { Json } from "../authoring/commandEngine";
import { applyScanPoint, currentHistoryStep, geometryScanPointName, geometryScanTargets, GeometryScanFailure, validateGeometryScan } from "../authoring/geometryScan";
import { scanPointCount } from "../authoring/scanPoints";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { JobsHost } from "./jobsStore";

export const MESH_POLL_MS = 1000;
export const MESH_POLL_FAILURES = 10;

export type PointStage = "geometry" | "mesh" | "needsReview" | "submitted" | "failed";
export interface PointProgress {
  stage: PointStage;
  message?: string;
}

export interface ScanControl {
  /** The scan's stop flag: no further point is started, a running wait ends. */
  stopped(): boolean;
  /** The workspace is gone. */
  disposed(): boolean;
  progress(index: number, total: number, point: PointProgress): void;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * Reads a mesh task until it is DONE; "FAILED" or "CANCELED" fail with its
 * error. Null when the stop flag or disposal ended the wait.
 */
export async function waitForMeshTask(read: () => Promise<Json>, control: Pick<ScanControl, "stopped" | "disposed">, intervalMs = MESH_POLL_MS): Promise<Json | null> {
  let failures = 0;
  for (;;) {
    if (control.stopped() || control.disposed()) return null;
    let task: Json;
    try {
      task = await read();
      failures = 0;
    } catch (error) {
      failures += 1;
      if (failures >= MESH_POLL_FAILURES) throw error;
      task = null;
    }
    const status = String(task?.status ?? "").toUpperCase();
    if (status === "DONE") return task;
    if (status === "FAILED" || status === "CANCELED") throw new Error(String(task?.error || task?.reason_code || "") || "geometryScan.meshFailed");
    if (control.stopped() || control.disposed()) return null;
    await sleep(intervalMs);
  }
}

const emptied = (request: Json): Json => ({ ...request, local_sizes: [], distance_refinements: [], boundary_layers: [], localSizesText: undefined });

/** Runs the geometry scan of the active simulation; failures are reported on their point. */
export async function runGeometryScan(store: ProjectRecordHost & AuthoringHost & JobsHost, scan: Json, control: ScanControl): Promise<void> {
  const projectId = store.projectId;
  const simulation = store.record.activeSimulation;
  if (!simulation || store.jobs.submittingRun || store.record.simulationSwitching) return;
  runInAction(() => (store.jobs.submittingRun = true));
  let index = 0;
  let total = scanPointCount(scan);
  try {
    await store.authoring.saveAuthoring();
    const simulationId = String(simulation.simulation_id);
    const authoring: Json = await getSimulationAuthoring(projectId, simulationId);
    const stored = authoring?.params?.geometry_scan ?? scan;
    const geometryId = simulation.geometry?.geometry_id;
    const generation = simulation.geometry?.generation;
    if (stored.geometry_id !== geometryId || String(stored.generation) !== String(generation)) throw new GeometryScanFailure("staleSource");
    const document: Json = (await getCadDocument(projectId, geometryId))?.document;
    if (document?.version !== stored.document_version) throw new GeometryScanFailure("staleSource");
    const step = currentHistoryStep(document);
    validateGeometryScan(stored, geometryScanTargets(step, store.t("geometryScan.fields")));
    total = scanPointCount(stored);
    const params = { ...(authoring?.params ?? {}) };
    delete params.geometry_scan;
    delete params.scan;
    const meshRequest = emptied(authoring?.mesh_settings ?? { sizing_mode: "auto", size_preset: "standard" });
    for (index = 0; index < total && !control.stopped() && !control.disposed(); ++index) {
      const name = geometryScanPointName(String(simulation.name ?? ""), stored, index, total);
      control.progress(index, total, { stage: "geometry" });
      const copied: Json = await copyGeometry(projectId, geometryId, { name, expected_generation: generation, expected_document_version: document.version });
      const copyId = copied?.active_id;
      const copyDocument: Json = (await getCadDocument(projectId, copyId))?.document;
      const regions = (copyDocument?.regions ?? []).map((r: Json) => ({ ...r, needs_reselection: true }));
      await editCadDocument(projectId, { version: copyDocument?.version, geometry_id: copyId, action: "commit", operations: applyScanPoint(step, stored, index), regions });
      const library: Json = await getProjectGeometry(projectId);
      if (!(library?.items ?? []).some((i: Json) => i?.id === copyId && i?.generation)) throw new GeometryScanFailure("emptyGeometry");
      const created: Json = await createSimulation(projectId, { name, source_kind: "geometry", geometry_id: copyId, problem_type: simulation.problem_type, dimension: simulation.dimension });
      const pointSimulation = String(created?.simulation_id ?? created?.simulation?.simulation_id);
      const expected = created?.edit_version ?? created?.authoring_version ?? created?.simulation?.edit_version ?? created?.simulation?.authoring_version;
      const written: Json = await saveSimulationAuthoring(projectId, pointSimulation, { expected_authoring_version: expected, params, result_control: authoring?.result_control, mesh_settings: meshRequest });
      control.progress(index, total, { stage: "mesh" });
      const version = written?.edit_version ?? written?.authoring_version ?? written?.simulation?.edit_version ?? written?.simulation?.authoring_version;
      const task: Json = await generateMesh(projectId, pointSimulation, { expected_authoring_version: version, mesh: meshRequest, name });
      const taskId = String(task?.taskId ?? task?.task_id ?? "");
      const done = await waitForMeshTask(() => getMeshTask(projectId, pointSimulation, taskId), control);
      if (!done) break;
      const after: Json = await getSimulationAuthoring(projectId, pointSimulation);
      const active = after?.mesh?.active;
      if (!active) throw new GeometryScanFailure("meshFailed");
      const binding = (await getSimulationMeshBinding(projectId, pointSimulation, active)).binding;
      const problems = checkAuthoring({ params: after.params, resultControl: after.result_control } as never, binding).filter((d) => d.severity === "error");
      if (problems.length > 0) {
        control.progress(index, total, { stage: "needsReview", message: problems.map((d) => shownText(d.message)).join("; ") });
        continue;
      }
      const run = await submitSimulationRun(projectId, pointSimulation, {
        name,
        expectedAuthoringVersion: after.edit_version ?? after.authoring_version,
        authoredSnapshot: { params: after.params, result_control: after.result_control },
      });
      control.progress(index, total, { stage: "submitted", message: run.jobId });
    }
  } catch (error) {
    const message = error instanceof GeometryScanFailure ? store.t(error.message) : error instanceof Error && error.message === "geometryScan.meshFailed" ? store.t(error.message) : errorText(error);
    control.progress(index, total, { stage: "failed", message });
  } finally {
    if (!control.disposed()) {
      try {
        const [simulations, library] = await Promise.all([listSimulations(projectId), getProjectGeometry(projectId)]);
        runInAction(() => {
          if (Array.isArray(simulations)) store.record.simulations = simulations;
          store.record.geometryLibrary = library;
          store.buildTree();
        });
      } catch {
        // The lists stay as they were; the next workspace load reads them again.
      }
    }
    runInAction(() => (store.jobs.submittingRun = false));
  }
}
