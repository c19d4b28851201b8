import { describe, expect, test } from "vitest";
import {
  currentWorkflowStep,
  isActiveJobStatus,
  isTerminalJobStatus,
  normalizeJobStatus,
  workflowStepStatus,
  type WorkflowState,
} from "./workflow";

test.each([
  [" cancelled ", "CANCELED", true, false],
  ["Succeeded", "DONE", true, false],
  ["success", "DONE", true, false],
  ["postprocessing", "POSTPROCESS", false, true],
  ["queued", "QUEUED", false, true],
  ["failed", "FAILED", true, false],
  ["paused", "PAUSED", false, false],
  [undefined, "", false, false],
])("job status %j is %s", (input, status, terminal, active) => {
  expect([normalizeJobStatus(input), isTerminalJobStatus(input), isActiveJobStatus(input)]).toEqual([status, terminal, active]);
});

const state = (extra: Partial<WorkflowState> = {}): WorkflowState => ({
  issues: [],
  params: { model: { problem_type: "es", dimension: 2 }, assignments: { materials: [], boundaries: [] } },
  resultControl: { requests: [] },
  geometryGeneration: null,
  meshBindingReady: true,
  meshGenerating: false,
  ...extra,
});

describe("workflow steps", () => {
  test("no errors, no material assignment, a ready binding: the current step is materials", () => {
    const s = state();
    expect(["geometry-source", "mesh", "materials", "physics"].map((id) => workflowStepStatus(s, id))).toEqual([
      "inactive",
      "complete",
      "attention",
      "inactive",
    ]);
    expect(currentWorkflowStep(s, null)).toBe("materials");
    expect(currentWorkflowStep(s, "mesh")).toBe("mesh");
  });

  test("every step complete or inactive: the current step is run-results", () => {
    const s = state({ geometryGeneration: "g1" });
    s.params.assignments.materials = [{ id: "material-1" }];
    expect(currentWorkflowStep(s, null)).toBe("run-results");
    expect(workflowStepStatus(s, "run-results")).toBe("inactive");
  });

  test.each([
    ["model", "global-settings", "attention"],
    ["solver.formulation.kind", "global-settings", "attention"],
    ["solverx", "physics", "inactive"],
    ["solver[0]", "physics", "attention"],
    ["assignments.sources.source-1", "physics", "attention"],
    ["result_control.requests", "result-control", "attention"],
  ])("an error at %s puts %s in %s", (path, step, status) => {
    expect(workflowStepStatus(state({ issues: [{ severity: "error", path }] }), step)).toBe(status);
  });

  test("warnings do not count; mesh generation is busy; no binding and no geometry needs attention", () => {
    expect(workflowStepStatus(state({ issues: [{ severity: "warning", path: "model" }] }), "global-settings")).toBe("complete");
    expect(workflowStepStatus(state({ meshGenerating: true }), "mesh")).toBe("busy");
    expect(workflowStepStatus(state({ meshBindingReady: false }), "geometry-source")).toBe("attention");
  });

  test("a coupled study without a field request needs attention", () => {
    const s = state();
    s.params.coupling = { kind: "joule_heating" };
    expect(workflowStepStatus(s, "result-control")).toBe("attention");
    s.resultControl.requests = [{ kind: "field" }];
    expect(workflowStepStatus(s, "result-control")).toBe("complete");
  });
});
