// Runs of the active simulation: submission (single and scan), and the job
// actions cancel, delete and operation retry with its watch.
import { runInAction } from "mobx";
import { ApiError, errorText, errorWithDiagnostics } from "../api/client";
import { cancelOperation, deleteProjectJob, getJobView, retryOperation, submitSimulationRun } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { jobSummary } from "../authoring/jobSummary";
import { scanPointCount, scanPointName } from "../authoring/scanPoints";
import type { ProjectRecordStore } from "./projectRecordState";
import type { AuthoringStore } from "./authoringState";
import type { JobsStore } from "./jobsState";
import type { ViewportStore } from "./viewportState";

export const SIMULATION_CHANGED = "Simulation changed before submission";
const RETRY_FETCHES = 240;
const RETRY_WAIT_MS = 250;
const FINISHED_OPERATION = new Set(["SUCCEEDED", "FAILED", "CANCELED"]);
const ACTIVE_OPERATION = new Set(["PENDING", "RUNNING"]);

/** The text of a failed submission: the message with one line per backend diagnostic. */
function submissionError(store: ProjectRecordStore, error: unknown): { text: string; diagnostics: Json[] | null } {
  if (error instanceof ApiError && error.diagnostics?.length) return { text: errorWithDiagnostics(error), diagnostics: error.diagnostics };
  if (error instanceof Error && error.message) return { text: error.message, diagnostics: null };
  return { text: store.t("projectDetail.store.submitFailed"), diagnostics: null };
}

/** One run of the active simulation; `force` runs past blocking diagnostics and shows them again. */
export async function submitRun(store: ProjectRecordStore & AuthoringStore & JobsStore, name?: string, force = false): Promise<void> {
  const projectId = store.projectId;
  const simulationId = store.activeSimulationId;
  if (!projectId || !simulationId || !store.params || store.submittingRun || store.simulationSwitching) return;
  const shown = store.submitRunDiagnostics;
  runInAction(() => {
    store.submittingRun = true;
    store.submitRunError = null;
    store.submitRunDiagnostics = null;
    store.submitRunForced = false;
  });
  const same = () => store.projectId === projectId && store.activeSimulationId === simulationId && !store.isDisposed;
  try {
    const prepared = await store.prepareRunAuthoring();
    if (!same()) throw new Error(SIMULATION_CHANGED);
    const request: Json = { ...prepared };
    if (name) request.name = name;
    if (force) request.force = true;
    const answer = await submitSimulationRun(projectId, simulationId, request);
    if (!same()) return;
    // Selecting the job activates its result: the viewport shows it once the job is done.
    runInAction(() => {
      store.selectJob(answer.jobId);
      store.submittedParamsSignatures.set(answer.jobId, answer.paramsSignature);
    });
    await store.loadJobs();
    if (!same()) return;
    runInAction(() => {
      store.selectJob(answer.jobId);
      store.selectedItemId = `job-${answer.jobId}`;
      if (force) {
        store.submitRunDiagnostics = shown;
        store.submitRunForced = true;
      }
    });
    store.startJobPolling();
  } catch (error) {
    const failure = submissionError(store, error);
    runInAction(() => {
      store.submitRunError = failure.text;
      store.submitRunDiagnostics = failure.diagnostics;
    });
  } finally {
    runInAction(() => (store.submittingRun = false));
  }
}

/** One run per point of the saved scan; `progress` hears each point submitted, `cancelled` ends the loop early. */
export async function submitScanRuns(store: ProjectRecordStore & AuthoringStore & JobsStore, progress: (done: number) => void, cancelled: () => boolean): Promise<void> {
  const projectId = store.projectId;
  const simulationId = store.activeSimulationId;
  if (!projectId || !simulationId || store.submittingRun || store.simulationSwitching) return;
  runInAction(() => {
    store.submittingRun = true;
    store.submitRunError = null;
  });
  const same = () => store.projectId === projectId && store.activeSimulationId === simulationId && !store.isDisposed;
  try {
    const prepared = await store.prepareRunAuthoring();
    if (!same()) throw new Error(SIMULATION_CHANGED);
    const scan = (prepared.authoredSnapshot as Json)?.params?.scan;
    if (!scan) throw new Error("No saved scan definition");
    const count = scanPointCount(scan);
    if (!Number.isSafeInteger(count) || count < 1) throw new Error("Invalid scan point count");
    // The dictionary text carries the point number; the run name writes its own "i/n".
    const label = store.t("projectDetail.scan.point", { index: "" }).trim();
    for (let i = 0; i < count && !cancelled(); i++) {
      if (!same()) throw new Error("Simulation changed during scan");
      await submitSimulationRun(projectId, simulationId, { ...prepared, scanPoint: i, name: scanPointName(label, scan, i, count) });
      progress(i + 1);
    }
  } catch (error) {
    runInAction(() => (store.submitRunError = errorText(error)));
    throw error;
  } finally {
    await store.loadJobs();
    store.startJobPolling();
    runInAction(() => (store.submittingRun = false));
  }
}

/** Cancels the last pending or running operation of a job. */
export async function cancelJob(store: JobsStore, jobId: string): Promise<void> {
  runInAction(() => store.cancellingJobIds.add(jobId));
  try {
    const view = store.jobViews.get(jobId) ?? (await getJobView(jobId));
    const operations: Json[] = Array.isArray(view?.operations) ? view.operations : [];
    const active = [...operations].reverse().find((op) => ACTIVE_OPERATION.has(String(op?.state)));
    if (!active) throw new Error("Job has no active operation");
    await cancelOperation(jobId, String(active.id));
    await store.loadJobs();
  } catch (error) {
    console.error("Failed to cancel job:", error);
    throw error;
  } finally {
    runInAction(() => store.cancellingJobIds.delete(jobId));
  }
}

export async function deleteJob(store: ProjectRecordStore & JobsStore & ViewportStore, jobId: string): Promise<void> {
  try {
    await deleteProjectJob(store.projectId, jobId);
  } catch (error) {
    console.error("Failed to delete job:", error);
    throw error;
  }
  runInAction(() => {
    store.jobs = store.jobs.filter((job) => job?.job_id !== jobId);
    store.jobViews.delete(jobId);
    if (store.selectedJobId === jobId) {
      store.selectedJobId = null;
      store.selectedItemId = null;
    }
    if (store.activeResultJobId === jobId) {
      store.stopResultPlayback();
      store.activeResultJobId = null;
      store.activeResultPath = null;
      store.activeResultFieldIdentity = null;
      store.activeResultFieldAssociation = null;
      store.viewportMode = "mesh_preview";
    }
    store.refreshRunResultsTree();
  });
}

/** Retries an operation and watches the job view until the operation has finished. */
export async function retryRuntimeOperation(store: ProjectRecordStore & JobsStore, jobId: string, operationId: string): Promise<void> {
  if (store.isDisposed || store.simulationSwitching || store.retryingOperationIds.has(operationId)) return;
  const simulationId = store.activeSimulationId;
  const controller = new AbortController();
  store.retryControllers.get(operationId)?.abort();
  runInAction(() => {
    store.retryingOperationIds.add(operationId);
    store.retryControllers.set(operationId, controller);
  });
  const alive = () => !controller.signal.aborted && !store.isDisposed && store.activeSimulationId === simulationId && store.jobViews.has(jobId);
  try {
    await retryOperation(jobId, operationId, controller.signal);
    for (let i = 0; i < RETRY_FETCHES; i++) {
      const view = await getJobView(jobId, controller.signal);
      if (!alive()) return;
      runInAction(() => {
        store.jobViews.set(jobId, view);
        const summary = jobSummary(view);
        store.jobs = store.jobs.map((job) => (job?.job_id === jobId ? summary : job));
        store.refreshRunResultsTree();
      });
      const operation = (view?.operations ?? []).find((op: Json) => String(op?.id) === operationId);
      if (FINISHED_OPERATION.has(String(operation?.state))) return;
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, RETRY_WAIT_MS);
        controller.signal.addEventListener("abort", () => (clearTimeout(timer), resolve()), { once: true });
      });
    }
    if (alive()) throw new Error("Operation retry did not finish before the polling timeout");
  } catch (error) {
    if (alive()) throw error;
  } finally {
    runInAction(() => {
      if (store.retryControllers.get(operationId) === controller) {
        store.retryControllers.delete(operationId);
        store.retryingOperationIds.delete(operationId);
      }
    });
  }
}

/** Aborts every retry watch (simulation switch, disposal). */
export function cancelAllRetries(store: JobsStore): void {
  for (const controller of store.retryControllers.values()) controller.abort();
  store.retryControllers.clear();
  store.retryingOperationIds.clear();
}
