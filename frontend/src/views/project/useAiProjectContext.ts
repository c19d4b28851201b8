// The project page's side of the assistant: the project context that follows
// the workspace, and the executor that applies accepted change plans through
// the workspace store.
import { observable, reaction } from "mobx";
import { useEffect } from "react";
import { contextJob, type BackgroundFacts } from "../../ai/contextFacts";
import type { PlanBinding, PlanExecutor, PlanHost } from "../../ai/plans";
import { shownText } from "../../authoring/checkTexts";
import { tr } from "../../i18n/useT";
import { appStore } from "../../stores/appStore";
import type { ProjectContext } from "../../stores/aiStore";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";

type Json = any;

const INTEGER_FIELDS = new Set(["element_order", "smoothing", "curvature_elements"]);
const SIZE_FIELDS = new Set(["global_size", "min_size", "max_size"]);

/** Null for a valid proposed mesh setting, else the message. */
export function meshSettingError(field: string, value: number): string | null {
  if (!SIZE_FIELDS.has(field) && !INTEGER_FIELDS.has(field)) return tr("projectDetail.ai.unknownMeshField", { field });
  if (!Number.isFinite(value) || value <= 0) return tr("projectDetail.ai.meshValuePositive", { field });
  if (INTEGER_FIELDS.has(field) && !Number.isInteger(value)) return tr("projectDetail.ai.meshIntegerPositive", { field });
  return null;
}

function fillMeshSetting(store: ProjectDetailStore, field: string, value: number): string | null {
  if (!Number.isFinite(value)) return tr("projectDetail.ai.invalidNumericValue", { field });
  const setters: Record<string, (v: number) => void> = {
    global_size: store.mesh.setMeshGenerationGlobalSize,
    element_order: store.mesh.setMeshGenerationElementOrder,
    min_size: store.mesh.setMeshGenerationMinSize,
    max_size: store.mesh.setMeshGenerationMaxSize,
    smoothing: store.mesh.setMeshGenerationSmoothing,
    curvature_elements: store.mesh.setMeshGenerationCurvatureElements,
  };
  const set = setters[field];
  if (!set) return tr("projectDetail.ai.unknownMeshField", { field });
  set.call(store, value);
  return null;
}

function contextOf(store: ProjectDetailStore, projectId: string, facts: BackgroundFacts): ProjectContext {
  const job: Json = contextJob(store);
  const binding: Json = store.mesh.meshBindingStatus?.binding ?? null;
  const lines: unknown = (job && facts.logs.get(String(job.job_id))) ?? job?.last_log_lines;
  const geometry = facts.geometry && facts.geometry.topology === store.meshRefinementTopology ? facts.geometry.summary : undefined;
  const data: ProjectContext["data"] = {
    params: store.authoring.params ?? undefined,
    selections: store.authoring.selectionCatalog ?? undefined,
    mesh_binding: binding ? { ...binding, mode: binding.mode ?? store.mesh.meshBindingStatus?.mode } : undefined,
    ...(geometry ? { geometry } : {}),
    resultControl: store.authoring.resultControl ?? undefined,
    ...(Array.isArray(lines) && lines.length ? { lastLogLines: lines } : {}),
    ...(job ? { job: { status: job.status, error: job.error ?? undefined, reason_code: job.reason_code ?? undefined, degraded: !!job.degraded } } : {}),
  };
  return {
    projectId,
    authoringTarget: store.authoringTarget,
    projectName: typeof store.record.project?.name === "string" ? store.record.project.name : undefined,
    problemType: store.authoring.params?.model?.problem_type,
    jobId: job?.job_id ?? null,
    jobStatus: job?.status ?? null,
    data,
  };
}

/**
 * Equal when identical, or plain objects with the same keys whose values are
 * equal one level down, to a depth; below it only identity counts. The
 * document, binding and result control are replaced whole on a change, so
 * the context compares without serialising them.
 */
export function sameUpTo(a: unknown, b: unknown, depth: number): boolean {
  if (Object.is(a, b)) return true;
  if (depth <= 0 || !a || !b || typeof a !== "object" || typeof b !== "object" || Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameUpTo((a as Json)[k], (b as Json)[k], depth - 1));
}

export function useAiProjectContext(store: ProjectDetailStore | null, projectId: string): void {
  useEffect(() => {
    if (!store) return;
    const ai = appStore.ai;
    // The log tails and the geometry summary are read in the background by their own chunk.
    const facts: BackgroundFacts = observable({ logs: observable.map<string, string[]>({}, { deep: false }), geometry: null }, { geometry: observable.ref });
    let stopFacts: (() => void) | null = null;
    let gone = false;
    void import("../../ai/projectFacts").then((m) => {
      if (!gone) stopFacts = m.followProjectFacts(store, () => ai.open, facts);
    });
    const stop = reaction(
      () => contextOf(store, projectId, facts),
      (context) => ai.setProjectContext(context),
      { fireImmediately: true, equals: (a, b) => sameUpTo(a, b, 3) },
    );
    const host: PlanHost = {
      getTarget: () => (store.record.simulationSwitching ? null : store.authoringTarget),
      getAuthoringDraft: () => store.authoring.getAuthoringDraft(),
      acceptAuthoring: (draft, base) => {
        try {
          store.authoring.acceptAuthoringDraft(draft, base);
          return null;
        } catch (error) {
          return error instanceof Error ? error.message : String(error);
        }
      },
      saveAuthoring: async () => {
        try {
          await store.authoring.saveAuthoring();
          return store.authoring.paramsSaveError ?? null;
        } catch (error) {
          return error instanceof Error ? shownText(error.message || "保存失败") : shownText("保存失败");
        }
      },
      validateParams: () => null,
      getSelectionCatalog: () => store.authoring.selectionCatalog,
      getMeshBinding: () => {
        const binding: Json = store.mesh.meshBindingStatus?.binding ?? null;
        return binding ? ({ ...binding, mode: binding.mode ?? store.mesh.meshBindingStatus?.mode } as PlanBinding) : null;
      },
      validateMeshSetting: meshSettingError,
      fillMeshSetting: (field, value) => fillMeshSetting(store, field, value),
    };
    // The executor's rules load with the first accepted plan.
    let executor: PlanExecutor | null = null;
    ai.setChangePlanExecutor(async (plan, scope) => {
      executor ??= (await import("../../ai/plans")).changePlanExecutor(host);
      return executor(plan, scope);
    });
    return () => {
      stop();
      gone = true;
      stopFacts?.();
      if (ai.projectContext?.projectId === projectId) ai.setProjectContext(null);
      ai.setChangePlanExecutor(null);
      ai.closePanel();
    };
  }, [store, projectId]);
}
