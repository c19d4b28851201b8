import { observable, reaction, runInAction } from "mobx";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../authoring/authoringChecks", () => ({ checkAuthoring: vi.fn(() => []) }));
import { checkAuthoring } from "../authoring/authoringChecks";
import { findNode } from "../authoring/projectTree";
import { translate } from "../i18n/translate";
import { KEEPALIVE_BODY_LIMIT, SAVE_DELAY_MS } from "./authoringStore";
import { ProjectDetailStore, SELECTIONS_SAVING_MESSAGE } from "./projectDetailStore";

type Call = { method: string; url: string; body: any; keepalive?: boolean };
let calls: Call[];
/** The answers of PUT .../authoring, in order; a function answers once. */
let saveAnswers: (() => Promise<Response>)[];
/** The answers of GET .../job-views, in order; the last one repeats. */
let jobAnswers: (() => Response)[];
/** The answer of GET .../meshes/gen-1/binding. */
let bindingAnswer: () => Response;
const fetchMock = vi.fn();

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const authoringReply = (version: string) => ({
  simulation: { simulation_id: "sim-1", name: "plates", dimension: 2, authoring_version: version },
  params: { model: { problem_type: "es", dimension: 2 }, solver: { linear: { kind: "direct", algorithm: "mumps" } } },
  result_control: { schema_version: 2, requests: [] },
  authoring_version: version,
  edit_version: version,
  mesh: { active: "gen-1", generations: [{ id: "gen-1" }] },
});

beforeEach(() => {
  calls = [];
  saveAnswers = [];
  jobAnswers = [() => json({ error: "job views: not available in this build" }, 501)];
  bindingAnswer = () => json({ mesh_generation_id: "gen-1", model_dimension: 2, entries: [] });
  fetchMock.mockImplementation(async (url: string, init: RequestInit = {}) => {
    const method = init.method ?? "GET";
    const body = typeof init.body === "string" ? JSON.parse(init.body) : init.body;
    const call = { method, url, body, keepalive: init.keepalive };
    calls.push(call);
    if (method === "PUT" && url.endsWith("/authoring")) {
      const next = saveAnswers.shift();
      if (next) return next();
      return json({ authoring_version: `v${calls.filter((c) => c.method === "PUT").length + 1}` });
    }
    if (method === "PUT" && url.endsWith("/simulations/sim-1/geometry")) return json({ simulation_id: "sim-1", geometry: call.body });
    if (url.endsWith("/meshes/gen-1/binding")) return bindingAnswer();
    if (url.endsWith("/job-views")) return (jobAnswers.length > 1 ? jobAnswers.shift()! : jobAnswers[0])();
    if (method === "POST" && url.endsWith("/simulations/import")) return json({ simulation_id: "sim-2", name: "plates" }, 201);
    // A copy answers the new simulation's authoring state.
    if (method === "POST" && url.endsWith("/sim-1/copy")) return json({ ...authoringReply("w0"), simulation: { simulation_id: "sim-2", name: call.body.name } }, 201);
    if (method === "PUT" && url.endsWith("/simulations/sim-1")) return json({ simulation_id: "sim-1", name: call.body.name, authoring_version: "v9" });
    if (url.endsWith("/simulations/sim-1/authoring")) return json(authoringReply("v1"));
    if (url.endsWith("/simulations/sim-3/authoring")) {
      // The backend's read answer: the versions only in the simulation record, the edit version at the zero time.
      const { authoring_version: _a, edit_version: _e, ...rest } = authoringReply("x");
      return json({ ...rest, simulation: { simulation_id: "sim-3", name: "read", authoring_version: "r1", edit_version: "0001-01-01T00:00:00Z" } });
    }
    if (url.endsWith("/simulations/sim-2/authoring")) return json({ ...authoringReply("w1"), simulation: { simulation_id: "sim-2", name: "copy" } });
    if (url.endsWith("/workspace")) return json({ simulations: [{ simulation_id: "sim-1" }, { simulation_id: "sim-2" }] });
    if (url.endsWith("/projects/p1")) return json({ project_id: "p1", name: "Capacitor" });
    return json({ error: "not found" }, 404);
  });
  vi.stubGlobal("fetch", fetchMock);
});

// Every store loaded() made, disposed after its test: a store left with a
// pending save would send it into a later test's calls.
const opened: ProjectDetailStore[] = [];

afterEach(() => {
  for (const store of opened.splice(0)) store.dispose();
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function loaded() {
  const store = new ProjectDetailStore("p1");
  opened.push(store);
  await store.initializeWorkspace("p1");
  calls = [];
  return store;
}
const saves = () => calls.filter((c) => c.method === "PUT");
const edit = (store: ProjectDetailStore, unit: string) =>
  store.authoring.dispatchAuthoring([{ type: "set_model_field", field: "unit", value: unit }]);

describe("workspace initialisation", () => {
  test("loads the project, the workspace and the first simulation's authoring, once for two calls", async () => {
    const store = new ProjectDetailStore("p1");
    await Promise.all([store.initializeWorkspace("p1"), store.initializeWorkspace("p1")]);
    expect(calls.filter((c) => c.url.endsWith("/workspace"))).toHaveLength(1);
    expect([store.record.workspaceReady, store.record.activeSimulationId, store.authoring.authoringVersion]).toEqual([true, "sim-1", "v1"]);
    await expect(store.initializeWorkspace("p2")).rejects.toThrow("Project workspace p1 cannot load p2");
  });

  test("a failing workspace route leaves its error for the overlay and a retry loads again", async () => {
    const ok = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) =>
      url.endsWith("/workspace") ? json({ error: "workspace: not available in this build" }, 501) : ok(url, init),
    );
    const store = new ProjectDetailStore("p1");
    await expect(store.initializeWorkspace()).rejects.toThrow("workspace: not available in this build");
    expect([store.record.workspaceReady, store.record.workspaceLoading, store.record.workspaceInitializationError]).toEqual([false, false, "workspace: not available in this build"]);
    fetchMock.mockImplementation(ok);
    await store.initializeWorkspace();
    expect([store.record.workspaceReady, store.record.workspaceInitializationError]).toEqual([true, null]);
  });

  test("an authoring answer that arrives after disposal changes nothing", async () => {
    let release!: () => void;
    const ok = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
      if (url.endsWith("/sim-1/authoring")) await new Promise<void>((r) => (release = r));
      return ok(url, init);
    });
    const store = new ProjectDetailStore("p1");
    const init = store.initializeWorkspace();
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    store.dispose();
    release();
    await init.catch(() => {});
    expect([store.authoring.params, store.record.activeSimulationId, store.record.workspaceReady]).toEqual([null, null, false]);
  });
});

describe("tree", () => {
  test("a language switch after the tree was built makes its labels again in the new language", async () => {
    const language = observable.box("zh");
    const store = new ProjectDetailStore("p1", (key, values) => translate(language.get(), key, values));
    opened.push(store);
    await store.initializeWorkspace("p1");
    const label = () => findNode(store.record.treeData, "selections")?.label;
    expect(label()).toBe(translate("zh", "projectDetail.authored.selection.title"));
    runInAction(() => language.set("en"));
    expect(label()).toBe(translate("en", "projectDetail.authored.selection.title"));
  });
});

test("an authoring answer of a simulation left meanwhile changes nothing", async () => {
  const store = await loaded();
  let release!: () => void;
  const ok = fetchMock.getMockImplementation()!;
  fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
    if (url.endsWith("/sim-2/authoring")) await new Promise<void>((r) => (release = r));
    return ok(url, init);
  });
  const slow = store.loadSimulationContext("sim-2");
  await vi.waitFor(() => expect(release).toBeTypeOf("function"));
  await store.loadSimulationContext("sim-1");
  release();
  await slow;
  expect([store.record.activeSimulationId, store.authoring.authoringVersion, store.authoring.paramsLoading]).toEqual(["sim-1", "v1", false]);
});

describe("background saves", () => {
  test("three edits within the delay cost one save, with the expected version", async () => {
    vi.useFakeTimers();
    const store = await loaded();
    for (const unit of ["m", "cm", "mm"]) {
      expect(edit(store, unit)).not.toBeNull();
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100);
    }
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(saves()).toHaveLength(1);
    expect(saves()[0].body).toMatchObject({ expected_authoring_version: "v1", params: { model: { unit: "mm" } } });
    expect(store.authoring.hasPendingSave).toBe(false);
  });

  test("an observer of the pending state sees it end when the save's promise settles", async () => {
    vi.useFakeTimers();
    const store = await loaded();
    const seen: boolean[] = [];
    const stop = reaction(() => store.authoring.hasPendingSave, (pending) => seen.push(pending));
    edit(store, "cm");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await vi.waitFor(() => expect(saves()).toHaveLength(1));
    await vi.waitFor(() => expect(seen[seen.length - 1]).toBe(false));
    stop();
    expect(seen[0]).toBe(true);
  });

  test("an edit during a save leads to a second save with the first answer's version", async () => {
    vi.useFakeTimers();
    const store = await loaded();
    let answerFirst!: () => void;
    saveAnswers.push(() => new Promise((r) => (answerFirst = () => r(json({ authoring_version: "v2", edit_version: "e2" })))));
    edit(store, "m");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves()).toHaveLength(1);
    edit(store, "mm");
    const done = store.authoring.saveAuthoring();
    answerFirst();
    await done;
    expect(saves().map((c) => [c.body.expected_authoring_version, c.body.params.model.unit])).toEqual([
      ["v1", "m"],
      ["e2", "mm"],
    ]);
    expect(store.record.simulations.find((s) => s.simulation_id === "sim-1")).toMatchObject({ authoring_version: "v3", edit_version: "v3" });
  });

  test("a 409 fails with the backend's text and keeps the edits; the next save retries with the stored version", async () => {
    const store = await loaded();
    saveAnswers.push(async () => json({ error: "authoring version conflict" }, 409));
    edit(store, "mm");
    await expect(store.authoring.saveAuthoring()).rejects.toThrow("authoring version conflict");
    expect(store.authoring.params.model.unit).toBe("mm");
    expect([store.authoring.paramsSaveError, store.authoring.hasPendingSave]).toEqual(["authoring version conflict", true]);
    expect(saves()).toHaveLength(1);
    await store.authoring.saveAuthoring();
    expect(saves().map((c) => [c.body.expected_authoring_version, c.body.params.model.unit])).toEqual([
      ["v1", "mm"],
      ["v1", "mm"],
    ]);
    expect(store.authoring.paramsSaveError).toBeNull();
  });

  test("an error left by an earlier attempt gets one fresh save instead of refusing every leave", async () => {
    vi.useFakeTimers();
    const store = await loaded();
    saveAnswers.push(() => Promise.reject(new TypeError("Failed to fetch")));
    edit(store, "mm");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(store.authoring.paramsSaveError).toBeTruthy();
    await store.prepareWorkspaceLeave();
    expect(saves()).toHaveLength(2);
    expect([store.authoring.paramsSaveError, store.authoring.hasPendingSave]).toEqual([null, false]);
  });

  test("nothing to save and no error: no request", async () => {
    const store = await loaded();
    await store.authoring.saveAuthoring();
    expect(calls).toEqual([]);
  });

  test("the unload save uses keep-alive up to the browser's limit only", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = await loaded();
    store.authoring.flushSaveParamsSync();
    expect(saves()).toEqual([]);
    edit(store, "mm");
    store.authoring.flushSaveParamsSync();
    expect(saves().map((c) => c.keepalive)).toEqual([true]);
    store.authoring.dispatchAuthoring([{ type: "set_model_field", field: "note", value: "x".repeat(KEEPALIVE_BODY_LIMIT) }]);
    store.authoring.flushSaveParamsSync();
    expect(saves().map((c) => c.keepalive)).toEqual([true, false]);
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
    store.dispose();
  });
});

describe("edits and mesh readiness", () => {
  test.each([
    ["no active mesh", { active: null, generations: [] }, { status: "ready", binding: { mesh_generation_id: "gen-1", model_dimension: 2 } }, "missing"],
    ["no binding", { active: "gen-1", generations: [{ id: "gen-1" }] }, null, "unavailable"],
    ["binding of an older generation", { active: "gen-2", generations: [{ id: "gen-1" }, { id: "gen-2" }] }, { status: "ready", binding: { mesh_generation_id: "gen-1", model_dimension: 2 } }, "unavailable"],
    ["binding of another dimension", { active: "gen-1", generations: [{ id: "gen-1" }] }, { status: "ready", binding: { mesh_generation_id: "gen-1", model_dimension: 3 } }, "unavailable"],
    ["ready", { active: "gen-1", generations: [{ id: "gen-1" }] }, { status: "ready", binding: { mesh_generation_id: "gen-1", model_dimension: 2 } }, "ready"],
  ])("%s", async (_, mesh, binding, readiness) => {
    const store = await loaded();
    store.mesh.projectAssets = { mesh };
    store.mesh.meshBindingStatus = binding;
    expect(store.calculationMeshReadiness).toBe(readiness);
  });

  test("an edit leaves the document it replaced as it was (a save in flight may still send it), and the assistant's draft is copied in", async () => {
    const store = await loaded();
    const before = store.authoring.params;
    const text = JSON.stringify(before);
    expect(edit(store, "mm")).not.toBeNull();
    expect([JSON.stringify(before), store.authoring.params === before, store.authoring.params.model.unit]).toEqual([text, false, "mm"]);
    const draft = store.authoring.getAuthoringDraft()!;
    draft.params.model.unit = "cm";
    store.authoring.acceptAuthoringDraft(draft, store.authoring.getAuthoringDraft()!);
    draft.params.model.unit = "m";
    expect(store.authoring.params.model.unit).toBe("cm");
  });

  test("without a ready mesh a material edit is refused and a solver edit applied", async () => {
    bindingAnswer = () => json({ error: "active mesh has no mesh region binding" }, 409);
    const store = await loaded();
    expect(store.authoring.dispatchAuthoring([{ type: "create_material", material: { name: "Air" } }])).toBeNull();
    expect(() => store.authoring.acceptAuthoringDraft({ params: { ...store.authoring.params, materials: [{ id: "x" }] }, resultControl: store.authoring.resultControl }, store.authoring.getAuthoringDraft()!)).toThrow(
      "请先设置可用的计算网格，再编辑材料、物理条件或结果控制",
    );
    expect(store.authoring.dispatchAuthoring([{ type: "set_solver_kind", kind: "iterative" }])).not.toBeNull();
    expect(store.authoring.params.solver.linear.algorithm).toBe("ssorcg");
    expect(store.isMeshDependentItem("material")).toBe(true);
    expect(store.isMeshDependentItem("solver")).toBe(false);
    store.dispose();
  });

  test("the context load reads the active generation's binding: ready, or unavailable with the route's text", async () => {
    const store = await loaded();
    expect([store.mesh.meshBindingStatus?.status, store.calculationMeshReadiness]).toEqual(["ready", "ready"]);
    expect(store.authoring.dispatchAuthoring([{ type: "create_material", material: { name: "Air" } }])).not.toBeNull();
    bindingAnswer = () => json({ error: "mesh binding identity mismatch" }, 409);
    await store.reloadSimulationContext();
    expect([store.mesh.meshBindingStatus, store.calculationMeshReadiness, store.authoring.paramsError]).toEqual([
      { status: "unavailable", binding: null, error: "mesh binding identity mismatch" },
      "unavailable",
      null,
    ]);
    // A simulation without a mesh asks for no binding.
    const ok = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) =>
      url.endsWith("/sim-2/authoring") ? json({ ...authoringReply("w1"), mesh: null, simulation: { simulation_id: "sim-2" } }) : ok(url, init),
    );
    calls = [];
    await store.switchSimulation("sim-2");
    expect(calls.some((c) => c.url.includes("/binding"))).toBe(false);
    expect([store.mesh.meshBindingStatus, store.calculationMeshReadiness]).toEqual([null, "missing"]);
    store.dispose();
  });

  test("a draft made from content that changed since is refused", async () => {
    const store = await loaded();
    const base = store.authoring.getAuthoringDraft()!;
    edit(store, "mm");
    expect(() => store.authoring.acceptAuthoringDraft(base, base)).toThrow("工程内容已改变，请重新预览方案");
    store.dispose();
  });

  test("switching saves the edits first, then loads the other simulation", async () => {
    const store = await loaded();
    edit(store, "mm");
    await store.switchSimulation("sim-2");
    expect(calls.map((c) => `${c.method} ${c.url.replace(/^.*\/simulations\//, "")}`)).toEqual(["PUT sim-1/authoring", "GET sim-2/job-views", "GET sim-2/authoring", "GET sim-2/meshes/gen-1/binding"]);
    expect([store.record.activeSimulationId, store.authoring.authoringVersion, store.record.activeSimulation?.name]).toEqual(["sim-2", "w1", "copy"]);
  });
});

describe("simulations", () => {
  const path = (c: Call) => `${c.method} ${c.url.replace(/^.*\/projects\/p1/, "")}`;

  test("a simulation made from an imported mesh is appended and switched to, after the pending edits are saved", async () => {
    const store = await loaded();
    edit(store, "mm");
    await store.createSimulation({ name: " plates ", problem_type: "es", dimension: 2, file: new Blob(["mesh"]) });
    expect(calls.map(path)).toEqual(["PUT /simulations/sim-1/authoring", "POST /simulations/import", "GET /simulations/sim-2/job-views", "GET /simulations/sim-2/authoring", "GET /simulations/sim-2/meshes/gen-1/binding"]);
    const form = calls[1].body as FormData;
    expect([form.get("name"), form.get("problem_type"), form.get("dimension")]).toEqual(["plates", "es", "2"]);
    expect(store.record.activeSimulationId).toBe("sim-2");
  });

  test("rename sends the expected version and takes the returned record; copy switches to the copy", async () => {
    const store = await loaded();
    await store.renameActiveSimulation("  Plates A ");
    expect(calls.map((c) => [path(c), c.body])).toEqual([["PUT /simulations/sim-1", { expected_authoring_version: "v1", name: "Plates A" }]]);
    expect([store.record.activeSimulation?.name, store.authoring.authoringVersion]).toEqual(["Plates A", "v9"]);
    calls = [];
    await store.copyActiveSimulation("Plates A — 2");
    expect(calls.map(path)).toEqual(["POST /simulations/sim-1/copy", "GET /simulations/sim-2/job-views", "GET /simulations/sim-2/authoring", "GET /simulations/sim-2/meshes/gen-1/binding"]);
    expect(calls[0].body).toEqual({ expected_authoring_version: "v9", name: "Plates A — 2" });
    expect(store.record.simulations.map((s) => s.simulation_id)).toEqual(["sim-1", "sim-2"]);
    expect(store.record.activeSimulationId).toBe("sim-2");
  });
});

describe("jobs", () => {
  const jobView = (id: string, status: string) => ({ job: { job_id: id, name: `run ${id}` }, status, operations: [], active_result_set: null, derivation: {} });
  const jobLoads = () => calls.filter((c) => c.url.endsWith("/job-views")).length;

  test("the context brings the jobs into the tree; a failing job list is the refresh error and the context still loads", async () => {
    jobAnswers = [() => json([jobView("j1", "FAILED"), jobView("j2", "DONE")])];
    const store = await loaded();
    expect(store.jobs.jobs.map((j) => [j.job_id, j.status])).toEqual([["j1", "FAILED"], ["j2", "DONE"]]);
    expect(store.record.treeData.find((n) => n.id === "run-results")?.children?.map((n) => n.id)).toEqual(["job-j1", "job-j2"]);
    expect([store.jobs.jobsLoadError, store.jobs.latestSucceededJob?.job_id, store.jobs.hasActiveJobs]).toEqual([null, "j2", false]);
    jobAnswers = [() => json({ error: "database locked" }, 500)];
    await store.loadJobs();
    expect([store.jobs.jobsLoadError, store.jobs.jobs.length]).toEqual(["database locked", 2]);
    const other = new ProjectDetailStore("p1");
    await other.initializeWorkspace();
    expect([other.record.workspaceReady, other.jobs.jobsLoadError, other.jobs.jobsLastLoadedAt]).toEqual([true, "database locked", null]);
  });

  test("active jobs are polled every interval after the previous answer, until none is active; disposal stops it", async () => {
    vi.useFakeTimers();
    jobAnswers = [() => json([jobView("j1", "RUNNING")]), () => json([jobView("j1", "RUNNING")]), () => json([jobView("j1", "POSTPROCESSING")]), () => json([jobView("j1", "DONE")])];
    const store = await loaded();
    expect(store.jobs.hasActiveJobs).toBe(true);
    await vi.advanceTimersByTimeAsync(ProjectDetailStore.JOB_POLL_INTERVAL_MS - 1);
    expect(jobLoads()).toBe(0);
    await vi.advanceTimersByTimeAsync(3 * ProjectDetailStore.JOB_POLL_INTERVAL_MS);
    expect([jobLoads(), store.jobs.jobs[0].status, store.jobs.hasActiveJobs]).toEqual([3, "DONE", false]);
    await vi.advanceTimersByTimeAsync(5 * ProjectDetailStore.JOB_POLL_INTERVAL_MS);
    expect(jobLoads()).toBe(3);

    jobAnswers = [() => json([jobView("j2", "QUEUED")])];
    const other = await loaded();
    other.dispose();
    await vi.advanceTimersByTimeAsync(5 * ProjectDetailStore.JOB_POLL_INTERVAL_MS);
    expect(jobLoads()).toBe(0);
  });
});

describe("beginning a calculation", () => {
  const ready = (store: ProjectDetailStore) => {
    store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "gen-1", model_dimension: 2 } };
  };

  test("needs a ready mesh; names the run after the simulation and the job count, opens the form at the run step", async () => {
    bindingAnswer = () => json({ error: "mesh binding not found" }, 404);
    const store = await loaded();
    store.beginCalculation();
    expect(store.record.calculationFormOpen).toBe(false);
    ready(store);
    store.beginCalculation();
    expect([store.record.calculationFormOpen, store.record.calculationName, store.record.activeWorkflowStepId, store.record.selectedItemId]).toEqual([true, "plates · 1", "run-results", "run-results"]);
    store.record.calculationName = "mine";
    store.beginCalculation();
    expect(store.record.calculationName).toBe("mine");
  });

  test("a migrated simulation's default name is given in the page's language", async () => {
    const store = new ProjectDetailStore("p1", (key, values) => translate("en", key, values));
    opened.push(store);
    await store.initializeWorkspace("p1");
    store.record.simulations = store.record.simulations.map((s) => ({ ...s, name: "仿真 1" }));
    ready(store);
    store.beginCalculation();
    expect(store.record.calculationName).toBe(`${translate("en", "simulation.title")} 1 · 1`);
    expect(store.record.calculationName).not.toContain("仿真");
  });

  test("an error in the document opens the preflight check for this target; switching away closes it", async () => {
    const store = await loaded();
    ready(store);
    vi.mocked(checkAuthoring).mockReturnValue([{ severity: "error", path: "materials" }]);
    store.beginCalculation();
    expect([store.record.calculationFormOpen, store.validationCheckOpen]).toEqual([false, true]);
    await store.switchSimulation("sim-2");
    expect(store.validationCheckOpen).toBe(false);
    store.openValidationCheck();
    expect(store.validationCheckOpen).toBe(true);
    store.record.closeValidationCheck();
    expect(store.validationCheckOpen).toBe(false);
    vi.mocked(checkAuthoring).mockReturnValue([]);
  });
});

describe("leaving with selections", () => {
  test("a pending selections save is sent at once with the authoring; a mesh-region draft refuses the leave", async () => {
    const store = await loaded();
    store.authoring.selectionCatalog = { schema_version: 1, items: [{ id: "sel-1" }] };
    store.authoring.saveSelectionsTimer = setTimeout(() => {}, 60_000);
    await store.prepareWorkspaceLeave();
    expect(saves().map((c) => c.body.selections?.items)).toEqual([[{ id: "sel-1" }]]);
    expect([store.authoring.saveSelectionsTimer, store.authoring.hasPendingSave]).toEqual([null, false]);
    store.mesh.meshRegionDraft = { name: "coil" };
    await expect(store.prepareWorkspaceLeave()).rejects.toThrow(SELECTIONS_SAVING_MESSAGE);
  });

  test("a failed selections save is thrown by the leave and kept for the views", async () => {
    const store = await loaded();
    saveAnswers = [async () => json({ error: "disk full" }, 500), async () => json({ error: "disk full" }, 500)];
    store.authoring.saveSelectionsTimer = setTimeout(() => {}, 60_000);
    await expect(store.prepareWorkspaceLeave()).rejects.toThrow("disk full");
    expect(store.authoring.selectionsSaveError).toBe("disk full");
  });
});

describe("deleting and re-binding the active simulation", () => {
  test("delete saves first, sends the expected version, and leaves the empty context", async () => {
    const store = await loaded();
    const ok = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init: RequestInit = {}) =>
      init.method === "DELETE" ? (calls.push({ method: "DELETE", url, body: JSON.parse(String(init.body)) }), json({ deleted: true })) : ok(url, init),
    );
    edit(store, "mm");
    await store.deleteActiveSimulation();
    expect(calls.map((c) => `${c.method} ${c.url.replace(/^.*\/projects\/p1/, "")}`)).toEqual(["PUT /simulations/sim-1/authoring", "DELETE /simulations/sim-1"]);
    expect(calls[1].body).toEqual({ expected_authoring_version: "v2" });
    expect([store.record.activeSimulationId, store.authoring.params, store.record.simulations.map((s) => s.simulation_id)]).toEqual([null, null, ["sim-2"]]);
    expect(store.record.treeData.map((n) => n.id)).toEqual(["geometry-source"]);
  });

  test("a refused delete keeps the simulation and shows the backend's text", async () => {
    const store = await loaded();
    const ok = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init: RequestInit = {}) =>
      init.method === "DELETE" ? json({ error: "delete simulation: not available in this build" }, 501) : ok(url, init),
    );
    await expect(store.deleteActiveSimulation()).rejects.toThrow("not available in this build");
    expect([store.record.activeSimulationId, store.record.simulationContextError]).toEqual(["sim-1", "delete simulation: not available in this build"]);
  });

  test("re-binding sends the geometry and its generation with the version, then reloads the context", async () => {
    const store = await loaded();
    await store.rebindActiveSimulation("geo-2", "gen-7");
    expect(calls.map((c) => [`${c.method} ${c.url.replace(/^.*\/projects\/p1/, "")}`, c.body ?? null])).toEqual([
      ["PUT /simulations/sim-1/geometry", { expected_authoring_version: "v1", geometry_id: "geo-2", generation: "gen-7" }],
      ["GET /simulations/sim-1/job-views", null],
      ["GET /simulations/sim-1/authoring", null],
      ["GET /simulations/sim-1/meshes/gen-1/binding", null],
    ]);
  });
});

test("the versions of a read answer come from its simulation record; a zero edit version falls back to the authoring one", async () => {
  vi.useFakeTimers();
  const store = await loaded();
  await store.loadSimulationContext("sim-3");
  expect([store.authoring.authoringVersion, store.authoring.authoringEditVersion]).toEqual(["r1", "r1"]);
  edit(store, "mm");
  await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
  expect(saves().map((c) => c.body.expected_authoring_version)).toEqual(["r1"]);
});

describe("runs", () => {
  const jobView = (id: string, status: string, operations: unknown[] = []) => ({ job: { id, name: `run ${id}` }, status, operations, active_result_set: null });
  const withRoutes = (routes: Record<string, (call: Call) => Response>) => {
    const ok = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init: RequestInit = {}) => {
      const method = init.method ?? "GET";
      const route = Object.entries(routes).find(([k]) => k.startsWith(`${method} `) && url.endsWith(k.slice(method.length + 1)));
      if (!route) return ok(url, init);
      const call = { method, url, body: typeof init.body === "string" ? JSON.parse(init.body) : init.body };
      calls.push(call);
      return route[1](call);
    });
  };

  test("a run saves first, sends the saved version and snapshot, selects the new job and polls it", async () => {
    vi.useFakeTimers();
    const store = await loaded();
    edit(store, "mm");
    const published = { ...jobView("j1", "DONE"), active_result_set: { canonical: { resource_id: "r", render_url: "/api/artifacts/a1/representations/vtp" } } };
    jobAnswers = [() => json([jobView("j1", "QUEUED")]), () => json([jobView("j1", "RUNNING")]), () => json([published])];
    withRoutes({ "POST /simulations/sim-1/runs": () => json({ jobId: "j1", paramsSignature: "sig" }) });
    await store.submitRun("plates · 1");
    const run = calls.find((c) => c.url.endsWith("/runs"))!;
    expect(calls.map((c) => `${c.method} ${c.url.replace(/^.*\/simulations\//, "")}`).slice(0, 3)).toEqual(["PUT sim-1/authoring", "POST sim-1/runs", "GET sim-1/job-views"]);
    expect(run.body).toEqual({ expectedAuthoringVersion: "v2", authoredSnapshot: { params: store.authoring.params, result_control: store.authoring.resultControl }, name: "plates · 1" });
    expect([store.jobs.selectedJobId, store.record.selectedItemId, store.jobs.submittedParamsSignatures.get("j1"), store.jobs.submittingRun, store.jobs.jobs[0].status]).toEqual(["j1", "job-j1", "sig", false, "QUEUED"]);
    // The new job's result is the active one: the viewport's address appears once the job is done.
    expect([store.jobs.activeResultJobId, store.viewport.viewportMode, store.resultVtuUrl]).toEqual(["j1", "scalar_result", null]);
    await vi.advanceTimersByTimeAsync(2 * ProjectDetailStore.JOB_POLL_INTERVAL_MS);
    expect([store.jobs.jobs[0].status, store.resultVtuUrl]).toEqual(["DONE", "/api/artifacts/a1/representations/vtp"]);
    store.dispose();
  });

  test("refused diagnostics are shown one per line and kept; a forced run shows them again", async () => {
    const store = await loaded();
    const diagnostics = [{ severity: "error", code: "authoring_v2.boundary_scope_missing", path: "params.assignments.boundaries[0].scope", message: "boundary on a missing region" }];
    let forced = false;
    withRoutes({
      "POST /simulations/sim-1/runs": (call) =>
        (forced = call.body.force === true) ? json({ jobId: "j2", paramsSignature: "s" }) : json({ error: "compile project revision: solver input validation failed", diagnostics }, 400),
    });
    await store.submitRun("broken");
    expect(store.jobs.submitRunError).toBe(
      "compile project revision: solver input validation failed\n• authoring_v2.boundary_scope_missing @ params.assignments.boundaries[0].scope: boundary on a missing region",
    );
    expect([store.jobs.submitRunDiagnostics, store.jobs.jobs.length, store.jobs.selectedJobId]).toEqual([diagnostics, 0, null]);
    await store.submitRun("broken", true);
    expect([forced, store.jobs.submitRunError, store.jobs.submitRunDiagnostics, store.jobs.submitRunForced]).toEqual([true, null, diagnostics, true]);
    withRoutes({ "POST /simulations/sim-1/runs": () => new Response("oops", { status: 502 }) });
    await store.submitRun("x");
    expect([store.jobs.submitRunError, store.jobs.submitRunDiagnostics]).toEqual(["oops", null]);
    store.dispose();
  });

  test("a job whose status is outside the vocabulary keeps being polled and shows its status as it came", async () => {
    vi.useFakeTimers();
    jobAnswers = [() => json([jobView("j1", "PAUSED")]), () => json([jobView("j1", "PAUSED")]), () => json([jobView("j1", "DONE")])];
    const store = await loaded();
    expect([store.jobs.hasActiveJobs, store.jobs.jobsNeedPolling, store.jobs.jobs[0].status]).toEqual([false, true, "PAUSED"]);
    await vi.advanceTimersByTimeAsync(4 * ProjectDetailStore.JOB_POLL_INTERVAL_MS);
    expect([calls.filter((c) => c.url.endsWith("/job-views")).length, store.jobs.jobs[0].status, store.jobs.jobPollTimer]).toEqual([2, "DONE", null]);
    store.dispose();
  });

  test("cancel takes the last active operation; without one it fails; delete clears the active result", async () => {
    jobAnswers = [() => json([jobView("j1", "RUNNING", [{ id: "op-solve", kind: "SOLVE", state: "RUNNING" }, { id: "op-pub", kind: "PUBLISH_RESULT", state: "PENDING" }]), jobView("j2", "DONE", [{ id: "op-x", kind: "SOLVE", state: "SUCCEEDED" }])])];
    const store = await loaded();
    withRoutes({ "POST /jobs/j1/operations/op-pub/cancel": () => json({ ok: true }), "DELETE /projects/p1/jobs/j2": () => json({ deleted: true }) });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await store.cancelJob("j1");
    expect(calls.some((c) => c.url.endsWith("/operations/op-pub/cancel"))).toBe(true);
    expect(store.jobs.isCancellingJob("j1")).toBe(false);
    await expect(store.cancelJob("j2")).rejects.toThrow("Job has no active operation");
    store.selectJob("j2");
    expect([store.jobs.activeResultJobId, store.viewport.viewportMode]).toEqual(["j2", "scalar_result"]);
    await store.deleteJob("j2");
    expect([store.jobs.jobs.map((j) => j.job_id), store.jobs.jobViews.has("j2"), store.jobs.selectedJobId, store.jobs.activeResultJobId, store.viewport.viewportMode]).toEqual([["j1"], false, null, null, "mesh_preview"]);
    error.mockRestore();
    store.dispose();
  });

  test("the result-control add button appends the default request and selects it", async () => {
    const store = await loaded();
    store.addTreeItem({ id: "result-control", label: "", type: "result_control", addable: "result_request" });
    expect(store.authoring.resultControl.requests.map((r: { id: string; quantity: string }) => [r.id, r.quantity])).toEqual([["result-request-1", "Potential"]]);
    expect([store.record.selectedItemId, store.authoring.hasPendingSave]).toEqual(["result-request:result-request-1", true]);
    store.dispose();
  });

  test("result requests: each edit is one command; scope null covers all regions; the result-control save waits only when it changed", async () => {
    const store = await loaded();
    store.authoring.addDefaultResultRequest("GlobalQuantity");
    store.authoring.addResultRequest({ quantity: "Mag_E", kind: "field" });
    store.authoring.updateResultRequest(0, "name", "Energy");
    store.authoring.setResultRequestScope(1, { kind: "direct", entity_level: "domain", mesh_generation_id: "gen-1", members: [{ region_tag: 1 }] });
    store.authoring.moveResultRequest(1, -1);
    expect(store.authoring.getResultRequests().map((r) => [r.name, r.target?.kind])).toEqual([["Mag_E", "scope"], ["Energy", "all_domains"]]);
    store.authoring.setResultRequestScope(0, null);
    store.authoring.duplicateResultRequest(0);
    store.authoring.deleteResultRequest(2);
    expect(store.authoring.getResultRequests().map((r) => [r.name, r.target?.kind])).toEqual([["Mag_E", "all_domains"], ["Mag_E", "all_domains"]]);
    expect(store.authoring.resultControlDirty).toBe(true);
    await store.authoring.flushSaveResultControl();
    expect(saves()).toHaveLength(1);
    await store.authoring.flushSaveResultControl();
    expect(saves()).toHaveLength(1);
    store.dispose();
  });

  test("a job's derivation goes to its route; its poll puts the job view into the tree; disposal ends it", async () => {
    vi.useFakeTimers();
    const revision = (id: string, operation: string, values: unknown[] = []) => ({ id, state: "READY", operation_id: operation, view: { filters: [] }, evaluation_specs: [], values });
    const done = (active: unknown, operations: unknown[] = []) => ({ ...jobView("j1", "DONE", operations), active_result_set: { id: "rs1", dimension: 2, fields: [], analysis_capabilities: [] }, derivation: { active_revision: active } });
    jobAnswers = [() => json([done(revision("r1", "op1"))])];
    const derived = done(revision("r2", "op2", [{ id: "v1", label: "Flux" }]), [{ id: "op2", kind: "DERIVE", state: "SUCCEEDED" }]);
    withRoutes({ "POST /jobs/j1/derivations": () => json({ operation_id: "op2", state: "PENDING" }), "GET /jobs/j1/view": () => json(derived) });
    const store = await loaded();
    const workspace = store.resultAnalysis.forJob("j1");
    expect(store.resultAnalysis.forJob("j1")).toBe(workspace);
    await workspace.perform({ type: "draft.view.put", filter: { id: "s1", type: "slice", label: "S", origin: [0, 0, 0], normal: [1, 0, 0] } });
    const result = workspace.perform({ type: "derivation.apply" });
    await vi.advanceTimersByTimeAsync(workspace.pollIntervalMs);
    expect(await result).toEqual({ status: "ready", operationId: "op2", revisionId: "r2" });
    expect(calls.find((c) => c.url.endsWith("/jobs/j1/derivations"))!.body).toEqual({ view: { filters: [{ id: "s1", type: "slice", label: "S", origin: [0, 0, 0], normal: [1, 0, 0] }] }, evaluations: [] });
    expect(store.jobs.jobViews.get("j1")?.derivation.active_revision.id).toBe("r2");
    expect(JSON.stringify(store.record.treeData)).toContain("derived-value-j1-v1");
    store.dispose();
    expect(workspace.disposed).toBe(true);
  });

  test("a project made from a case shows its first finished result once the jobs load; another project does not", async () => {
    const done = { ...jobView("j2", "DONE"), active_result_set: { canonical: { resource_id: "res-1", render_url: "/api/artifacts/a/representations/vtp" } } };
    jobAnswers = [() => json([jobView("j1", "FAILED"), done])];
    const store = await loaded();
    await store.loadJobs();
    expect(store.jobs.activeResultJobId).toBeNull();
    store.record.setProjectRecord({ source_case_id: "case-1" });
    await store.loadJobs();
    expect([store.jobs.activeResultJobId, store.jobs.activeResultPath, store.viewport.viewportMode]).toEqual(["j2", "res-1", "scalar_result"]);
    store.dispose();
  });
});
