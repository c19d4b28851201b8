// The job list entry derived from a job view, a job's label and the name it
// is shown by, and the job-list rules of the store: which statuses keep the
// poller going.
import { localText } from "../i18n/localTexts";
import type { Json } from "./commandEngine";
import { isTerminalJobStatus, normalizeJobStatus } from "./workflow";

const FAILED_ATTEMPT = new Set(["FAILED", "ABANDONED"]);

/** The attempts of the operations of the given kinds, in operation and attempt order. */
function attemptsOf(view: Json, kinds: ReadonlySet<string>): Json[] {
  const operations: Json[] = Array.isArray(view?.operations) ? view.operations : [];
  return operations.filter((op) => kinds.has(String(op?.kind))).flatMap((op) => (Array.isArray(op?.attempts) ? op.attempts : []));
}

/** The last attempt of the last "SOLVE" operation, or null. */
export function lastSolveAttempt(view: Json): Json {
  const operations: Json[] = Array.isArray(view?.operations) ? view.operations : [];
  const solves = operations.filter((op) => op?.kind === "SOLVE");
  const attempts: Json[] = solves.length ? (solves[solves.length - 1].attempts ?? []) : [];
  return attempts.length ? attempts[attempts.length - 1] : null;
}

const SOLVE_AND_PUBLISH = new Set(["SOLVE", "PUBLISH_RESULT"]);

/** The store's job list entry of a job view. */
export function jobSummary(view: Json): Json {
  const job = view?.job ?? {};
  const status = view?.status ?? job.status ?? "";
  const word = normalizeJobStatus(status);
  const solve = lastSolveAttempt(view);
  const attempts = attemptsOf(view, SOLVE_AND_PUBLISH);
  const last = attempts.length ? attempts[attempts.length - 1] : null;
  const failed = last && FAILED_ATTEMPT.has(String(last.state));
  const summary: Json = {
    job_id: job.id ?? job.job_id ?? null,
    name: job.name ?? null,
    status,
    queue_position: view?.queue_position ?? null,
    created_at: job.created_at ?? null,
    started_at: solve?.started_at ?? null,
    finished_at: last?.finished_at ?? null,
    progress: word === "DONE" ? 1 : word === "RUNNING" || word === "POSTPROCESS" ? 0.5 : 0,
    reason_code: failed ? (last.reason_code ?? null) : null,
    return_code: last?.return_code ?? null,
    last_log_lines: [],
    degraded: !!solve?.degraded,
  };
  if (failed) summary.error = last.error_message ?? null;
  return summary;
}

/**
 * A job's label: its name, else "Run " and the first 6 characters of its id
 * after the backend's kind prefix ("job_"), which every id shares.
 */
export function jobLabel(job: Json, jobId: string): string {
  const name = typeof job?.name === "string" ? job.name.trim() : "";
  return name || `Run ${jobId.replace(/^[a-z]+_/i, "").slice(0, 6)}`;
}

/** The start of the name the case import gives a case's preset result job (the project's name follows); it stays stored so. */
export const CASE_RESULT_JOB_PREFIX = "案例参考结果 · ";

/** The name a job is shown by: a case's preset result job with its prefix in the page's language, any other name as stored. */
export function jobDisplayName(name: string, language: string): string {
  if (!name.startsWith(CASE_RESULT_JOB_PREFIX)) return name;
  return `${localText(language, "job", "caseResult")} · ${name.slice(CASE_RESULT_JOB_PREFIX.length)}`;
}

/**
 * Whether the job poller keeps going for this status: the active words, and
 * any word outside the vocabulary (the job may still run), but never a
 * finished job.
 */
export const isPolledJobStatus = (status: unknown): boolean => !isTerminalJobStatus(status);
