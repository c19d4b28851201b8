import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../authoring/authoringChecks", () => ({ checkAuthoring: vi.fn(() => []) }));
import { translate } from "../i18n/translate";
import { PREPARATION_FIRST_POLL_MS, PREPARATION_POLL_MS, PREVIEW_MISMATCH } from "./geometryPreparationOps";
import { ProjectDetailStore } from "./projectDetailStore";

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const presets = { coarse: { global_size: 0.2, min_size: 0, max_size: 0.2 }, standard: { global_size: 0.12, min_size: 0, max_size: 0.12 }, fine: { global_size: 0.075, min_size: 0, max_size: 0.075 } };

let progress: unknown[];
let preparationReads: string[];
let releaseInfo: (r: Response) => void;
let simulations: Record<string, { generation: string; source_name: string }>;

const reply = (simId: string) => ({
  simulation: { simulation_id: simId, dimension: 3, geometry: { geometry_id: "geo-1", ...simulations[simId] } },
  params: { model: { problem_type: "es", dimension: 3 }, solver: {} },
  result_control: { schema_version: 2, requests: [] },
  authoring_version: "v1",
  mesh: null,
});

beforeEach(() => {
  progress = [];
  preparationReads = [];
  simulations = { "sim-1": { generation: "g1", source_name: "box.step" }, "sim-2": { generation: "g7", source_name: "coil.step" } };
  vi.stubGlobal("fetch", vi.fn(async (url: string) => {
    const sim = /simulations\/([^/]+)\//.exec(url)?.[1] ?? "";
    if (url.endsWith("/authoring")) return json(reply(sim));
    if (url.endsWith("/job-views")) return json([]);
    if (url.endsWith("/geometry-preparation")) {
      preparationReads.push(sim);
      return json(progress.length > 1 ? progress.shift() : progress[0]);
    }
    if (url.includes("/geometry-info")) return new Promise<Response>((resolve) => (releaseInfo = resolve));
    return json({ error: "not found" }, 404);
  }));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function openStore(simId = "sim-1"): Promise<ProjectDetailStore> {
  const store = new ProjectDetailStore("p1", (key, values) => translate("en", key, values));
  await store.loadSimulationContext(simId);
  return store;
}

const record = (change: Record<string, unknown>) => ({ generated_from: "box.step", geometry_generation_id: "g1", stage: "waiting", elapsed_ms: 0, mesh_size_presets: null, ...change });

describe("the simulation's geometry preparation", () => {
  test("progress is polled 250 ms after the start, then every second, and only matching records that say more than waiting are taken", async () => {
    vi.useFakeTimers();
    const store = await openStore();
    progress = [record({}), record({ stage: "reading_geometry", geometry_generation_id: "g0" }), record({ stage: "reading_geometry" }), record({ stage: "ready", mesh_size_presets: presets, mesh_size_source: "cad" })];
    const load = store.loadSimulationGeometryPreview();
    await vi.advanceTimersByTimeAsync(PREPARATION_FIRST_POLL_MS - 1);
    expect(preparationReads).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect([preparationReads.length, store.mesh.simulationGeometryPreview?.progress]).toEqual([1, null]);
    await vi.advanceTimersByTimeAsync(PREPARATION_POLL_MS);
    expect([preparationReads.length, store.mesh.simulationGeometryPreview?.progress]).toEqual([2, null]);
    await vi.advanceTimersByTimeAsync(PREPARATION_POLL_MS);
    expect(store.mesh.simulationGeometryPreview?.progress?.stage).toBe("reading_geometry");
    await vi.advanceTimersByTimeAsync(PREPARATION_POLL_MS);
    expect(store.meshSizePresets).toEqual(presets);
    releaseInfo(json({ generated_from: "box.step", geometry_generation_id: "g1", authority: "occt", entities: { faces: [1, 2] } }));
    await load;
    expect(store.mesh.simulationGeometryPreview?.state).toBe("ready");
    expect(store.meshRefinementTopology?.entities.faces).toEqual([1, 2]);
    const reads = preparationReads.length;
    await vi.advanceTimersByTimeAsync(5 * PREPARATION_POLL_MS);
    expect(preparationReads.length).toBe(reads);
    store.dispose();
  });

  test.each([
    ["the backend's error text", () => json({ error: "not available in this build" }, 501), "not available in this build"],
    ["a preview of another source", () => json({ generated_from: "other.step", geometry_generation_id: "g1" }), PREVIEW_MISMATCH],
  ])("a failed preview keeps %s, stops polling and is kept until forced", async (_name, answer, message) => {
    vi.useFakeTimers();
    const store = await openStore();
    progress = [record({ stage: "reading_geometry" })];
    const load = store.loadSimulationGeometryPreview();
    releaseInfo(answer());
    await load;
    expect([store.mesh.simulationGeometryPreview?.state, store.mesh.simulationGeometryPreview?.error, store.meshRefinementTopology]).toEqual(["failed", message, null]);
    await vi.advanceTimersByTimeAsync(3 * PREPARATION_POLL_MS);
    expect(preparationReads).toEqual([]);
    void store.loadSimulationGeometryPreview();
    expect(store.mesh.simulationGeometryPreview?.state).toBe("failed");
    void store.loadSimulationGeometryPreview(true);
    expect(store.mesh.simulationGeometryPreview?.state).toBe("loading");
    store.dispose();
  });

  test("a switch of simulation stops the poll and drops the late answer of the old one; disposal stops the new one", async () => {
    vi.useFakeTimers();
    const store = await openStore();
    progress = [record({ stage: "reading_geometry" })];
    const load = store.loadSimulationGeometryPreview();
    const oldInfo = releaseInfo;
    await vi.advanceTimersByTimeAsync(PREPARATION_FIRST_POLL_MS);
    expect(preparationReads).toEqual(["sim-1"]);
    await store.loadSimulationContext("sim-2");
    expect(store.mesh.simulationGeometryPreview).toBeNull();
    await vi.advanceTimersByTimeAsync(3 * PREPARATION_POLL_MS);
    expect(preparationReads).toEqual(["sim-1"]);
    void store.loadSimulationGeometryPreview();
    oldInfo(json({ generated_from: "box.step", geometry_generation_id: "g1" }));
    await load;
    expect(store.mesh.simulationGeometryPreview?.state).toBe("loading");
    await vi.advanceTimersByTimeAsync(PREPARATION_FIRST_POLL_MS);
    expect(preparationReads).toEqual(["sim-1", "sim-2"]);
    store.dispose();
    await vi.advanceTimersByTimeAsync(3 * PREPARATION_POLL_MS);
    expect(preparationReads).toEqual(["sim-1", "sim-2"]);
  });
});
