// The properties-panel views of runs: the "Add calculation" form, the job
// summary with its run timeline and actions, the solver log and the sealed
// solver input of a job.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { errorText, isCancelled, readTextResource, solverLogArtifact } from "../../api/client";
import { getJobParameters, getJobSolverInput } from "../../api/routes";
import type { Json } from "../../authoring/commandEngine";
import { compareJson, jobDiagnosticDocument, type Difference } from "../../authoring/jobDiagnostic";
import { lastSolveAttempt } from "../../authoring/jobSummary";
import type { TreeNode } from "../../authoring/projectTree";
import { normalizeJobStatus } from "../../authoring/workflow";
import { invokeCommand } from "../../bootstrap/shell";
import { useT } from "../../i18n/useT";
import { Button, IconButton, TextInput, cx } from "../../kit/controls";
import { Modal } from "../../kit/Modal";
import { appStore } from "../../stores/appStore";
import { useProjectDetailStore } from "../projectDetailContext";

const TIMING_FACTS: [string, string][] = [
  ["RESULT_PREPARE", "projectDetail.properties.timingPrepare"],
  ["RESULT_FINALIZE", "projectDetail.properties.timingFinalize"],
  ["RESULT_STATIC", "projectDetail.properties.timingStatic"],
  ["RESULT_INVENTORY", "projectDetail.properties.timingInventory"],
  ["RESULT_SERIES", "projectDetail.properties.timingSeries"],
  ["RESULT_SEAL", "projectDetail.properties.timingSeal"],
];
const COPIED_MS = 1500;

function fileText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsText(file);
  });
}

/** "1h 2m 3s", "2m 3s" or "3s". */
export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}h ${m}m ${s}s` : m > 0 ? `${m}m ${s}s` : `${s}s`;
}

/** Bytes below 1024 as "n B", else KB, MB or GB with one decimal (1024 based). */
export function formatSize(bytes: number): string {
  if (!(bytes >= 1024)) return `${Number.isFinite(bytes) ? bytes : 0} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

/** Log text as lines: CR LF and CR become LF, a trailing empty line is dropped. */
export function logLines(text: string): string[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

const timeText = (value: unknown) => {
  const date = typeof value === "string" && value ? new Date(value) : null;
  return date && !Number.isNaN(date.getTime()) ? date.toLocaleString() : "-";
};

interface Loaded<T> {
  key: string | null;
  value?: T;
  error?: string;
}

/**
 * Loads for `key` (none while it is null, keeping what was loaded); a new key
 * aborts the older load, and a cancelled load shows nothing.
 */
function useLoad<T>(key: string | null, load: (signal: AbortSignal) => Promise<T>): Loaded<T> {
  const [state, setState] = useState<Loaded<T>>({ key: null });
  useEffect(() => {
    if (key === null) return;
    const controller = new AbortController();
    setState((s) => (s.key === key ? { key, value: s.value } : { key }));
    load(controller.signal).then(
      (value) => setState({ key, value }),
      (error) => !isCancelled(error) && !controller.signal.aborted && setState((s) => ({ key, value: s.key === key ? s.value : undefined, error: errorText(error) })),
    );
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state;
}

function useCopied(): [boolean, (text: string) => void, boolean] {
  const [copied, setCopied] = useState(false);
  const available = typeof navigator !== "undefined" && !!navigator.clipboard;
  const copy = (text: string) => {
    void navigator.clipboard.writeText(text).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    });
  };
  return [copied, copy, available];
}

/** The run-results node: the "Add calculation" hint, or the open form. */
export const CalculationsView = observer(function CalculationsView() {
  const store = useProjectDetailStore();
  const t = useT();
  if (!store.record.activeSimulationId || !store.authoring.params) return null;
  if (!store.record.calculationFormOpen) {
    return (
      <div className="flex flex-col items-start gap-3 text-sm text-ink-dim" data-testid="calculations-view">
        <p>{t("projectDetail.workspace.calculationHint")}</p>
        <Button variant="primary" icon="add" disabled={!store.calculationMeshReady} onClick={() => store.beginCalculation()} data-testid="add-calculation">
          {t("projectDetail.workspace.addCalculation")}
        </Button>
      </div>
    );
  }
  const mesh = store.mesh.projectAssets?.mesh;
  const generation = (mesh?.generations ?? []).find((g: Json) => g?.id === mesh?.active) as Json;
  const firstError = store.authoring.validateParams().find((issue) => issue.severity === "error");
  const saveError = store.authoring.paramsSaveError ?? store.authoring.resultControlSaveError;
  const name = store.record.calculationName.trim();
  const canSubmit = store.calculationMeshReady && name !== "" && !firstError && !saveError && !store.jobs.submittingRun && !store.record.simulationSwitching && !store.mesh.meshClearInProgress;
  const materials = Array.isArray(store.authoring.params?.materials) ? store.authoring.params.materials.length : 0;
  const outputs = Array.isArray(store.authoring.resultControl?.requests) ? store.authoring.resultControl.requests.length : 0;
  const submit = async () => {
    await store.submitRun(name);
    if (!store.jobs.submitRunError) store.record.closeCalculationForm();
  };
  return (
    <form
      className="flex flex-col gap-3 text-sm"
      data-testid="calculation-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (canSubmit) void submit();
      }}
    >
      <label className="flex flex-col gap-1">
        <span className="text-xs text-ink-dim">{t("projectDetail.workspace.name")}</span>
        <TextInput autoFocus required value={store.record.calculationName} onChange={(e) => store.record.setCalculationName(e.target.value)} data-testid="calculation-name" />
      </label>
      <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-3 gap-y-1 text-xs">
        <dt className="text-ink-dim">{t("projectDetail.workspace.calculationMesh")}</dt>
        <dd className="truncate text-ink">{generation?.name || mesh?.active || t("projectDetail.workspace.noMesh")}</dd>
        <dt className="text-ink-dim">{t("projectDetail.properties.problemType")}</dt>
        <dd className="text-ink">{`${String(store.authoring.params?.model?.problem_type ?? "").toUpperCase()} · ${store.authoring.params?.model?.dimension ?? ""}D`}</dd>
        <dt />
        <dd className="text-ink-dim">{t("projectDetail.workspace.settingsCounts", { materials, outputs })}</dd>
      </dl>
      <Button size="sm" variant="ghost" className="self-start" onClick={() => store.selectWorkflowStep("mesh")}>
        {t(mesh?.active ? "projectDetail.workspace.changeMesh" : "projectDetail.workspace.selectMesh")}
      </Button>
      {!mesh?.active && <div className="text-warning">{t("projectDetail.workspace.noMesh")}</div>}
      {(firstError || saveError) && (
        <div role="alert" className="rounded-kor border border-danger/40 p-2 text-danger">
          {firstError ? (firstError.message ?? firstError.path) : saveError}
          {firstError && (
            <Button size="sm" variant="ghost" onClick={() => store.openValidationCheck()}>
              {t("repair.check")}
            </Button>
          )}
        </div>
      )}
      {store.jobs.submitRunError && (
        <div role="alert" className="whitespace-pre-wrap break-words rounded-kor border border-danger/40 p-2 text-xs text-danger" data-testid="calculation-submit-error">
          {store.jobs.submitRunError}
        </div>
      )}
      <div className="flex gap-2">
        <Button type="submit" variant="primary" disabled={!canSubmit} busy={store.jobs.submittingRun} data-testid="calculation-submit">
          {store.jobs.submittingRun ? t("projectDetail.header.submiting") : t("projectDetail.header.run")}
        </Button>
        <Button onClick={() => store.record.closeCalculationForm()}>{t("common.cancel")}</Button>
      </div>
    </form>
  );
});

/** Seconds since a start time, refreshed every second. */
function useElapsed(start: unknown, live: boolean): string {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!live) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [live]);
  const t0 = typeof start === "string" ? Date.parse(start) : NaN;
  return Number.isFinite(t0) ? formatDuration(now - t0) : "--";
}

export const JobSummaryView = observer(function JobSummaryView() {
  const store = useProjectDetailStore();
  const t = useT();
  const job = store.jobs.selectedJob;
  const [actionError, setActionError] = useState<string | null>(null);
  const status = normalizeJobStatus(job?.status);
  const live = status === "RUNNING" || status === "POSTPROCESS";
  const elapsed = useElapsed(job?.started_at, live);
  if (!job) return <div className="text-sm text-ink-dim">{t("projectDetail.properties.selectRun")}</div>;
  const jobId = String(job.job_id);
  const view = store.jobs.jobViews.get(jobId) ?? null;
  const operations: Json[] = Array.isArray(view?.operations) ? view.operations : [];
  const attempts = operations.flatMap((op) => (Array.isArray(op?.attempts) ? op.attempts : []).map((a: Json) => ({ op, a })));
  const artifacts = attempts.flatMap(({ a }) => (Array.isArray(a?.artifacts) ? a.artifacts : []));
  const solveFacts: Json[] = lastSolveAttempt(view)?.facts ?? [];
  const hasFact = (code: string) => solveFacts.some((f) => f?.code === code);
  const publish = operations.find((op) => op?.kind === "PUBLISH_RESULT");
  const mesh = view?.job?.calculation_mesh;
  const run = (action: Promise<void>) => void action.then(() => setActionError(null), (e) => setActionError(errorText(e)));
  const doneTime = status === "DONE" && job.started_at && job.finished_at ? formatDuration(Date.parse(job.finished_at) - Date.parse(job.started_at)) : null;
  const solveResult = view?.active_result_set?.canonical
    ? t("projectDetail.properties.available")
    : t(status === "FAILED" ? "projectDetail.properties.solveResultNoDataReasonFailed" : status === "DONE" ? "projectDetail.properties.solveResultNoDataReasonMissing" : "projectDetail.properties.solveResultNoDataReasonRunning");
  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="job-summary" data-status={String(job.status ?? "")}>
      {mesh && (
        <div className="text-xs text-ink-dim">
          <div className="text-ink">{`${mesh.name ?? ""} · ${mesh.generation_id ?? ""}`}</div>
          <div>{mesh.geometry ? `${mesh.geometry.source_name ?? ""} · ${mesh.geometry.generation ?? ""}` : t("projectDetail.workspace.imported")}</div>
        </div>
      )}
      <ParameterSnapshot key={jobId} jobId={jobId} />
      <div className="flex items-center gap-2 rounded-kor border border-line p-2">
        <span className="font-semibold text-ink" data-testid="job-status">
          {String(job.status ?? "")}
        </span>
        {live && <span className="animate-pulse rounded-full bg-primary/20 px-2 text-xs text-primary">{elapsed}</span>}
        {doneTime && <span className="text-xs text-ink-dim">{doneTime}</span>}
      </div>
      {status === "DONE" && hasFact("SUCCESS_MARKER_FALLBACK") && <div className="text-xs text-warning">{t("projectDetail.properties.successMarkerAccepted")}</div>}
      {hasFact("NONFINITE_OUTPUT") && <div className="text-xs text-warning">{t("projectDetail.properties.nanResultWarning")}</div>}
      {job.error && (
        <div role="alert" className="whitespace-pre-wrap break-words rounded-kor border border-danger/40 p-2 text-danger" data-testid="job-error">
          {String(job.error)}
        </div>
      )}
      <div className="text-xs">
        <span className="text-ink-dim">{`${t("projectDetail.properties.solveResult")}: `}</span>
        <span className="text-ink">{solveResult}</span>
      </div>
      {view ? (
        <section className="flex flex-col gap-2">
          {view.artifacts_folder_path && (
            <div className="flex flex-col gap-1">
              <Button size="sm" variant="ghost" className="self-start" onClick={() => run(invokeCommand("open_artifacts_folder", { path: view.artifacts_folder_path }).then(() => undefined, () => Promise.reject(new Error(t("projectDetail.properties.openArtifactsFolderFailed")))))}>
                {t("projectDetail.properties.openArtifactsFolder")}
              </Button>
              <div className="text-xs text-ink-faint">{t("projectDetail.properties.runFilesHelp")}</div>
            </div>
          )}
          <div className="text-xs font-semibold text-ink-dim">{`${t("projectDetail.properties.jobTimeline")} (${attempts.length})`}</div>
          {attempts.length === 0 && <div className="text-xs text-ink-dim">{t("projectDetail.properties.jobHistoryEmpty")}</div>}
          <ol className="flex flex-col gap-1" data-testid="job-timeline">
            {attempts.map(({ op, a }, i) => {
              const timings = TIMING_FACTS.flatMap(([code, key]) => (a?.facts ?? []).filter((f: Json) => f?.code === code).map((f: Json) => ({ key, ms: Number(f.duration_ms) })));
              return (
                <li key={`${op?.id}-${a?.id ?? i}`} className="rounded-kor border border-line p-1.5 text-xs" data-testid="job-attempt" data-kind={String(op?.kind)} data-state={String(a?.state)}>
                  <div className="text-ink">{`${op?.kind} · ${a?.state}`}</div>
                  <div className="text-ink-faint">{timeText(a?.finished_at || a?.started_at)}</div>
                  {(a?.reason_code || a?.error_message) && <div className="text-danger">{`${a?.reason_code ?? ""} - ${a?.error_message ?? ""}`}</div>}
                  {timings.length > 0 && (
                    <details>
                      <summary className="cursor-pointer text-ink-dim">{t("projectDetail.properties.stageTimings")}</summary>
                      <div className="text-ink-faint">{t("projectDetail.properties.stageTimingsHelp")}</div>
                      {timings.map(({ key, ms }) => (
                        <div key={key} className="flex justify-between">
                          <span>{t(key)}</span>
                          <span>{`${(ms / 1000).toFixed(3)} s`}</span>
                        </div>
                      ))}
                    </details>
                  )}
                </li>
              );
            })}
          </ol>
          <div className="text-xs font-semibold text-ink-dim">{t("projectDetail.properties.indexedArtifacts")}</div>
          {artifacts.length === 0 ? (
            <div className="text-xs text-ink-dim">{t("projectDetail.properties.noIndexedArtifacts")}</div>
          ) : (
            <ul className="flex flex-col gap-1">
              {artifacts.map((art: Json, i: number) => (
                <li key={`${art?.artifact_id}-${i}`} className="text-xs">
                  <div className="flex justify-between gap-2 text-ink">
                    <span className="truncate">{art?.label ?? art?.resource_id}</span>
                    <span>{formatSize(Number(art?.size))}</span>
                  </div>
                  <div className="truncate text-ink-faint">{`${art?.role ?? ""} · ${art?.artifact_id ?? ""}`}</div>
                </li>
              ))}
            </ul>
          )}
        </section>
      ) : (
        <div className="text-xs text-ink-dim">{t("projectDetail.properties.jobHistoryEmpty")}</div>
      )}
      {appStore.ui.desktopEnv === "dev" && <DeveloperDiagnostics job={job} view={view} />}
      {actionError && (
        <div role="alert" className="text-xs text-danger">
          {actionError}
        </div>
      )}
      <div className="flex flex-wrap gap-2" data-testid="job-actions">
        {publish && (publish.state === "FAILED" || publish.state === "CANCELED") && (
          <Button size="sm" disabled={store.jobs.isRetryingOperation(String(publish.id))} onClick={() => run(store.retryRuntimeOperation(jobId, String(publish.id)))}>
            {t("common.retry")}
          </Button>
        )}
        {status === "DONE" && (
          <Button size="sm" onClick={() => void store.selectItemForPanel(`job-derived-views-${jobId}`)}>
            {t("projectDetail.actions.manageDerivedViews")}
          </Button>
        )}
        {(status === "DONE" || status === "FAILED") && (
          <Button size="sm" variant="danger" onClick={() => run(store.deleteJob(jobId))}>
            {t(status === "FAILED" ? "projectDetail.properties.deleteFailedJob" : "projectDetail.actions.deleteJob")}
          </Button>
        )}
        {(status === "QUEUED" || live) && (
          <Button size="sm" variant="danger" disabled={store.jobs.isCancellingJob(jobId)} onClick={() => run(store.cancelJob(jobId))}>
            {t(store.jobs.isCancellingJob(jobId) ? "projectDetail.properties.cancellingJob" : "projectDetail.properties.cancelJob")}
          </Button>
        )}
      </div>
    </div>
  );
});

const significant10 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(Number(v.toPrecision(10))) : String(v ?? ""));

/** The global parameters a run was solved with (and its scan point), loaded on first open. */
function ParameterSnapshot({ jobId }: { jobId: string }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const state = useLoad<Json>(open ? jobId : null, (signal) => getJobParameters(jobId, signal));
  const scan = state?.value?.scan;
  const parameters: Json[] = Array.isArray(state?.value?.parameters) ? state.value.parameters : [];
  return (
    <section className="flex flex-col gap-1 text-xs" data-testid="job-parameters">
      <Button size="sm" variant="ghost" icon={open ? "expand_less" : "expand_more"} className="self-start" onClick={() => setOpen(!open)}>
        {t("projectDetail.globalParameters.snapshot")}
      </Button>
      {open && (
        <div className="flex flex-col gap-1 rounded-kor border border-line p-2">
          {scan && (
            <div className="text-ink" data-testid="job-scan-point">
              <div>{`${t("projectDetail.scan.point", { index: Number(scan.index) + 1 })} / ${scan.total}`}</div>
              {(Array.isArray(scan.targets) ? scan.targets : []).map((target: Json, i: number) => (
                <div key={i} className="text-ink-dim">
                  {`${target?.id || target?.kind} · ${target?.property}${target?.component !== undefined && target?.component !== null ? `[${target.component}]` : ""} = ${significant10(scan.values?.[i])}`}
                </div>
              ))}
            </div>
          )}
          <div className="text-ink-faint">{t("projectDetail.globalParameters.snapshotHelp")}</div>
          {state?.error ? (
            <div role="alert" className="text-danger">
              {state.error}
            </div>
          ) : !state?.value ? (
            <div className="text-ink-dim">{t("projectDetail.properties.loading")}</div>
          ) : parameters.length === 0 ? (
            <div className="text-ink-dim">{t("projectDetail.globalParameters.noSnapshot")}</div>
          ) : (
            parameters.map((p, i) => (
              <div key={String(p?.id ?? i)}>
                <div className="flex justify-between gap-2 text-ink">
                  <span>{String(p?.name ?? p?.id ?? "")}</span>
                  <span>{`${significant10(p?.value)}${p?.unit ? ` ${p.unit}` : ""}`}</span>
                </div>
                <div className="text-ink-faint">{`${p?.expression ?? ""}${p?.description ? ` · ${p.description}` : ""}`}</div>
              </div>
            ))
          )}
        </div>
      )}
    </section>
  );
}

/** Developer builds: the job's diagnostic document, redacted, to the clipboard. */
const DeveloperDiagnostics = observer(function DeveloperDiagnostics({ job, view }: { job: Json; view: Json }) {
  const store = useProjectDetailStore();
  const t = useT();
  const [copied, copy, canCopy] = useCopied();
  const documentText = () => {
    const doc = jobDiagnosticDocument({
      projectId: store.projectId,
      job,
      view,
      selectedTreeItem: store.selectedItem,
      frontendState: {
        selectedJobId: store.jobs.selectedJobId,
        activeResultJobId: store.jobs.activeResultJobId,
        activeResultPath: store.jobs.activeResultPath,
        activeResultSeriesId: store.jobs.activeResultSeriesId,
        activeResultFieldIdentity: store.jobs.activeResultFieldIdentity,
        activeResultFieldAssociation: store.jobs.activeResultFieldAssociation,
        viewportMode: store.viewport.viewportMode,
      },
    });
    return `${JSON.stringify(doc, null, 2)}\n`;
  };
  return (
    <section className="flex flex-col gap-1 rounded-kor border border-dashed border-line p-2 text-xs" data-testid="job-dev-diagnostics">
      <div className="font-semibold text-ink-dim">{t("projectDetail.properties.devDiagnostics")}</div>
      <div className="text-ink-faint">{t("projectDetail.properties.devDiagnosticsHelp")}</div>
      <Button size="sm" className="self-start" disabled={!canCopy} onClick={() => copy(documentText())}>
        {copied ? t("projectDetail.properties.copyJobDiagnosticSuccess") : t("projectDetail.properties.copyJobDiagnostic")}
      </Button>
    </section>
  );
});

/** The solver log of the job's last solve attempt. */
export const JobLogView = observer(function JobLogView({ node }: { node: TreeNode }) {
  const store = useProjectDetailStore();
  const t = useT();
  const jobId = String(node.data?.jobId ?? "");
  const artifact = solverLogArtifact(store.jobs.jobViews.get(jobId));
  const url = artifact?.url ?? null;
  const [copied, copy, canCopy] = useCopied();
  const key = url ? `${jobId}|${url}` : null;
  const loaded = useLoad(key, (signal) => readTextResource(url!, String(artifact?.label ?? "solver.log"), signal).then(logLines));
  const current = loaded.key === key ? loaded : { key, value: undefined, error: undefined };
  const status = current.error !== undefined ? "failed" : current.value === undefined ? "loading" : "ready";
  const job = store.jobs.jobs.find((j) => j?.job_id === jobId);
  const lines = current.value ?? (job?.last_log_lines as string[] | undefined) ?? [];
  const statusText = !url ? null : status === "loading" ? t("common.loading") : status === "failed" ? `${t("cae.loadFailed")}: ${current.error}` : null;
  return (
    <div className="flex min-h-0 flex-col gap-2" data-testid="job-log" data-state={url ? status : "empty"}>
      <div className="flex items-center gap-2">
        <span className="flex-1 font-mono text-sm text-ink">solver.log</span>
        <IconButton icon={copied ? "check" : "content_copy"} size={24} disabled={!canCopy} label={t("projectDetail.properties.copyValue")} onClick={() => copy(lines.join("\n"))} />
      </div>
      {lines.length === 0 ? (
        <div className="text-xs text-ink-dim">{statusText ?? t("projectDetail.properties.noJobLogs")}</div>
      ) : (
        <ol className="overflow-auto rounded-kor border border-line bg-canvas p-2 font-mono text-xs" data-testid="job-log-lines">
          {lines.map((line, i) => (
            <li key={i} className="flex gap-2">
              <span className="w-8 shrink-0 select-none text-right text-ink-faint">{i + 1}</span>
              <span className="whitespace-pre-wrap break-all text-ink">{line}</span>
            </li>
          ))}
        </ol>
      )}
      <div className="text-xs text-ink-faint">
        {t("projectDetail.properties.logLineCount", { count: lines.length })}
        {statusText && lines.length > 0 ? ` · ${statusText}` : ""}
      </div>
    </div>
  );
});

/** The sealed solver input of a job, read through the job input route. */
export const JobInputView = observer(function JobInputView({ node }: { node: TreeNode }) {
  const store = useProjectDetailStore();
  const t = useT();
  const jobId = String(node.data?.jobId ?? "");
  const path = String(node.data?.path ?? "");
  const file = path.split("/").pop() ?? "";
  const [copied, copy, canCopy] = useCopied();
  const key = `${store.projectId}|${jobId}|${file}`;
  const loaded = useLoad<Json>(key, (signal) => getJobSolverInput(store.projectId, jobId, file, signal));
  const state = loaded.key === key ? loaded : { key, value: undefined, error: undefined };
  const text = state.value !== undefined ? `${JSON.stringify(state.value, null, 2)}\n` : "";
  const [comparison, setComparison] = useState<{ name: string; differences: Difference[] } | { error: string } | null>(null);
  // The chosen file is read here and never leaves the machine.
  const readExternal = async (chosen: File): Promise<{ name: string; differences: Difference[] } | { error: string }> => {
    try {
      const external = JSON.parse(await fileText(chosen));
      if (external === null || typeof external !== "object" || Array.isArray(external)) return { error: t("projectDetail.jobInput.objectRequired") };
      return { name: chosen.name, differences: compareJson(external, state.value) };
    } catch (error) {
      return { error: `${t("projectDetail.jobInput.parseFailed")}: ${errorText(error)}` };
    }
  };
  const download = () => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "application/json" }));
    link.download = file;
    link.click();
    URL.revokeObjectURL(link.href);
  };
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="job-input">
      <div className="text-xs font-semibold text-ink-dim">{t("projectDetail.jobInput.title")}</div>
      <div className="text-ink">{file === "Kor.json" ? "KOR.json" : file}</div>
      <div className="text-xs text-ink-faint">{`${path} · ${t("projectDetail.jobInput.immutable")}`}</div>
      {state.error ? (
        <div role="alert" className="text-danger" data-testid="job-input-error">
          {`${t("projectDetail.jobInput.loadFailed")}: ${state.error}`}
        </div>
      ) : state.value === undefined ? (
        <div className="text-ink-dim">{t("projectDetail.jobInput.loading")}</div>
      ) : (
        <>
          <div className="flex gap-2">
            <Button size="sm" disabled={!canCopy} onClick={() => copy(text)}>
              {copied ? t("projectDetail.jobInput.copied") : "Copy JSON"}
            </Button>
            <Button size="sm" onClick={download}>
              {t("projectDetail.jobInput.download")}
            </Button>
            <label className="kor-focus-ring inline-flex h-7 cursor-pointer items-center rounded-kor border border-line px-2 text-xs text-ink hover:bg-raised">
              {t("projectDetail.jobInput.compare")}
              <input
                type="file"
                accept=".json,application/json"
                className="hidden"
                data-testid="job-input-compare-file"
                onChange={(e) => {
                  const chosen = e.target.files?.[0];
                  e.target.value = "";
                  if (chosen) void readExternal(chosen).then(setComparison);
                }}
              />
            </label>
          </div>
          {comparison && "error" in comparison && (
            <div role="alert" className="text-danger" data-testid="job-input-compare-error">
              {comparison.error}
            </div>
          )}
          {comparison && "differences" in comparison && (
            <InputComparison jobId={jobId} file={file} name={comparison.name} differences={comparison.differences} onClose={() => setComparison(null)} />
          )}
          <pre className={cx("max-h-[60vh] overflow-auto rounded-kor border border-line bg-canvas p-2 text-xs")}>{text}</pre>
        </>
      )}
    </div>
  );
});

function InputComparison({ jobId, file, name, differences, onClose }: { jobId: string; file: string; name: string; differences: Difference[]; onClose: () => void }) {
  const t = useT();
  const [copied, copy, canCopy] = useCopied();
  const count = (kind: string) => differences.filter((d) => d.kind === kind).length;
  const shown = (value: Json) => (value === undefined ? "—" : JSON.stringify(value, null, 2));
  const forAi = () =>
    `${JSON.stringify(
      {
        schema: "ombrelix.job_input_diff/v1",
        question: t("projectDetail.jobInput.copyDifferencesQuestion", { fileName: file }),
        comparison: { before: { source: "external_file", name }, after: { source: "job_solver_input", job_id: jobId, name: file } },
        summary: { total: differences.length, added: count("added"), removed: count("removed"), changed: count("changed") },
        differences: differences.map((d) => ({
          path: d.path,
          kind: d.kind,
          before: d.kind === "added" ? { exists: false } : { exists: true, value: d.before },
          after: d.kind === "removed" ? { exists: false } : { exists: true, value: d.after },
        })),
      },
      null,
      2,
    )}\n`;
  return (
    <Modal open onClose={onClose} title={t("projectDetail.jobInput.compareTitle")} description={`${name} → Job ${jobId.slice(0, 8)} · ${file}`} size="lg">
      <div className="flex max-h-[60vh] flex-col gap-2 overflow-y-auto text-sm" data-testid="job-input-comparison">
        {differences.length === 0 ? (
          <div className="text-ink-dim">{`${t("projectDetail.jobInput.noDifferences")} · ${name}`}</div>
        ) : (
          <>
            <div className="text-ink">
              {`${t("projectDetail.jobInput.changeSummary", { count: differences.length })} · ${t("projectDetail.jobInput.added")} ${count("added")} · ${t("projectDetail.jobInput.removed")} ${count("removed")} · ${t("projectDetail.jobInput.changed")} ${count("changed")}`}
            </div>
            <Button size="sm" className="self-start" disabled={!canCopy} onClick={() => copy(forAi())}>
              {copied ? t("projectDetail.jobInput.differencesCopied") : t("projectDetail.jobInput.copyDifferences")}
            </Button>
            {differences.map((d) => (
              <div key={d.path} className="rounded-kor border border-line p-2 text-xs" data-testid="job-input-difference" data-kind={d.kind}>
                <div className="font-mono text-ink">{d.path}</div>
                <div className="text-ink-dim">{t(`projectDetail.jobInput.${d.kind}`)}</div>
                <div className="grid grid-cols-2 gap-2">
                  <pre className="overflow-auto">{shown(d.before)}</pre>
                  <pre className="overflow-auto">{shown(d.after)}</pre>
                </div>
              </div>
            ))}
          </>
        )}
      </div>
    </Modal>
  );
}
