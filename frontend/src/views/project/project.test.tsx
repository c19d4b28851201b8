import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { TreeNode } from "../../authoring/projectTree";
import { translate } from "../../i18n/translate";
import { appStore } from "../../stores/appStore";
import { ProjectDetailStore } from "../../stores/projectDetailStore";
import { ProjectDetailProvider } from "../projectDetailContext";
import { groupByStep } from "./PreflightDialog";
import { RunBar } from "./RunBar";
import { SidebarDialogs, usableGeometryModels } from "./SimulationDialogs";
import { clampMenu, diagnosticStep, jobBadge, nodeLabel, shownStatus, testVtkPathProblem } from "./treeRows";
import { WorkflowSidebar } from "./WorkflowSidebar";

const en = (key: string, values?: Record<string, unknown>) => translate("en", key, values);
const job = (status: string, queuePosition?: number): TreeNode => ({ id: "j", label: "j", type: "job", data: { status, queuePosition } });

afterEach(() => {
  appStore.ui.setLanguage("zh");
  vi.unstubAllGlobals();
});

describe("row rules", () => {
  test.each([
    ["QUEUED", 3, "Queue #3"],
    ["QUEUED", undefined, "Queued"],
    ["running", undefined, "Running"],
    ["POSTPROCESSING", undefined, "Running"],
    ["succeeded", undefined, "Done"],
    ["FAILED", undefined, "Failed"],
    ["CANCELLED", undefined, "CANCELED"],
    [" Paused ", undefined, "Paused"],
  ])("job %s (queue %s) reads %s", (status, position, text) => {
    expect(jobBadge(job(status, position), en)).toBe(text);
  });

  test("a structural condition's row names its physics first, in the interface language", () => {
    const node: TreeNode = { id: "assignment-b1", label: "fixed · Fixed", type: "assignment", data: { assignmentKind: "boundary", structural: true } };
    const rows = (["zh", "en", "fr"] as const).map((language) => {
      appStore.ui.setLanguage(language);
      return nodeLabel(node, (key) => translate(language, key as never));
    });
    expect(rows).toEqual(["结构 · fixed · Fixed", "Structural · fixed · Fixed", "Structure · fixed · Fixed"]);
    expect(nodeLabel({ ...node, data: { assignmentKind: "boundary" } }, en)).toBe("fixed · Fixed");
  });

  test("a case's preset result job row names the case's result in the interface language", () => {
    const node: TreeNode = { id: "job-j1", label: "案例参考结果 · Block", type: "job", data: { jobId: "j1" } };
    const rows = (["zh", "en", "fr"] as const).map((language) => {
      appStore.ui.setLanguage(language);
      return nodeLabel(node, (key) => translate(language, key as never));
    });
    expect(rows).toEqual(["案例参考结果 · Block", "Case reference result · Block", "Résultat de référence du cas · Block"]);
  });

  test("a collapsed row shows the worst status below it; derived never shows", () => {
    const node: TreeNode = {
      id: "a",
      label: "",
      type: "t",
      status: "ok",
      children: [{ id: "b", label: "", type: "t", status: "dirty", children: [{ id: "c", label: "", type: "t", status: "warning" }] }, { id: "d", label: "", type: "t", status: "derived" as never }],
    };
    expect([shownStatus(node, false), shownStatus(node, true)]).toEqual(["ok", "warning"]);
    expect(shownStatus({ id: "x", label: "", type: "t", status: "derived" as never }, true)).toBeNull();
  });

  test.each([
    ["https://host/a.vtp", "projectDetail.header.testVtkAbsolutePathOnly"],
    ["/api/local-preview?path=/a.vtp", "projectDetail.header.testVtkAbsolutePathOnly"],
    ["data/kor.vtk", "projectDetail.header.testVtkAbsolutePathRequired"],
    ["/home/me/kor.stl", "projectDetail.header.testVtkUnsupportedFile"],
    ["C:\\Users\\me\\kor.VTU", null],
    ["/home/me/kor.vtp", null],
  ])("test file %s: %s", (path, problem) => {
    expect(testVtkPathProblem(path)).toBe(problem);
  });

  test("a menu opened at the bottom-right corner stays 8 px inside the window", () => {
    expect(clampMenu(1000, 800, 160, 120, 1000, 800)).toEqual({ left: 832, top: 672 });
    expect(clampMenu(2, 3, 160, 120, 1000, 800)).toEqual({ left: 8, top: 8 });
  });

  test("preflight groups issues by step in step order", () => {
    expect(diagnosticStep("assignments.materials[0].scope")).toBe("materials");
    expect(diagnosticStep("assignments.boundaries[1]")).toBe("physics");
    expect(diagnosticStep("solver.formulation.kind")).toBe("global-settings");
    expect(diagnosticStep("result_control.requests[0]")).toBe("result-control");
    const groups = groupByStep([
      { severity: "error", path: "result_control" },
      { severity: "error", path: "coupling.solver" },
      { severity: "error", path: "materials[0]" },
      { severity: "error", path: "model.unit" },
    ]);
    expect(groups.map((g) => g.stepId)).toEqual(["global-settings", "materials", "physics", "result-control"]);
  });

  test("usable geometry models have a generation that is not empty", () => {
    const library = { items: [{ id: "a" }, { id: "b", generation: { status: "empty" } }, { id: "c", generation: { id: "g", status: "ready" } }] };
    expect(usableGeometryModels(library).map((i) => i.id)).toEqual(["c"]);
  });
});

/** Answers fetches by "METHOD /path below the project"; the rest 404. Returns the calls. */
function answering(routes: Record<string, [number, unknown]>) {
  const sent: { key: string; body: unknown }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const key = `${init.method ?? "GET"} ${url.replace(/^.*\/projects\/p1/, "").replace(/\?.*$/, "")}`;
      sent.push({ key, body: init.body });
      const [status, body] = routes[key] ?? (key.endsWith("/authoring") ? [200, { params: { model: { problem_type: "es", dimension: 2 } }, authoring_version: "w1" }] : [404, { error: "not found" }]);
      return new Response(JSON.stringify(body), { status });
    }),
  );
  return sent;
}

function workspaceStore(): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", en);
  store.record.simulations = [
    { simulation_id: "s1", name: "plates" },
    { simulation_id: "s2", name: "plates copy" },
  ];
  store.record.activeSimulationId = "s1";
  store.authoring.authoringVersion = "v1";
  store.authoring.params = { schema_version: 2, mode: "mesh_bound", solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } }, model: { problem_type: "es", dimension: 2 }, materials: [] };
  store.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1", name: "capacitor" }] } };
  store.record.geometryLibrary = { items: [] };
  store.buildTree();
  return store;
}

const renderWith = (store: ProjectDetailStore, ui: React.ReactNode) => render(<ProjectDetailProvider value={store}>{ui}</ProjectDetailProvider>);

describe("sidebar and run bar", () => {
  test("the active simulation shows its steps; the current step opens its items; overview shows the tree", async () => {
    appStore.ui.setLanguage("en");
    const store = workspaceStore();
    const onDialog = vi.fn();
    renderWith(store, <WorkflowSidebar onDialog={onDialog} />);
    expect(within(screen.getByTestId("simulation-s1")).getByTestId("workflow-steps")).toBeTruthy();
    expect(within(screen.getByTestId("simulation-s2")).queryByTestId("workflow-steps")).toBeNull();
    // No geometry generation and no ready mesh binding: the geometry step needs attention and is current.
    expect(store.currentWorkflowStep).toBe("geometry-source");
    await act(async () => fireEvent.click(screen.getByTestId("workflow-step-mesh")));
    expect(screen.getByTestId("tree-node-mesh-generation-m1").textContent).toContain("capacitor");
    await act(async () => fireEvent.click(screen.getByTestId("workflow-step-global-settings")));
    expect(store.record.selectedItemId).toBe("global-settings");
    expect(screen.getByTestId("tree-node-global-nr-sym")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByLabelText("Overview")));
    expect(screen.getByTestId("tree-node-run-results")).toBeTruthy();
    expect(screen.queryByTestId("workflow-steps")).toBeNull();
    fireEvent.click(screen.getByTestId("create-simulation"));
    expect(onDialog).toHaveBeenCalledWith({ kind: "simulation" });
  });

  test("the add button of materials opens the material library", async () => {
    appStore.ui.setLanguage("en");
    const store = workspaceStore();
    store.record.setWorkflowOverviewMode(true);
    renderWith(store, <WorkflowSidebar onDialog={() => {}} />);
    expect(store.record.materialLibraryOpen).toBe(false);
    await act(async () => fireEvent.click(within(screen.getByTestId("tree-node-materials")).getByLabelText("Add")));
    expect([store.record.materialLibraryOpen, store.record.treeActionError]).toEqual([true, null]);
  });

  test("the run button waits for a ready mesh; the test VTK tool is refused outside the desktop shell", async () => {
    appStore.ui.setLanguage("en");
    const store = workspaceStore();
    renderWith(store, <RunBar />);
    const run = screen.getByTestId("run-button") as HTMLButtonElement;
    expect([run.disabled, run.textContent?.endsWith("Add calculation")]).toEqual([true, true]);
    expect(screen.getByTestId("run-bar-mesh").textContent).toBe("capacitor");
    await act(async () => (store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "m1", model_dimension: 2 } }));
    expect(run.disabled).toBe(false);
    await act(async () => fireEvent.click(run));
    expect([store.record.calculationFormOpen, store.record.calculationName, run.textContent?.endsWith("Edit calculation")]).toEqual([true, "plates · 1", true]);
    fireEvent.click(screen.getByLabelText("More tools"));
    await act(async () => fireEvent.click(screen.getByText("Test VTK")));
    expect(screen.getByRole("alert").textContent).toBe(en("projectDetail.header.testVtkDesktopOnly"));
  });
});

describe("the migrated simulation's default name", () => {
  test("shown in the page's language in the list and the rename dialog, stored unchanged; other names as stored", async () => {
    appStore.ui.setLanguage("en");
    const store = workspaceStore();
    store.record.simulations = [
      { simulation_id: "s1", name: "仿真 1" },
      { simulation_id: "s2", name: "仿真 12" },
    ];
    const names = () => screen.getAllByTestId("simulation-name").map((b) => b.textContent);
    const { unmount } = renderWith(store, <WorkflowSidebar onDialog={() => {}} />);
    expect(names()).toEqual(["Simulations 1", "仿真 12"]);
    act(() => appStore.ui.setLanguage("fr"));
    expect(names()).toEqual([translate("fr", "simulation.title") + " 1", "仿真 12"]);
    act(() => appStore.ui.setLanguage("zh"));
    expect(names()).toEqual(["仿真 1", "仿真 12"]);
    unmount();
    act(() => appStore.ui.setLanguage("en"));
    renderWith(store, <SidebarDialogs dialog={{ kind: "rename" }} onClose={() => {}} />);
    expect((screen.getByTestId("simulation-name-input") as HTMLInputElement).value).toBe("Simulations 1");
    expect(store.record.simulations[0].name).toBe("仿真 1");
  });
});

describe("simulation dialog", () => {
  test("import: the file names the simulation; fields decide the problem type; submit creates and closes", async () => {
    appStore.ui.setLanguage("en");
    const store = workspaceStore();
    const sent = answering({ "POST /simulations/import": [201, { simulation_id: "s3", name: "capacitor" }] });
    const onClose = vi.fn();
    renderWith(store, <SidebarDialogs dialog={{ kind: "simulation" }} onClose={onClose} />);
    const submit = screen.getByTestId("dialog-submit") as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    expect(screen.getByTestId("field-issue").textContent).toBe(en("simulation.creation.empty"));
    fireEvent.click(screen.getByTestId("dimension-2"));
    fireEvent.click(screen.getByTestId("pick-fields"));
    fireEvent.click(screen.getByTestId("field-es"));
    // Electrostatics does not combine with magnetostatics: the box is disabled.
    expect((screen.getByTestId("field-ms") as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByTestId("simulation-name-input") as HTMLInputElement).placeholder).toBe("Electrostatics · 2D · 1");
    const file = new File(["mesh"], "capacitor.prbmsh");
    fireEvent.change(screen.getByTestId("mesh-file"), { target: { files: [file] } });
    expect((screen.getByTestId("simulation-name-input") as HTMLInputElement).value).toBe("capacitor");
    await act(async () => fireEvent.click(submit));
    const form = sent.find((c) => c.key === "POST /simulations/import")!.body as FormData;
    expect([form.get("name"), form.get("problem_type"), form.get("dimension"), (form.get("file") as File).name]).toEqual(["capacitor", "es", "2", "capacitor.prbmsh"]);
    expect([onClose.mock.calls.length, store.record.activeSimulationId]).toEqual([1, "s3"]);
  });

  test("a failing submit keeps the dialog open with the error; rename starts from the name, copy adds the suffix", async () => {
    const store = workspaceStore();
    answering({ "PUT /simulations/s1": [409, { error: "authoring version conflict" }] });
    const onClose = vi.fn();
    const { unmount } = renderWith(store, <SidebarDialogs dialog={{ kind: "rename" }} onClose={onClose} />);
    expect((screen.getByTestId("simulation-name-input") as HTMLInputElement).value).toBe("plates");
    await act(async () => fireEvent.click(screen.getByTestId("dialog-submit")));
    expect([screen.getByTestId("dialog-error").textContent, onClose.mock.calls.length]).toEqual(["authoring version conflict", 0]);
    unmount();
    renderWith(store, <SidebarDialogs dialog={{ kind: "copy" }} onClose={onClose} />);
    expect((screen.getByTestId("simulation-name-input") as HTMLInputElement).value).toBe("plates — 2");
    fireEvent.change(screen.getByTestId("simulation-name-input"), { target: { value: "   " } });
    expect((screen.getByTestId("dialog-submit") as HTMLButtonElement).disabled).toBe(true);
  });
});
