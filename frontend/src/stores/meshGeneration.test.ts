import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../authoring/authoringChecks", () => ({ checkAuthoring: vi.fn(() => []) }));
import { translate } from "../i18n/translate";
import { MESH_TASK_MAX_FAILURES, MESH_TASK_POLL_MS } from "./meshGenerationOps";
import { ProjectDetailStore } from "./projectDetailStore";

type Call = { method: string; url: string; body: any };
let calls: Call[];
/** The answers of GET .../mesh/tasks/t-1, in order; the last one repeats. */
let taskAnswers: (() => Response)[];
let generation: string;
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

const reply = () => ({
  simulation: { simulation_id: "sim-1", dimension: 3, geometry: { geometry_id: "geo-1", generation: "g1", source_name: "box.step" } },
  params: { model: { problem_type: "es", dimension: 3 }, solver: {} },
  result_control: { schema_version: 2, requests: [] },
  authoring_version: "v1",
  edit_version: "v1",
  mesh: { active: generation, generations: [{ id: generation }] },
  mesh_settings: { name: "", request: { sizing_mode: "auto", size_preset: "standard" } },
});

beforeEach(() => {
  calls = [];
  generation = "gen-1";
  taskAnswers = [() => json({ status: "RUNNING", stage: "meshing" })];
  vi.stubGlobal("fetch", vi.fn(async (url: string, init: RequestInit = {}) => {
    const method = init.method ?? "GET";
    calls.push({ method, url, body: typeof init.body === "string" ? JSON.parse(init.body) : init.body });
    if (url.endsWith("/authoring")) return method === "PUT" ? json({ authoring_version: "v2" }) : json(reply());
    if (url.includes("/binding")) return json({ mesh_generation_id: generation, model_dimension: 3, entries: [] });
    if (url.endsWith("/job-views")) return json([]);
    if (url.endsWith("/meshes/generate")) return json({ taskId: "t-1" }, 202);
    if (url.endsWith("/mesh/tasks/t-1")) return (taskAnswers.length > 1 ? taskAnswers.shift()! : taskAnswers[0])();
    if (url.endsWith("/mesh/tasks/t-1/cancel")) return json({ status: "CANCELED" });
    if (url.endsWith("/mesh_info.json")) return json({ n_points: 8, n_cells: 6, file_name: "mesh.vtk" });
    if (method === "POST" && url.endsWith("/geometry")) return json({ active_id: "geo-2", items: [{ id: "geo-2", source_name: "box.STEP" }] });
    return json({ error: "not found" }, 404);
  }));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function openStore(): Promise<ProjectDetailStore> {
  const store = new ProjectDetailStore("p1", (key, values) => translate("en", key, values));
  await store.loadSimulationContext("sim-1");
  return store;
}

const taskReads = () => calls.filter((c) => c.url.endsWith("/mesh/tasks/t-1")).length;
/** Runs the follower's next tick and what it awaits. */
const nextTick = async () => {
  await vi.advanceTimersByTimeAsync(MESH_TASK_POLL_MS);
};

describe("mesh generation and its task", () => {
  test("the request is saved first, sent with the authoring version, and the task followed every 3 s until done", async () => {
    vi.useFakeTimers();
    const store = await openStore();
    taskAnswers = [() => json({ status: "RUNNING", stage: "meshing" }), () => json({ status: "DONE" })];
    await store.generateMeshFromGeometry();
    const sent = calls.find((c) => c.url.endsWith("/meshes/generate"))!;
    expect(sent.body).toMatchObject({ expected_authoring_version: "v1", mesh: { binding_mode: "cad_bound", element_order: 1, save_all: false, mesh_dimension: 3 } });
    await vi.advanceTimersByTimeAsync(0);
    expect([taskReads(), store.mesh.meshGenerationMessage, store.mesh.meshGenerationInProgress]).toEqual([1, "正在划分网格…", true]);
    generation = "gen-2";
    await nextTick();
    expect([taskReads(), store.mesh.meshGenerationMessage, store.mesh.meshGenerationInProgress]).toEqual([2, "Mesh generation completed", false]);
    expect(store.mesh.projectAssets?.mesh?.active).toBe("gen-2");
    expect(store.mesh.meshInfo).toMatchObject({ n_cells: 6 });
    await nextTick();
    expect(taskReads()).toBe(2);
    store.dispose();
  });

  test.each([
    ["a user's cancellation", { status: "FAILED", reason_code: "CANCELLED_BY_USER" }, "Mesh generation cancelled", false],
    ["a mesher failure", { status: "FAILED", reason_code: "MESHER_FAILED", error: "gmsh mesher failed: bad surface" }, "Gmsh meshing failed: gmsh mesher failed: bad surface", true],
  ])("%s ends the follower with its text", async (_name, task, message, failed) => {
    vi.useFakeTimers();
    const store = await openStore();
    store.mesh.setMesherDriver("gmsh-file");
    taskAnswers = [() => json(task)];
    await store.generateMeshFromGeometry();
    await vi.advanceTimersByTimeAsync(0);
    expect([store.mesh.meshGenerationMessage, store.mesh.meshGenerationFailed, store.mesh.meshGenerationInProgress]).toEqual([message, failed, false]);
    await nextTick();
    expect(taskReads()).toBe(1);
    store.dispose();
  });

  test("ten failed reads in a row stop the follower with the error", async () => {
    vi.useFakeTimers();
    const store = await openStore();
    taskAnswers = [() => json({ error: "task store unavailable" }, 500)];
    await store.generateMeshFromGeometry();
    await vi.advanceTimersByTimeAsync(MESH_TASK_POLL_MS * (MESH_TASK_MAX_FAILURES + 2));
    expect(taskReads()).toBe(MESH_TASK_MAX_FAILURES);
    expect([store.mesh.meshGenerationFailed, store.mesh.meshGenerationInProgress]).toEqual([true, false]);
    expect(store.mesh.meshGenerationMessage).toContain("task store unavailable");
    store.dispose();
  });

  test("disposing the store stops the follower; cancelling forgets the task", async () => {
    vi.useFakeTimers();
    const store = await openStore();
    await store.generateMeshFromGeometry();
    await vi.advanceTimersByTimeAsync(0);
    await store.cancelMeshGeneration();
    expect([store.mesh.meshGenerationMessage, store.mesh.meshGenerationTaskId, store.mesh.simulationTaskIds.size]).toEqual(["Mesh generation cancelled", null, 0]);
    await nextTick();
    expect(taskReads()).toBe(1);

    await store.generateMeshFromGeometry();
    await vi.advanceTimersByTimeAsync(0);
    store.dispose();
    await nextTick();
    expect(taskReads()).toBe(2);
  });

  test("an invalid list or a simulation without geometry sends nothing", async () => {
    const store = await openStore();
    store.mesh.setMeshGenerationListText("distanceRefinementsText", "{}");
    await store.generateMeshFromGeometry();
    expect([store.mesh.meshGenerationMessage, store.mesh.meshGenerationFailed]).toEqual(["Invalid distance refinements JSON", true]);
    store.record.activeSimulation!.geometry = undefined;
    await store.generateMeshFromGeometry();
    expect(store.mesh.meshGenerationMessage).toBe("Upload geometry first, or import a mesh file directly");
    expect(calls.some((c) => c.url.endsWith("/meshes/generate"))).toBe(false);
    store.dispose();
  });
});

describe("form setters", () => {
  test("a global size switches to manual; manual sizing starts from the preset; bad numbers become null", async () => {
    const store = await openStore();
    store.cad.cadAssembly = { mesh_size_presets: { standard: { global_size: 0.25 } } };
    store.setMeshGenerationSizingMode("manual");
    expect(store.mesh.meshForm?.manualGlobalSize).toBe(0.25);
    store.setMeshGenerationSizingMode("auto");
    store.mesh.setMeshGenerationGlobalSize(0.5);
    expect([store.mesh.meshForm?.sizingMode, store.mesh.meshForm?.manualGlobalSize]).toEqual(["manual", 0.5]);
    store.mesh.setMeshGenerationGlobalSize(-1);
    store.mesh.setMeshGenerationSmoothing(2.5);
    store.mesh.setMeshGenerationElementOrder(0);
    expect([store.mesh.meshForm?.manualGlobalSize, store.mesh.meshForm?.smoothing, store.mesh.meshForm?.elementOrder]).toEqual([null, null, 1]);
    store.dispose();
  });
});

describe("geometry upload", () => {
  test.each([
    ["box.stl", "Unsupported geometry file. Use .step, .stp, .iges, .igs, or .brep.", false],
    ["box.STEP", null, true],
  ])("%s", async (name, message, sent) => {
    const store = await openStore();
    await store.uploadGeometryFile(new File(["ISO-10303-21;"], name));
    expect(store.mesh.geometryUploadMessage).toBe(message);
    expect(calls.some((c) => c.method === "POST" && c.url.endsWith("/geometry"))).toBe(sent);
    if (sent) expect(store.record.geometryLibrary?.active_id).toBe("geo-2");
    store.dispose();
  });
});
