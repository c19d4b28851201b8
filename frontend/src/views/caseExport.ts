// Rules of the case-candidate export dialog: defaults, preset candidates,
// suggested category and tags, validity and the request body.

type Json = Record<string, any>;

export interface CaseExportForm {
  caseId: string;
  name: string;
  description: string;
  category: string;
  difficulty: string;
  tags: string;
  presetJobId: string;
  previewPath: string;
}

export function defaultForm(projectId: string, projectName: string): CaseExportForm {
  return {
    caseId: `case-${projectId.slice(0, 12).toLowerCase()}`,
    name: projectName,
    description: "",
    category: "other",
    difficulty: "beginner",
    tags: "",
    presetJobId: "",
    previewPath: "",
  };
}

const endTime = (job: Json): string => {
  const attempts = (job.operations ?? []).flatMap((op: Json) => op.attempts ?? []);
  const ends = attempts.map((a: Json) => a.ended_at ?? a.finished_at).filter(Boolean);
  return ends.length ? ends[ends.length - 1] : (job.created_at ?? "");
};

/** Finished jobs with a result set, newest first. */
export function presetCandidates(jobViews: Json[]): Json[] {
  return jobViews
    .filter((job) => job.status === "DONE" && job.active_result_set)
    .sort((a, b) => (endTime(b) < endTime(a) ? -1 : endTime(b) > endTime(a) ? 1 : 0));
}

export function suggestedCategory(problemType: string): string {
  if (problemType === "ht" || problemType === "tes") return "thermal";
  if (["qms", "ms", "es", "em"].includes(problemType)) return "magnetic";
  return "other";
}

export function suggestedTags(problemType: string, dimension: number | string | undefined): string[] {
  const tags = ["Mesh-bound"];
  if (dimension !== undefined && dimension !== null && dimension !== "") tags.push(`${dimension}D`);
  if (problemType) tags.push(problemType.toUpperCase());
  return tags;
}

export const parseTags = (text: string) =>
  text
    .split(",")
    .map((t) => t.trim())
    .filter(Boolean);

export function isValid(form: CaseExportForm): boolean {
  const id = form.caseId.trim();
  return /^[A-Za-z0-9_-]+$/.test(id) && form.name.trim() !== "" && form.description.trim() !== "" && form.presetJobId !== "";
}

export function exportRequest(form: CaseExportForm, path: string) {
  return {
    path,
    preview_path: form.previewPath,
    preset_job_id: form.presetJobId,
    metadata: {
      case_id: form.caseId.trim(),
      name: form.name.trim(),
      description: form.description.trim(),
      category: form.category,
      tags: parseTags(form.tags),
      difficulty: form.difficulty,
    },
  };
}

/** The notice of an import whose project id exists already. */
export function importCopyNotice(language: string): string {
  if (language === "zh") return "该项目已存在。将以新的 ID 导入为副本，现有项目保持不变。";
  if (language === "fr") return "Ce projet existe déjà. Il sera importé comme copie avec un nouvel identifiant ; le projet existant est conservé.";
  return "This project already exists. It will be imported as a copy with a new ID; the existing project is kept.";
}
