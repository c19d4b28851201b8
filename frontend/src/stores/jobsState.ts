// The jobs of the active simulation and the shown result: the job list and
// views, the selected job and result frame, playback, and run submission.
import type { Json } from "../authoring/commandEngine";

export interface JobsState {
  jobs: Json[];
  jobViews: Map<string, Json>;
  selectedJobId: string | null;
  activeResultJobId: string | null;
  activeResultPath: string | null;
  activeResultSeriesId: string | null;
  activeResultFieldIdentity: string | null;
  activeResultFieldAssociation: string | null;
  resultPlaybackActive: boolean;
  resultPlaybackSpeed: number;
  resultPlaybackTimer: ReturnType<typeof setInterval> | null;
  jobPollTimer: ReturnType<typeof setTimeout> | null;
  jobsLoading: boolean;
  jobsLoadError: string | null;
  jobsLastLoadedAt: number | null;
  submittingRun: boolean;
  submitRunError: string | null;
  submitRunDiagnostics: Json[] | null;
  submitRunForced: boolean;
  submittedParamsSignatures: Map<string, string>;
  cancellingJobIds: Set<string>;
  retryingOperationIds: Set<string>;
  /** The abort controller of each running retry watch, by operation id. */
  retryControllers: Map<string, AbortController>;
}

/** The JobsState members and the calls on them that operations elsewhere use. */
export interface JobsStore extends JobsState {
  loadJobs(): Promise<void>;
  selectJob(jobId: string | null): void;
  startJobPolling(): void;
  stopResultPlayback(): void;
}

export function initialJobsState(): JobsState {
  return {
    jobs: [],
    jobViews: new Map<string, Json>(),
    selectedJobId: null,
    activeResultJobId: null,
    activeResultPath: null,
    activeResultSeriesId: null,
    activeResultFieldIdentity: null,
    activeResultFieldAssociation: null,
    resultPlaybackActive: false,
    resultPlaybackSpeed: 1,
    resultPlaybackTimer: null,
    jobPollTimer: null,
    jobsLoading: false,
    jobsLoadError: null,
    jobsLastLoadedAt: null,
    submittingRun: false,
    submitRunError: null,
    submitRunDiagnostics: null,
    submitRunForced: false,
    submittedParamsSignatures: new Map<string, string>(),
    cancellingJobIds: new Set<string>(),
    retryingOperationIds: new Set<string>(),
    retryControllers: new Map<string, AbortController>(),
  };
}
