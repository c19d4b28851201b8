// Job status words and the workflow steps of a simulation with their status.

export type JobStatus = "QUEUED" | "RUNNING" | "POSTPROCESS" | "DONE" | "FAILED" | "CANCELED" | string;

const STATUS_WORDS: Record<string, JobStatus> = {
  QUEUED: "QUEUED",
  RUNNING: "RUNNING",
  POSTPROCESS: "POSTPROCESS",
  POSTPROCESSING: "POSTPROCESS",
  DONE: "DONE",
  SUCCEEDED: "DONE",
  SUCCESS: "DONE",
  FAILED: "FAILED",
  CANCELED: "CANCELED",
  CANCELLED: "CANCELED",
};

export function normalizeJobStatus(text: unknown): JobStatus {
  if (text === undefined || text === null) return "";
  const word = String(text).trim().toUpperCase();
  return STATUS_WORDS[word] ?? word;
}

export const isTerminalJobStatus = (s: unknown) => ["DONE", "FAILED", "CANCELED"].includes(normalizeJobStatus(s));
export const isDoneJobStatus = (s: unknown) => normalizeJobStatus(s) === "DONE";
export const isActiveJobStatus = (s: unknown) => ["QUEUED", "RUNNING", "POSTPROCESS"].includes(normalizeJobStatus(s));

export type StepStatus = "attention" | "complete" | "inactive" | "busy";
export interface WorkflowStep {
  id: string;
  order: number;
  labelKey: string;
  icon: string;
  iconColor: string;
  hideStatus?: boolean;
}

export const WORKFLOW_STEPS: readonly WorkflowStep[] = [
  { id: "global-settings", order: 1, labelKey: "projectDetail.tree.label.globalSettings", icon: "settings", iconColor: "text-sky-500" },
  { id: "geometry-source", order: 2, labelKey: "projectDetail.tree.label.geometry", icon: "architecture", iconColor: "text-emerald-500" },
  { id: "mesh", order: 3, labelKey: "projectDetail.tree.label.mesh", icon: "grid_on", iconColor: "text-slate-500" },
  { id: "materials", order: 4, labelKey: "projectDetail.tree.label.materials", icon: "category", iconColor: "text-lime-600" },
  { id: "physics", order: 5, labelKey: "projectDetail.tree.label.physics", icon: "science", iconColor: "text-violet-500" },
  { id: "result-control", order: 6, labelKey: "projectDetail.tree.label.resultControl", icon: "output", iconColor: "text-teal-500" },
  { id: "run-results", order: 7, labelKey: "projectDetail.tree.label.runResults", icon: "timeline", iconColor: "text-cyan-500", hideStatus: true },
];

export interface ValidationIssue {
  severity: string;
  path: string;
}

/** What the step status reads of the workspace. */
export interface WorkflowState {
  issues: ValidationIssue[];
  params: any;
  resultControl: any;
  /** The active simulation's geometry generation, else the geometry library's active one. */
  geometryGeneration: string | null;
  meshBindingReady: boolean;
  meshGenerating: boolean;
  /** For a magnetic-force coupling: whether structural domains are selected. */
  structuralDomainsSelected?: boolean;
  basePhysics?: string;
}

export function hasErrorsUnder(issues: ValidationIssue[], prefixes: string[]): boolean {
  return issues.some(
    (i) =>
      i.severity === "error" &&
      prefixes.some((p) => i.path === p || i.path.startsWith(`${p}.`) || i.path.startsWith(`${p}[`)),
  );
}

const PHYSICS_LISTS = ["boundaries", "sources", "ports", "circuits", "motions", "initial_values"];

export function workflowStepStatus(state: WorkflowState, stepId: string): StepStatus {
  const errors = (prefixes: string[]) => hasErrorsUnder(state.issues, prefixes);
  const assignments = state.params?.assignments ?? {};
  const count = (list: string) => (Array.isArray(assignments[list]) ? assignments[list].length : 0);
  switch (stepId) {
    case "global-settings":
      return errors(["model", "parameters", "solver.formulation"]) ? "attention" : "complete";
    case "geometry-source":
      if (state.geometryGeneration) return "complete";
      return state.meshBindingReady ? "inactive" : "attention";
    case "mesh":
      if (state.meshGenerating) return "busy";
      return state.meshBindingReady ? "complete" : "attention";
    case "materials":
      if (errors(["materials", "assignments.materials"])) return "attention";
      return count("materials") > 0 ? "complete" : "attention";
    case "physics": {
      if (state.params?.coupling?.kind === "magnetic_force") {
        const boundaries: any[] = Array.isArray(assignments.boundaries) ? assignments.boundaries : [];
        const ownBoundary = boundaries.some((b) => (b?.physics ?? state.basePhysics) === state.basePhysics);
        if (!state.structuralDomainsSelected || !ownBoundary) return "attention";
      }
      if (errors([...PHYSICS_LISTS.map((l) => `assignments.${l}`), "solver", "coupling"])) return "attention";
      return PHYSICS_LISTS.reduce((n, l) => n + count(l), 0) > 0 ? "complete" : "inactive";
    }
    case "result-control": {
      const requests: any[] = state.resultControl?.requests ?? [];
      if (state.params?.coupling && !requests.some((r) => r?.kind === "field")) return "attention";
      return errors(["result_control"]) ? "attention" : "complete";
    }
    default:
      return "inactive";
  }
}

/** The chosen step, else the first needing attention, else "run-results". */
export function currentWorkflowStep(state: WorkflowState, activeStepId: string | null): string {
  if (activeStepId) return activeStepId;
  return WORKFLOW_STEPS.find((s) => workflowStepStatus(state, s.id) === "attention")?.id ?? "run-results";
}
