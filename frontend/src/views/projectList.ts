// Search, sorting and card texts of the project list.
import type { ProjectSummary } from "../api/routes";
import type { Translator } from "../i18n/translate";

export type SortField = "modified" | "created" | "name";
export type SortDirection = "asc" | "desc";

const COLLATION: Record<string, string> = { zh: "zh-CN", fr: "fr-FR", en: "en-US" };

export function matchesSearch(project: ProjectSummary, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return `${project.name ?? ""} ${project.project_id}`.toLowerCase().includes(needle);
}

export const defaultDirection = (field: SortField): SortDirection => (field === "name" ? "asc" : "desc");

export function sortProjects(projects: ProjectSummary[], field: SortField, direction: SortDirection, language: string): ProjectSummary[] {
  const collator = new Intl.Collator(COLLATION[language] ?? "en-US", { numeric: true, sensitivity: "base" });
  const text = (a: string | undefined, b: string | undefined) => ((a ?? "") < (b ?? "") ? -1 : (a ?? "") > (b ?? "") ? 1 : 0);
  const compare = (a: ProjectSummary, b: ProjectSummary) => {
    let c = 0;
    if (field === "name") c = collator.compare(a.name ?? "", b.name ?? "");
    else if (field === "created") c = text(a.created_at, b.created_at);
    else c = text(a.updated_at || a.created_at, b.updated_at || b.created_at);
    return c || text(a.project_id, b.project_id);
  };
  const sign = direction === "asc" ? 1 : -1;
  return [...projects].sort((a, b) => sign * compare(a, b));
}

const LATEST: Record<string, string> = {
  QUEUED: "project.latestQueued",
  RUNNING: "project.latestRunning",
  POSTPROCESS: "project.latestPostprocess",
  DONE: "project.latestSucceeded",
  FAILED: "project.latestFailed",
  CANCELED: "project.latestCanceled",
};

export function latestJobText(project: ProjectSummary, t: Translator): string {
  const status = project.latest_job?.status?.toUpperCase();
  if (status && LATEST[status]) return t(LATEST[status]);
  if ((project.job_count ?? 0) > 0 || project.latest_job) return t("project.latestUnavailable");
  return t("project.noJobs");
}

export function definitionsText(project: ProjectSummary, t: Translator): string {
  const defs = project.problem_definitions ?? [];
  if (!defs.length) return t("project.definitionUnavailable");
  return defs
    .map((d) => {
      const key = `projectDetail.option.problemType.${d.problem_type}`;
      const label = t(key);
      return `${label === key ? d.problem_type : label} · ${d.dimension}D`;
    })
    .join(" / ");
}

/** The copy name: "{name} - Copy", then " 2", " 3" … while taken. */
export function copyName(base: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  if (!names.has(base)) return base;
  for (let n = 2; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}

export function formatDate(iso: string | undefined, language: string): string {
  if (!iso) return "—";
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return date.toLocaleString(COLLATION[language] ?? "en-US", { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
}
