// The job diagnostic document a developer copies for a problem report, with
// secrets and user folders taken out, and the comparison of a job's sealed
// solver input against another JSON file.
import type { Json } from "./commandEngine";

const SECRET_KEY = /(^|_)(authorization|cookie|credential|password|secret|session|signature|token)(_|$)/i;
const QUERY_SECRET = /([?&](?:authorization|credential|password|secret|session|signature|token)=)[^&#\s"']*/gi;
// An authorization scheme word ("Bearer abc") goes with its value.
const ASSIGNED_SECRET = /\b(authorization|cookie|password|secret|session[_-]?token|session|token)\s*[:=]\s*(?:(?:bearer|basic)\s+)?("[^"]*"|'[^']*'|[^\s,;&"']+)/gi;
const WINDOWS_PROFILE = /\b[A-Za-z]:\\+Users\\+[^\\/\s"']+/g;
// The Linux form of a user folder.
const HOME_FOLDER = /\/home\/[^/\s"']+/g;

export function redactText(text: string): string {
  return text
    .replace(WINDOWS_PROFILE, "%USERPROFILE%")
    .replace(HOME_FOLDER, "$$HOME")
    .replace(QUERY_SECRET, "$1<REDACTED>")
    .replace(ASSIGNED_SECRET, (_, word: string) => `${word}=<REDACTED>`);
}

/** A copy with secret members and texts redacted; an object met again inside itself becomes "<CIRCULAR>". */
export function redact(value: Json, open: Set<object> = new Set()): Json {
  if (typeof value === "string") return redactText(value);
  if (value === null || typeof value !== "object") return value;
  if (open.has(value)) return "<CIRCULAR>";
  open.add(value);
  let out: Json;
  if (Array.isArray(value)) out = value.map((v) => redact(v, open));
  else {
    out = {};
    for (const [key, v] of Object.entries(value)) out[key] = SECRET_KEY.test(key) ? "<REDACTED>" : redact(v, open);
  }
  open.delete(value);
  return out;
}

export interface JobDiagnosticInput {
  projectId: string;
  job: Json;
  view: Json;
  selectedTreeItem: Json;
  frontendState: Record<string, Json>;
  now?: Date;
}

export function jobDiagnosticDocument(input: JobDiagnosticInput): Json {
  const view = input.view;
  const fields: Json[] = Array.isArray(view?.active_result_set?.fields) ? view.active_result_set.fields : [];
  return redact({
    schema: "ombrelix.job_diagnostic/v1",
    question: "请分析这个 Ombrelix Job 为什么没有预期的输出结果或结果场。",
    captured_at: (input.now ?? new Date()).toISOString(),
    environment: { mode: "production", dev_tools_enabled: true },
    summary: {
      project_id: input.projectId,
      job_id: input.job?.job_id ?? null,
      displayed_status: input.job?.status ?? null,
      job_view_available: !!view,
      job_view_status: view?.status ?? null,
      legacy: !!view?.legacy,
      operation_count: Array.isArray(view?.operations) ? view.operations.length : 0,
      active_result_set: !!view?.active_result_set,
      fields: {
        total: fields.length,
        renderable_true: fields.filter((f) => f?.renderable === true).length,
        renderable_false: fields.filter((f) => f?.renderable === false).length,
        internal_role: fields.filter((f) => f?.role && f.role !== "physical").length,
      },
      active_derivation_state: view?.derivation?.active_revision?.state ?? null,
      latest_derivation_state: view?.derivation?.latest_revision?.state ?? null,
    },
    frontend_state: input.frontendState,
    selected_tree_item: input.selectedTreeItem,
    job_list_item: input.job,
    job_view: view,
  });
}

export type DifferenceKind = "added" | "removed" | "changed";
export interface Difference {
  path: string;
  kind: DifferenceKind;
  before?: Json;
  after?: Json;
}

const IDENTIFIER = /^[A-Za-z_$][\w$]*$/;
const memberPath = (path: string, key: string) => (IDENTIFIER.test(key) ? `${path}.${key}` : `${path}[${JSON.stringify(key)}]`);
const isRecord = (v: Json) => v !== null && typeof v === "object" && !Array.isArray(v);

/** The differences from `before` (the external file) to `after` (the job input), paths from "$". */
export function compareJson(before: Json, after: Json, path = "$", out: Difference[] = []): Difference[] {
  if (isRecord(before) && isRecord(after)) {
    for (const key of [...new Set([...Object.keys(before), ...Object.keys(after)])].sort()) {
      const at = memberPath(path, key);
      if (!(key in before)) out.push({ path: at, kind: "added", after: after[key] });
      else if (!(key in after)) out.push({ path: at, kind: "removed", before: before[key] });
      else compareJson(before[key], after[key], at, out);
    }
  } else if (Array.isArray(before) && Array.isArray(after)) {
    for (let i = 0; i < Math.max(before.length, after.length); i++) {
      const at = `${path}[${i}]`;
      if (i >= before.length) out.push({ path: at, kind: "added", after: after[i] });
      else if (i >= after.length) out.push({ path: at, kind: "removed", before: before[i] });
      else compareJson(before[i], after[i], at, out);
    }
  } else if (before !== after) {
    out.push({ path, kind: "changed", before, after });
  }
  return out;
}
