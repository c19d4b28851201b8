// Publishes a project with a finished result as a case-candidate package.
import { useEffect, useState } from "react";
import { ApiError, errorText } from "../api/client";
import { exportCaseCandidate, getSimulationAuthoring, listProjectJobViews, type ProjectSummary } from "../api/routes";
import { CASE_FILTER, IMAGE_FILTER, openDialog, saveDialog } from "../bootstrap/shell";
import { useT } from "../i18n/useT";
import { Button, Field, TextInput } from "../kit/controls";
import { Modal } from "../kit/Modal";
import { Select } from "../kit/Select";
import { defaultForm, exportRequest, isValid, presetCandidates, suggestedCategory, suggestedTags, type CaseExportForm } from "./caseExport";

type Json = Record<string, any>;
const CATEGORIES = ["magnetic", "thermal", "solid", "fluid", "other"];
const DIFFICULTIES = ["beginner", "intermediate", "advanced"];

export function CaseExportDialog({
  project,
  onClose,
  onDone,
}: {
  project: ProjectSummary | null;
  onClose: () => void;
  onDone: (message: string) => void;
}) {
  const t = useT();
  const [form, setForm] = useState<CaseExportForm | null>(null);
  const [presets, setPresets] = useState<Json[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!project) return;
    const controller = new AbortController();
    setForm(defaultForm(project.project_id, project.name));
    setPresets([]);
    setError("");
    listProjectJobViews(project.project_id, controller.signal)
      .then((views) => {
        if (controller.signal.aborted) return;
        const candidates = presetCandidates(views);
        setPresets(candidates);
        if (candidates[0]) void choosePreset(candidates[0], controller.signal);
      })
      .catch((e) => !controller.signal.aborted && setError(errorText(e)));
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [project]);

  const update = (change: Partial<CaseExportForm>) => setForm((f) => (f ? { ...f, ...change } : f));

  /** Chooses a preset and suggests category and tags from its problem. */
  async function choosePreset(job: Json, signal?: AbortSignal) {
    update({ presetJobId: job.job_id });
    let problemType = project?.problem_definitions?.[0]?.problem_type ?? "";
    let dimension: number | undefined = project?.problem_definitions?.[0]?.dimension;
    if (project && job.simulation_id) {
      try {
        const authoring = await getSimulationAuthoring(project.project_id, job.simulation_id, signal);
        problemType = authoring?.simulation?.problem_type ?? problemType;
        dimension = authoring?.simulation?.dimension ?? dimension;
      } catch {
        // keep the project's definition
      }
    }
    if (signal?.aborted) return;
    update({ category: suggestedCategory(problemType), tags: suggestedTags(problemType, dimension).join(", ") });
  }

  const submit = async () => {
    if (!project || !form || !isValid(form)) return;
    setBusy(true);
    setError("");
    try {
      const path = await saveDialog(`${form.caseId.trim()}.zip`, CASE_FILTER);
      if (!path) return;
      await exportCaseCandidate(project.project_id, exportRequest(form, path));
      onDone(t("project.caseExport.exportOk", { path }));
      onClose();
    } catch (e) {
      setError(e instanceof ApiError && e.status === 409 ? t("project.caseExport.stalePreset") : errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const choosePreview = async () => {
    try {
      const path = await openDialog(IMAGE_FILTER);
      if (path) update({ previewPath: path });
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <Modal
      open={project !== null && form !== null}
      onClose={() => !busy && onClose()}
      title={t("project.caseExport.title")}
      description={t("project.caseExport.description")}
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            {t("common.cancel")}
          </Button>
          <Button variant="primary" busy={busy} disabled={!form || !isValid(form)} onClick={() => void submit()}>
            {busy ? t("project.caseExport.exporting") : t("project.caseExport.action")}
          </Button>
        </>
      }
    >
      {form && (
        <div className="flex flex-col gap-3">
          <p className="text-xs text-ink-dim">{t("project.caseExport.metadataHint")}</p>
          <Field label={t("project.caseExport.caseId")} hint={t("project.caseExport.caseIdAdvanced")} htmlFor="case-id">
            <TextInput id="case-id" value={form.caseId} onChange={(e) => update({ caseId: e.target.value })} invalid={!/^[A-Za-z0-9_-]+$/.test(form.caseId.trim())} />
          </Field>
          <Field label={t("project.caseExport.name")} htmlFor="case-name">
            <TextInput id="case-name" value={form.name} onChange={(e) => update({ name: e.target.value })} />
          </Field>
          <Field label={t("project.caseExport.descriptionField")} htmlFor="case-description" error={form.description.trim() ? undefined : t("project.caseExport.descriptionRequired")}>
            <textarea
              id="case-description"
              value={form.description}
              placeholder={t("project.caseExport.descriptionPlaceholder")}
              onChange={(e) => update({ description: e.target.value })}
              className="kor-focus-ring h-20 w-full rounded-kor border border-line bg-inset px-2.5 py-1.5 text-sm text-ink"
            />
          </Field>
          <div className="grid grid-cols-2 gap-3">
            <Field label={t("project.caseExport.category")}>
              <Select value={form.category} options={CATEGORIES.map((c) => ({ value: c, label: t(`case.category.${c}`) }))} onChange={(v) => update({ category: v })} label={t("project.caseExport.category")} />
            </Field>
            <Field label={t("project.caseExport.difficulty")}>
              <Select value={form.difficulty} options={DIFFICULTIES.map((d) => ({ value: d, label: t(`project.caseExport.${d}`) }))} onChange={(v) => update({ difficulty: v })} label={t("project.caseExport.difficulty")} />
            </Field>
          </div>
          <Field label={t("project.caseExport.tags")} hint={t("project.caseExport.autoTags")} htmlFor="case-tags">
            <TextInput id="case-tags" value={form.tags} placeholder={t("project.caseExport.tagsPlaceholder")} onChange={(e) => update({ tags: e.target.value })} />
          </Field>
          <Field label={t("project.caseExport.preset")} error={presets.length ? undefined : t("project.caseExport.noPreset")}>
            {presets.length > 0 && (
              <Select
                value={form.presetJobId}
                options={presets.map((job) => ({ value: String(job.job_id), label: `${job.name ?? job.job_id} · ${job.created_at ?? ""}` }))}
                onChange={(id) => {
                  const job = presets.find((j) => String(j.job_id) === id);
                  if (job) void choosePreset(job);
                }}
                label={t("project.caseExport.preset")}
              />
            )}
          </Field>
          <Field label={t("project.caseExport.preview")}>
            <div className="flex items-center gap-2">
              <Button size="sm" icon="image" onClick={() => void choosePreview()}>
                {t("project.caseExport.choosePreview")}
              </Button>
              <span className="min-w-0 truncate text-xs text-ink-dim">{form.previewPath || t("project.caseExport.useRenderedPreview")}</span>
            </div>
          </Field>
          {error && (
            <p role="alert" className="text-sm text-danger">
              {error}
            </p>
          )}
        </div>
      )}
    </Modal>
  );
}
