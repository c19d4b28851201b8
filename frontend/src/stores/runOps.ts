// Runs of the active simulation: submission (single and scan), and the job
// actions cancel, delete and operation retry with its watch.
import { runInAction } from "mobx";
import { ApiError, errorText, errorWithDiagnostics } from "../api/client";
import { cancelOperation, deleteProjectJob, getJobView, retryOperation, submitSimulationRun } from "../api/routes";
import type { Json } from "../authoring/commandEngine";
import { jobSummary } from "../authoring/jobSummary";
import { scanPointCount, scanPointName } from "../authoring/scanPoints";
import type { ProjectRecordHost } from "./projectRecordStore";
import type { AuthoringHost } from "./authoringStore";
import type { JobsHost } from "./jobsStore";
import type { ViewportHost } from "./viewportStore";

export const SIMULATION_CHANGED = "Simulation changed before submission";
const RETRY_FETCHES = 240;
const RETRY_WAIT_MS = 250;
const FINISHED_OPERATION = new Set(["SUCCEEDED", "FAILED", "CANCELED"]);
const ACTIVE_OPERATION = new Set(["PENDING", "RUNNING"]);

/** The text of a failed submission: the message with one line per backend diagnostic. */
function submissionError(store: ProjectRecordHost, error: unknown): { text: string; diagnostics: Json[] | null } {
  if (error instanceof ApiError && error.diagnostics?.length) return { text: errorWithDiagnostics(error), diagnostics: error.diagnostics };
  if (error instanceof Error && error.message) return { text: error.message, diagnostics: null };
  return { text: store.t("projectDetail.store.submitFailed"), diagnostics: null };
}

/** One run of the active simulation; `force` runs past blocking diagnostics and shows them again. */
export async function submitRun(store: ProjectRecordHost & AuthoringHost & JobsHost, name?: string, force = false): Promise<void> {
  const projectId = store.projectId;
  const simulationId = store.record.activeSimulationId;
  if (!projectId || !simulationId || !store.authoring.params || store.jobs.submittingRun || store.record.simulationSwitching) return;
  const shown = store.jobs.submitRunDiagnostics;
  runInAction(() => {
    store.jobs.submittingRun = true;
    store.jobs.submitRunError = null;
    store.jobs.submitRunDiagnostics = null;
    store.jobs.submitRunForced = false;
  });
  const same = () => store.projectId === projectId && store.record.activeSimulationId === simulationId && !store.isDisposed;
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
      store.jobs.submittedParamsSignatures.set(answer.jobId, answer.paramsSignature);
    });
    await store.loadJobs();
    if (!same()) return;
    runInAction(() => {
      store.selectJob(answer.jobId);
      store.record.selectedItemId = `job-${answer.jobId}`;
      if (force) {
        store.jobs.submitRunDiagnostics = shown;
        store.jobs.submitRunForced = true;
      }
    });
    store.startJobPolling();
  } catch (error) {
    const failure = submissionError(store, error);
    runInAction(() => {
      store.jobs.submitRunError = failure.text;
      store.jobs.submitRunDiagnostics = failure.diagnostics;
    });
  } finally {
    runInAction(() => (store.jobs.submittingRun = false));
  }
}

/** One run per point of the saved scan; `progress` hears each point submitted, `cancelled` ends the loop early. */
export async function submitScanRuns(store: ProjectRecordHost & AuthoringHost & JobsHost, progress: (done: number) => void, cancelled: () => boolean): Promise<void> {
  const projectId = store.projectId;
  const simulationId = store.record.activeSimulationId;
  if (!projectId || !simulationId || store.jobs.submittingRun || store.record.simulationSwitching) return;
  runInAction(() => {
    store.jobs.submittingRun = true;
    store.jobs.submitRunError = null;
  });
  const same = () => store.projectId === projectId && store.record.activeSimulationId === simulationId && !store.isDisposed;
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
    runInAction(() => (store.jobs.submitRunError = errorText(error)));
    throw error;
  } finally {
    await store.loadJobs();
    store.startJobPolling();
    runInAction(() => (store.jobs.submittingRun = false));
  }
}

/** Cancels the last pending or running operation of a job. */
export async function cancelJob(store: JobsHost, jobId: string): Promise<void> {
  runInAction(() => store.jobs.cancellingJobIds.add(jobId));
  try {
    const view = store.jobs.jobViews.get(jobId) ?? (await getJobView(jobId));
    const operations: Json[] = Array.isArray(view?.operations) ? view.operations : [];
    const active = [...operations].reverse().find((op) => ACTIVE_OPERATION.has(String(op?.state)));
    if (!active) throw new Error("Job has no active operation");
    await cancelOperation(jobId, String(active.id));
    await store.loadJobs();
  } catch (error) {
    console.error("Failed to cancel job:", error);
    throw error;
  } finally {
    runInAction(() => store.jobs.cancellingJobIds.delete(jobId));
  }
}

export async function deleteJob(store: ProjectRecordHost & JobsHost & ViewportHost, jobId: string): Promise<void> {
  try {
    await deleteProjectJob(store.projectId, jobId);
  } catch (error) {
    console.error("Failed to delete job:", error);
    throw error;
  }
  runInAction(() => {
    store.jobs.jobs = store.jobs.jobs.filter((job) => job?.job_id !== jobId);
    store.jobs.jobViews.delete(jobId);
    if (store.jobs.selectedJobId === jobId) {
      store.jobs.selectedJobId = null;
      store.record.selectedItemId = null;
    }
    if (store.jobs.activeResultJobId === jobId) {
      store.jobs.stopResultPlayback();
      store.jobs.activeResultJobId = null;
      store.jobs.activeResultPath = null;
      store.jobs.activeResultFieldIdentity = null;
      store.jobs.activeResultFieldAssociation = null;
      store.viewport.viewportMode = "mesh_preview";
    }
    store.refreshRunResultsTree();
  });
}

/** Retries an operation and watches the job view until the operation has finished. */
export async function retryRuntimeOperation(store: ProjectRecordHost & JobsHost, jobId: string, operationId: string): Promise<void> {
  if (store.isDisposed || store.record.simulationSwitching || store.jobs.retryingOperationIds.has(operationId)) return;
  const simulationId = store.record.activeSimulationId;
  const controller = new AbortController();
  store.jobs.retryControllers.get(operationId)?.abort();
  runInAction(() => {
    store.jobs.retryingOperationIds.add(operationId);
    store.jobs.retryControllers.set(operationId, controller);
  });
  const alive = () => !controller.signal.aborted && !store.isDisposed && store.record.activeSimulationId === simulationId && store.jobs.jobViews.has(jobId);
  try {
    await retryOperation(jobId, operationId, controller.signal);
    for (let i = 0; i < RETRY_FETCHES; i++) {
      const view = await getJobView(jobId, controller.signal);
      if (!alive()) return;
      runInAction(() => {
        store.jobs.jobViews.set(jobId, view);
        const summary = jobSummary(view);
        store.jobs.jobs = store.jobs.jobs.map((job) => (job?.job_id === jobId ? summary : job));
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
      if (store.jobs.retryControllers.get(operationId) === controller) {
        store.jobs.retryControllers.delete(operationId);
        store.jobs.retryingOperationIds.delete(operationId);
      }
    });
  }
}

/** Aborts every retry watch (simulation switch, disposal). */
export function cancelAllRetries(store: JobsHost): void {
  for (const controller of store.jobs.retryControllers.values()) controller.abort();
  store.jobs.retryControllers.clear();
  store.jobs.retryingOperationIds.clear();
}
