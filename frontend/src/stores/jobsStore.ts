// The jobs of the active simulation and the shown result: the job list and
// views, the selected job and result frame, playback, and run submission
// state. The project store makes one; loading the list, polling it and
// activating a result span other areas and stay with the project store.
import { makeAutoObservable, observable } from "mobx";
import type { Json } from "../authoring/commandEngine";
import { isPolledJobStatus, jobSummary } from "../authoring/jobSummary";
import { activeSeries, frameIndex, resultFrames, type ActiveResult } from "../authoring/resultFrames";
import { isActiveJobStatus, isDoneJobStatus } from "../authoring/workflow";

/** The jobs area and the calls of the project store on it that operations elsewhere use. */
export interface JobsHost {
  readonly jobs: JobsStore;
  loadJobs(): Promise<void>;
  selectJob(jobId: string | null): void;
  startJobPolling(): void;
}

export class JobsStore {
  static readonly RESULT_PLAYBACK_INTERVAL_MS = 800;
  jobs: Json[] = [];
  jobViews = new Map<string, Json>();
  selectedJobId: string | null = null;
  activeResultJobId: string | null = null;
  activeResultPath: string | null = null;
  activeResultSeriesId: string | null = null;
  activeResultFieldIdentity: string | null = null;
  activeResultFieldAssociation: string | null = null;
  resultPlaybackActive = false;
  resultPlaybackSpeed = 1;
  resultPlaybackTimer: ReturnType<typeof setInterval> | null = null;
  jobPollTimer: ReturnType<typeof setTimeout> | null = null;
  jobsLoading = false;
  jobsLoadError: string | null = null;
  jobsLastLoadedAt: number | null = null;
  submittingRun = false;
  submitRunError: string | null = null;
  submitRunDiagnostics: Json[] | null = null;
  submitRunForced = false;
  submittedParamsSignatures = new Map<string, string>();
  cancellingJobIds = new Set<string>();
  retryingOperationIds = new Set<string>();
  /** The abort controller of each running retry watch, by operation id. */
  retryControllers = new Map<string, AbortController>();

  constructor() {
    makeAutoObservable(
      this,
      { jobViews: observable.shallow, resultPlaybackTimer: false, jobPollTimer: false, retryControllers: false },
      { autoBind: true },
    );
  }

  get hasActiveJobs(): boolean {
    return this.jobs.some((job) => isActiveJobStatus(job?.status));
  }

  /** The poller goes on while a job is active or has a status outside the vocabulary. */
  get jobsNeedPolling(): boolean {
    return this.jobs.some((job) => isPolledJobStatus(job?.status));
  }

  get selectedJob(): Json {
    return this.jobs.find((job) => job?.job_id === this.selectedJobId) ?? null;
  }

  get renderJob(): Json {
    return this.jobs.find((job) => job?.job_id === this.activeResultJobId) ?? null;
  }

  isCancellingJob(jobId: string): boolean {
    return this.cancellingJobIds.has(jobId);
  }

  isRetryingOperation(operationId: string): boolean {
    return this.retryingOperationIds.has(operationId);
  }

  get latestSucceededJob(): Json {
    return this.jobs.find((job) => isDoneJobStatus(job?.status)) ?? null;
  }

  installJobViews(views: Json[], error: string | null): void {
    this.jobViews.clear();
    this.jobs = views.map((view) => {
      const job = jobSummary(view);
      if (job.job_id) this.jobViews.set(String(job.job_id), view);
      return job;
    });
    this.jobsLoadError = error;
    if (!error) this.jobsLastLoadedAt = Date.now();
  }

  // --- result series and frames -----------------------------------------------------

  get activeResult(): ActiveResult {
    const jobId = this.activeResultJobId;
    return {
      job: this.jobs.find((j) => j?.job_id === jobId) ?? null,
      view: jobId ? this.jobViews.get(jobId) : null,
      seriesId: this.activeResultSeriesId,
      fieldIdentity: this.activeResultFieldIdentity,
      fieldAssociation: this.activeResultFieldAssociation,
    };
  }

  get activeResultSeries(): Json {
    return activeSeries(this.activeResult);
  }

  get resultFrames(): Json[] {
    return resultFrames(this.activeResult);
  }

  get resultFrameIndex(): number {
    return frameIndex(this.resultFrames, this.activeResultPath);
  }

  selectResultSeries(seriesId: string): void {
    this.stopResultPlayback();
    this.activeResultSeriesId = seriesId;
    this.activeResultPath = this.resultFrames[0]?.resource_id ?? null;
  }

  /** Shows a frame of the current list; other ids are ignored. */
  selectResultPath(resourceId: string): void {
    if (this.resultFrames.some((f) => f?.resource_id === resourceId)) this.activeResultPath = resourceId;
  }

  selectResultFrameIndex(index: number): void {
    const frames = this.resultFrames;
    if (frames.length === 0) return;
    this.activeResultPath = frames[Math.max(0, Math.min(frames.length - 1, Math.trunc(index)))]?.resource_id ?? null;
  }

  /** Steps through the frames, wrapping around; needs two frames. */
  advanceResultFrame(step = 1): void {
    const frames = this.resultFrames;
    if (frames.length < 2) return;
    const next = (((this.resultFrameIndex + step) % frames.length) + frames.length) % frames.length;
    this.activeResultPath = frames[next].resource_id;
  }

  toggleResultPlayback(): void {
    if (this.resultPlaybackActive) this.stopResultPlayback();
    else this.startResultPlayback();
  }

  startResultPlayback(): void {
    const frames = this.resultFrames;
    if (frames.length < 2) return;
    if (!frames.some((f) => f?.resource_id === this.activeResultPath)) this.activeResultPath = frames[0].resource_id;
    if (this.resultPlaybackTimer !== null) clearInterval(this.resultPlaybackTimer);
    this.resultPlaybackActive = true;
    this.resultPlaybackTimer = setInterval(() => this.advanceResultFrame(1), JobsStore.RESULT_PLAYBACK_INTERVAL_MS / this.resultPlaybackSpeed);
  }

  stopResultPlayback(): void {
    if (this.resultPlaybackTimer !== null) clearInterval(this.resultPlaybackTimer);
    this.resultPlaybackTimer = null;
    this.resultPlaybackActive = false;
  }

  /** A new speed restarts a running playback. */
  setResultPlaybackSpeed(speed: number): void {
    if (!Number.isFinite(speed) || speed <= 0) return;
    this.resultPlaybackSpeed = speed;
    if (this.resultPlaybackActive) this.startResultPlayback();
  }
}
