import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { runInAction } from "mobx";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { TreeNode } from "../../authoring/projectTree";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { ConfigBlockEditor } from "./ConfigBlockEditor";
import { PlaneEditor } from "./DerivedViews";
import { editorFor } from "./editorDispatch";
import { clampDockedWidth, clampFloatingBounds, defaultFloatingBounds, gripKeyResize, initialInspectorLayout, inspectorLayoutReducer, type InspectorLayout } from "./inspectorLayout";
import { formatDuration, formatSize, logLines } from "./JobViews";
import { headerText, panelIssues } from "./PropertiesPanel";
import { ProjectViewportFrame, useViewportInspector } from "./ProjectViewportFrame";
import { RunBar } from "./RunBar";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const node = (type: string, data: Record<string, unknown> = {}, id = "n"): TreeNode => ({ id, label: id, type, data });

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("panel layout", () => {
  const frame = { width: 1200, height: 800 };
  const reduce = (state: InspectorLayout, ...actions: Parameters<typeof inspectorLayoutReducer>[1][]) => actions.reduce(inspectorLayoutReducer, state);

  test("entering compact mode collapses both panels and closes the control; growing back reopens nothing", () => {
    const open = reduce(initialInspectorLayout("mesh_preview"), { type: "frame-resized", size: frame }, { type: "toggle-control", controlId: "display" });
    const compact = reduce(open, { type: "frame-resized", size: { width: 700, height: 800 } });
    expect([compact.compact, compact.inspectorMode, compact.logInspectorMode, compact.activeControlId]).toEqual([true, "collapsed", "collapsed", null]);
    const grown = reduce(compact, { type: "frame-resized", size: frame });
    expect([grown.compact, grown.inspectorMode, grown.logInspectorMode]).toEqual([false, "collapsed", "collapsed"]);
    expect(reduce(initialInspectorLayout("x"), { type: "frame-resized", size: { width: 900, height: 500 } }).compact).toBe(true);
  });

  test("selecting opens a collapsed panel floating, a job log its own floating panel; compact closes the control", () => {
    const collapsed = reduce(initialInspectorLayout("x"), { type: "set-inspector-mode", mode: "collapsed" }, { type: "set-inspector-mode", mode: "collapsed", target: "log" });
    expect(reduce(collapsed, { type: "selected-item-changed", selectedItemId: "materials" }).inspectorMode).toBe("floating");
    expect(reduce(collapsed, { type: "selected-item-changed", selectedItemId: null }).inspectorMode).toBe("collapsed");
    const log = reduce(collapsed, { type: "selected-item-changed", selectedItemId: "job-log-j1", target: "log" });
    expect([log.logInspectorMode, log.inspectorMode]).toEqual(["floating", "collapsed"]);
    expect(reduce(initialInspectorLayout("x"), { type: "set-inspector-mode", mode: "docked", target: "log" }).logInspectorMode).toBe("floating");
    const compact = reduce(initialInspectorLayout("x"), { type: "frame-resized", size: { width: 600, height: 600 } }, { type: "toggle-control", controlId: "display" });
    expect([compact.activeControlId, compact.inspectorMode]).toEqual(["display", "collapsed"]);
    expect(reduce(compact, { type: "set-inspector-mode", mode: "floating" }).activeControlId).toBeNull();
  });

  test("controls toggle, close on a new context and when they become unavailable", () => {
    const open = reduce(initialInspectorLayout("mesh_preview"), { type: "toggle-control", controlId: "topology" });
    expect(reduce(open, { type: "toggle-control", controlId: "topology" }).activeControlId).toBeNull();
    expect(reduce(open, { type: "control-context-changed", key: "mesh_preview" }).activeControlId).toBe("topology");
    expect(reduce(open, { type: "control-context-changed", key: "scalar_result" })).toMatchObject({ activeControlId: null, controlContextKey: "scalar_result" });
    expect(reduce(open, { type: "active-control-became-unavailable" }).activeControlId).toBeNull();
  });

  test("floating bounds stay inside the frame; the minimum width yields to a narrow frame", () => {
    expect(clampFloatingBounds({ left: 0, top: 0, width: 448, height: 500 }, { width: 316, height: 800 }, 0)).toEqual({ left: 8, top: 8, width: 300, height: 500 });
    expect(clampFloatingBounds({ left: 5000, top: 5000, width: 100, height: 100 }, frame, 300)).toEqual({ left: 1200 - 360 - 8, top: 800 - 220 - 8, width: 360, height: 220 });
    expect(defaultFloatingBounds("job_log", frame, 0)).toEqual({ left: 72, top: 16, width: 800, height: 620 });
    expect(defaultFloatingBounds("job_summary", frame, 0).width).toBe(672);
    expect(defaultFloatingBounds("material", { width: 1200, height: 300 }, 0)).toMatchObject({ width: 448, height: 268, top: 16 });
    expect([clampDockedWidth(100, "material"), clampDockedWidth(300, "job_summary"), clampDockedWidth(900, "global_result")]).toEqual([280, 480, 640]);
    const b = { left: 0, top: 0, width: 400, height: 300 };
    expect([gripKeyResize(b, "ArrowRight", false)?.width, gripKeyResize(b, "ArrowUp", true)?.height, gripKeyResize(b, "Enter", false)]).toEqual([416, 268, null]);
  });
});

describe("slice plane editor", () => {
  test("the position reads in the model's length unit", () => {
    appStore.ui.setLanguage("en");
    render(<PlaneEditor origin={[5, 1, 0]} normal={[1, 0, 0]} extent={[0, 10, 0, 2, 0, 0]} unit="mm" onChange={() => {}} />);
    expect(["X", "Y", "Z"].map((axis) => screen.getByTestId(`plane-position-unit-${axis}`).textContent)).toEqual(["mm", "mm", "mm"]);
    expect(screen.getByLabelText(`${en("projectDetail.properties.transformPosition")} X (mm)`)).toBeTruthy();
  });
});

describe("editor dispatch", () => {
  const params = { materials: [{ id: "air" }], coupling: { kind: "thermal_stress" } };
  test.each([
    [node("global", { globalField: "Dimension" }), "project-definition"],
    [node("material", { materialIndex: 0 }), "material-editor"],
    [node("material", { materialIndex: 3 }), "materials-overview"],
    [node("material"), "materials-overview"],
    [node("solver", { fieldPhysics: "elst" }), "coupled-solver"],
    [node("solver", { fieldPhysics: "es" }), "solver-settings"],
    [node("items_block", {}, "global-parameters"), "global-parameters"],
    [node("items_block", {}, "parameter-scan"), "parameter-scan"],
    [node("items_block", {}, "custom"), "config-block"],
    [node("physics_field", { physicsView: "field" }), "physics-overview"],
    [node("structural_domain", { physicsView: "domain" }), "structural-domain"],
    [node("coupling", { physicsView: "coupling" }), "coupling"],
    [node("job_file", { artifactKind: "slice" }), "derived-view-editor"],
    [node("job_file", { artifactKind: "solver_input" }), "job-input"],
    [node("empty", { jobId: "j", reasonKey: "k" }), "reason"],
    [node("empty", { jobId: "j" }), "job-summary"],
    [node("empty"), null],
    [node("job_file_group", { jobId: "j" }), "job-summary"],
    [node("global_parameter"), "global-parameters"],
  ])("%o → %s", (n, editor) => {
    expect(editorFor(n, params)).toBe(editor);
  });
});

describe("job view formats", () => {
  test("durations, sizes and log lines", () => {
    expect([formatDuration(3_723_000), formatDuration(125_000), formatDuration(9_400)]).toEqual(["1h 2m 3s", "2m 5s", "9s"]);
    expect([formatSize(1023), formatSize(1536), formatSize(5 * 1024 * 1024), formatSize(3 * 1024 ** 3)]).toEqual(["1023 B", "1.5 KB", "5.0 MB", "3.0 GB"]);
    expect(logLines("a\r\nb\rc\n")).toEqual(["a", "b", "c"]);
    expect(logLines("")).toEqual([]);
  });
});

function workspace(): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", en);
  store.record.simulations = [{ simulation_id: "s1", name: "plates" }];
  store.record.activeSimulationId = "s1";
  store.authoring.authoringVersion = "v1";
  store.authoring.params = { model: { problem_type: "es", dimension: 2 }, materials: [{ id: "air", name: "Air" }], custom: { items: [{ gap: 1.5, on: true }], num: 1 } };
  store.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1" }] } };
  store.buildTree();
  return store;
}

function Mode() {
  const inspector = useViewportInspector();
  return (
    <span data-testid="inspector-mode" data-left-inset={inspector.cameraLeftInset}>
      {inspector.mode}
    </span>
  );
}

class NoResizeObserver {
  observe() {}
  disconnect() {}
}

/** The frame at 1200 × 800 (jsdom lays nothing out). */
function frameSize() {
  vi.stubGlobal("ResizeObserver", NoResizeObserver);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
}

const show = (store: ProjectDetailStore) =>
  frameSize() ??
  render(
    <ProjectDetailProvider value={store}>
      <ProjectViewportFrame>
        <Mode />
      </ProjectViewportFrame>
    </ProjectDetailProvider>,
  );

describe("panel header and issues", () => {
  const params = { model: { problem_type: "ms" }, materials: [{ id: "fe", name: "Iron" }], coupling: { kind: "magnetic_force" } };
  test.each([
    [node("material", { materialIndex: 0 }), "Iron", null],
    [node("solver", { fieldPhysics: "elst" }), "projectDetail.tree.label.problemDescription", "Static Mechanics"],
    [node("solver"), "projectDetail.tree.label.problemDescription", "Magnetostatics"],
    [node("physics_field", { physicsView: "field", physics: "hct" }), "Transient Heat Field", null],
    [node("structural_domain", { physicsView: "domain" }), "Structural domains", null],
    [node("coupling_relations", { physicsView: "couplings" }), "Coupling relationships", null],
    [node("coupling", { physicsView: "coupling", couplingKind: "magnetic_force" }), "Magnetic force coupling", null],
    [node("coupling", { physicsView: "coupling", couplingKind: "thermal_stress" }), "thermal_stress", null],
    [node("assignments", { assignmentKind: "boundary", physics: "elst" }), "Displacement constraints", null],
    [node("assignments", { assignmentKind: "source", physics: "elst" }), "Loads", null],
    [node("assignments", { assignmentKind: "boundary", physics: "ms" }, "boundary-assignments"), "Boundary Assignments", null],
  ])("%o: %s / %s", (n, title, subtitle) => {
    const t = (key: string, values?: Record<string, unknown>) => (key === "projectDetail.tree.label.problemDescription" ? key : en(key, values));
    expect(headerText({ authoring: { params } } as never, n, t as never)).toEqual({ title, subtitle });
  });

  test("issues about an unassigned mesh domain stay out of the node's list", () => {
    const materials: TreeNode = { id: "materials", label: "Materials", type: "material", validationPath: "assignments.materials" };
    const issues = [
      { severity: "error", path: "assignments.materials", message: "mesh domain 3 has no material", target: { kind: "mesh-domain" as const, physicalTag: 3, solverTag: 1 } },
      { severity: "error", path: "assignments.materials[0].scope", message: "empty scope" },
      { severity: "warning", path: "assignments.boundaries[0]", message: "elsewhere" },
    ];
    expect(panelIssues(materials, issues).map((i) => i.message)).toEqual(["empty scope"]);
  });
});

describe("properties panel", () => {
  test("nothing selected, an editor of later work shown empty, the mesh lock, and collapsing", async () => {
    appStore.ui.setLanguage("en");
    const store = workspace();
    show(store);
    expect(screen.getByTestId("properties-state").textContent).toContain(en("projectDetail.properties.selectNode"));
    // The docked panel covers the viewport's left side even with nothing selected.
    expect(screen.getByTestId("inspector-mode").dataset.leftInset).toBe(screen.getByTestId("properties-panel").style.width.replace("px", ""));
    await act(async () => void store.selectItem("material:air"));
    expect(screen.getByTestId("properties-title").textContent).toBe("Air");
    expect(screen.getByTestId("properties-owner").textContent).toContain("plates");
    const body = screen.getByTestId("properties-body");
    // The material editor is shown, locked while no calculation mesh is ready.
    expect((await within(body).findByTestId("material-editor")).closest("fieldset")?.disabled).toBe(true);
    expect(within(body).getByTestId("mesh-required").textContent).toContain(en("mesh.unavailableTitle"));
    expect((screen.getByLabelText(en("projectDetail.tree.delete")) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => void store.selectItem("global-unit"));
    expect(screen.queryByTestId("mesh-required")).toBeNull();
    expect(screen.getByTestId("properties-body").dataset.editor).toBe("project-definition");
    fireEvent.click(screen.getByLabelText(en("projectDetail.properties.panelCollapse")));
    expect([screen.queryByTestId("properties-panel"), screen.getByTestId("inspector-mode").textContent]).toEqual([null, "collapsed"]);
    fireEvent.click(screen.getByTestId("properties-restore"));
    expect(screen.getByTestId("properties-panel").dataset.mode).toBe("floating");
  });

  test("deleting an assignment from the header removes it and selects its list", async () => {
    appStore.ui.setLanguage("en");
    const store = workspace();
    runInAction(() => {
      store.authoring.params = { ...store.authoring.params, assignments: { boundaries: [{ id: "b1", name: "Ground", feature: "Dirichlet" }] } };
      store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "m1", model_dimension: 2 } } as never;
      store.buildTree();
    });
    show(store);
    await act(async () => void store.selectItem("assignment-b1"));
    await act(async () => fireEvent.click(screen.getByLabelText(en("projectDetail.tree.delete"))));
    expect(store.authoring.params.assignments.boundaries).toHaveLength(0);
    expect(store.record.selectedItemId).toBe("boundary-assignments");
  });

  test("the configuration block editor writes its leaves through the store; num beside items is read-only", async () => {
    appStore.ui.setLanguage("en");
    const store = workspace();
    frameSize();
    render(
      <ProjectDetailProvider value={store}>
        <ConfigBlockEditor node={{ id: "custom", label: "Custom", type: "items_block", jsonPath: "/custom" }} />
      </ProjectDetailProvider>,
    );
    const editor = screen.getByTestId("config-block-editor");
    expect(within(editor).getAllByTestId("config-block-card")).toHaveLength(1);
    expect(within(editor).queryByLabelText("num")).toBeNull();
    fireEvent.click(within(editor).getByRole("switch", { name: "on" }));
    expect(store.authoring.params.custom.items[0].on).toBe(false);
    fireEvent.change(within(editor).getByLabelText("gap"), { target: { value: "2.5" } });
    fireEvent.blur(within(editor).getByLabelText("gap"));
    expect(store.authoring.params.custom.items[0].gap).toBe(2.5);
    store.dispose();
  });

  test("a job: the summary with its attempts and actions; the log panel reads the solver log", async () => {
    appStore.ui.setLanguage("en");
    const store = workspace();
    const log = { resource_id: "log", artifact_id: "a-log", role: "log/solver.log", label: "solver.log", size: 2048, url: "/api/artifacts/a-log" };
    const view = {
      job: { id: "j1", name: "run 1" },
      status: "DONE",
      operations: [
        { id: "op1", kind: "SOLVE", state: "SUCCEEDED", attempts: [{ id: "a1", state: "SUCCEEDED", started_at: "2026-01-01T00:00:00Z", finished_at: "2026-01-01T00:01:05Z", facts: [], artifacts: [log] }] },
        { id: "op2", kind: "PUBLISH_RESULT", state: "SUCCEEDED", attempts: [{ id: "a2", state: "SUCCEEDED", facts: [{ code: "RESULT_SEAL", duration_ms: 1234 }], artifacts: [] }] },
      ],
      active_result_set: null,
    };
    store.jobs.jobs = [{ job_id: "j1", name: "run 1", status: "DONE", started_at: "2026-01-01T00:00:00Z", finished_at: "2026-01-01T00:01:05Z" }];
    store.jobs.jobViews.set("j1", view);
    store.refreshRunResultsTree();
    vi.stubGlobal("fetch", vi.fn(async () => new Response("step 1\r\nstep 2\n", { status: 200 })));
    show(store);
    await act(async () => void store.selectItem("job-j1"));
    const summary = await screen.findByTestId("job-summary");
    // The model is centred beside the panel as drawn: a job's docked panel is wider than the stored width.
    expect([screen.getByTestId("properties-panel").style.width, screen.getByTestId("inspector-mode").dataset.leftInset]).toEqual(["480px", "480"]);
    expect(within(summary).getByTestId("job-status").textContent).toBe("DONE");
    expect(within(summary).getAllByTestId("job-attempt").map((a) => a.textContent?.split("·")[0].trim())).toEqual(["SOLVE", "PUBLISH_RESULT"]);
    expect(summary.textContent).toContain("1m 5s");
    expect(summary.textContent).toContain("2.0 KB");
    expect(within(screen.getByTestId("job-actions")).getAllByRole("button").map((b) => b.textContent)).toEqual([en("projectDetail.actions.manageDerivedViews"), en("projectDetail.actions.deleteJob")]);
    await act(async () => void store.selectItem("job-log-j1"));
    await screen.findByTestId("job-log-lines");
    expect(within(screen.getByTestId("job-log-lines")).getAllByRole("listitem").map((l) => l.textContent)).toEqual(["1step 1", "2step 2"]);
    expect(screen.getByTestId("properties-panel").dataset.mode).toBe("floating");
    store.dispose();
  });

  test("the solver input: the route's error, or the file compared against a chosen one; dev builds offer the diagnostics copy", async () => {
    appStore.ui.setLanguage("en");
    const store = workspace();
    store.jobs.jobs = [{ job_id: "j1", name: "run 1", status: "FAILED", error: "solver exited with 3" }];
    store.jobs.jobViews.set("j1", { job: { id: "j1" }, status: "FAILED", operations: [] });
    store.refreshRunResultsTree();
    let answer = () => new Response(JSON.stringify({ error: "job inputs: not available in this build" }), { status: 501 });
    vi.stubGlobal("fetch", vi.fn(async () => answer()));
    show(store);
    await act(async () => void store.selectItem("job-input-j1-Kor.json"));
    expect((await screen.findByTestId("job-input-error")).textContent).toContain("job inputs: not available in this build");
    answer = () => new Response(JSON.stringify({ a: 1, b: [2] }), { status: 200 });
    await act(async () => void store.selectItem("job-input-j1-postprocessing.json"));
    await screen.findByTestId("job-input-compare-file");
    const choose = (text: string) => fireEvent.change(screen.getByTestId("job-input-compare-file"), { target: { files: [new File([text], "mine.json")] } });
    await act(async () => choose("[1]"));
    expect((await screen.findByTestId("job-input-compare-error")).textContent).toBe(en("projectDetail.jobInput.objectRequired"));
    await act(async () => choose('{"a": 1}'));
    const cards = await screen.findAllByTestId("job-input-difference");
    expect(cards.map((c) => [c.dataset.kind, c.textContent?.slice(0, 3)])).toEqual([["added", "$.b"]]);
    runInAction(() => (appStore.ui.desktopEnv = "dev"));
    await act(async () => void store.selectItem("job-j1"));
    expect(screen.getByTestId("job-dev-diagnostics")).toBeTruthy();
    expect(screen.getByTestId("job-error").textContent).toBe("solver exited with 3");
    expect(within(screen.getByTestId("job-actions")).getAllByRole("button").map((b) => b.textContent)).toEqual([en("projectDetail.properties.deleteFailedJob")]);
    answer = () =>
      new Response(
        JSON.stringify({
          parameters: [{ id: "g1", name: "gap", value: 2.12345678901234, unit: "mm", expression: "2.12345678901234", description: "plate gap" }],
          scan: { index: 1, total: 6, targets: [{ kind: "material", id: "air", property: "eps_r" }], values: [2] },
        }),
        { status: 200 },
      );
    fireEvent.click(screen.getByText(en("projectDetail.globalParameters.snapshot")));
    expect((await screen.findByTestId("job-scan-point")).textContent).toBe(`${en("projectDetail.scan.point", { index: 2 })} / 6air · eps_r = 2`);
    expect(screen.getByTestId("job-parameters").textContent).toContain("gap2.123456789 mm2.12345678901234 · plate gap");
    runInAction(() => (appStore.ui.desktopEnv = null));
    store.dispose();
  });
});

describe("submission diagnostics", () => {
  test("a refused run shows its issue count; the popover lists them and runs anyway with the force flag", async () => {
    appStore.ui.setLanguage("en");
    const store = workspace();
    store.record.calculationName = " plates · 1 ";
    store.jobs.submitRunError = "compile project revision: solver input validation failed";
    store.jobs.submitRunDiagnostics = [{ severity: "error", code: "scope.binding_not_found", path: "boundary_assignments[1].scope", message: "mesh region tag 99 has no boundary mesh binding" }];
    store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "m1", model_dimension: 2 } };
    const sent: { url: string; body: any }[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        sent.push({ url, body: init.body ? JSON.parse(String(init.body)) : null });
        return new Response(JSON.stringify(url.endsWith("/runs") ? { jobId: "j9", paramsSignature: "s" } : []), { status: 200 });
      }),
    );
    render(
      <ProjectDetailProvider value={store}>
        <RunBar />
      </ProjectDetailProvider>,
    );
    fireEvent.click(screen.getByTestId("submit-diagnostics"));
    const popover = screen.getByTestId("submit-diagnostics-popover");
    expect(popover.textContent).toContain("scope.binding_not_found @ boundary_assignments[1].scope");
    expect(screen.getByTestId("submit-diagnostics").textContent).toContain(en("projectDetail.header.submitFailedCount", { count: 1 }));
    await act(async () => fireEvent.click(screen.getByTestId("run-anyway")));
    await vi.waitFor(() => expect(store.jobs.submitRunForced).toBe(true));
    expect(sent.find((c) => c.url.endsWith("/runs"))?.body).toMatchObject({ name: "plates · 1", force: true, expectedAuthoringVersion: "v1" });
    expect(screen.getByTestId("submit-diagnostics").textContent).toContain(en("projectDetail.header.forcedRunWarnings", { count: 1 }));
  });
});
