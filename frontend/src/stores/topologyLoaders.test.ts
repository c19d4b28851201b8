import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
vi.mock("../authoring/authoringChecks", () => ({ checkAuthoring: vi.fn(() => []) }));
import { runInAction } from "mobx";
import { translate } from "../i18n/translate";
import { ProjectDetailStore } from "./projectDetailStore";
import { normalizeCadTopology } from "./topologyLoaders";

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
let urls: string[];
let topologyAnswer: () => Promise<Response>;
let facetAnswer: () => Promise<Response>;

beforeEach(() => {
  urls = [];
  topologyAnswer = async () => json({ points: [1], curves: [1, 2], faces: [1, 2], volumes: [1], face_volumes: { "1": [1], "2": [1] }, face_curves: { "1": [1] }, curve_points: {} });
  facetAnswer = async () => json({ version: 1, generated_from: "mesh_result.vtk", facet_refs: [3, 4], n_surface_faces: 2 });
  vi.stubGlobal("fetch", vi.fn(async (url: string) => {
    urls.push(url);
    if (url.endsWith("/cad-topology")) return topologyAnswer();
    if (url.endsWith("/facet-refs")) return facetAnswer();
    return json({ error: "not found" }, 404);
  }));
});
afterEach(() => vi.unstubAllGlobals());

const library = (generation: string, active = "geo-1") => ({ version: 2, active_id: active, items: [{ id: "geo-1", generation }, { id: "geo-2", generation: "g9" }] });
function storeWith(generation = "g1"): ProjectDetailStore {
  const store = new ProjectDetailStore("p1", (key, values) => translate("en", key, values));
  runInAction(() => (store.record.geometryLibrary = library(generation)));
  return store;
}
const reads = (route: string) => urls.filter((u) => u.endsWith(route)).length;

describe("CAD topology loader", () => {
  test("reads once per active item and generation, joins a running read, rereads when forced", async () => {
    const store = storeWith();
    await Promise.all([store.loadCadTopology(), store.loadCadTopology()]);
    expect(reads("/cad-topology")).toBe(1);
    expect(store.cadTopology).toEqual({ points: [1], curves: [1, 2], faces: [1, 2], volumes: [1], face_volumes: { "1": [1], "2": [1] }, face_curves: { "1": [1] }, curve_points: {} });
    await store.loadCadTopology();
    expect(reads("/cad-topology")).toBe(1);
    await store.loadCadTopology(true);
    expect(reads("/cad-topology")).toBe(2);
    // Another generation of the active item: the held topology no longer counts.
    runInAction(() => (store.record.geometryLibrary = library("g2")));
    expect(store.cadTopology).toBeNull();
    await store.loadCadTopology();
    expect(reads("/cad-topology")).toBe(3);
    expect(store.cadTopology?.faces).toEqual([1, 2]);
  });

  test("an answer for an item left meanwhile is dropped", async () => {
    let release!: () => void;
    topologyAnswer = () => new Promise((resolve) => (release = () => resolve(json({ faces: [5], volumes: [] }))));
    const store = storeWith();
    const load = store.loadCadTopology();
    await vi.waitFor(() => expect(reads("/cad-topology")).toBe(1));
    runInAction(() => (store.record.geometryLibrary = library("g1", "geo-2")));
    release();
    await load;
    expect(store.mesh.publicCadTopology).toBeNull();
    expect(store.cadTopology).toBeNull();
  });

  test("a failed read keeps its error for that item and no topology; without an active item nothing is asked", async () => {
    topologyAnswer = async () => json({ error: "geometry not available" }, 404);
    const store = storeWith();
    await store.loadCadTopology();
    expect(store.cadTopology).toBeNull();
    expect(store.cadTopologyError).toBe("geometry not available");
    runInAction(() => (store.record.geometryLibrary = library("g2")));
    expect(store.cadTopologyError).toBeNull();

    const empty = new ProjectDetailStore("p2", (key, values) => translate("en", key, values));
    await empty.loadCadTopology();
    expect(reads("/cad-topology")).toBe(1);
    expect(empty.cadTopology).toBeNull();
  });

  test.each([
    [{}, { points: [], curves: [], faces: [], volumes: [], face_volumes: {}, face_curves: {}, curve_points: {} }],
    [
      { faces: [1, "2", -3, 0, 1.5, null], volumes: "x", face_volumes: { "1": [1, "x", 2], "2": null }, face_curves: [1] },
      { points: [], curves: [], faces: [1, 2], volumes: [], face_volumes: { "1": [1, 2], "2": [] }, face_curves: {}, curve_points: {} },
    ],
  ])("normalises %j", (reply, topology) => expect(normalizeCadTopology(reply)).toEqual(topology));
});

describe("facet references loader", () => {
  test("installs the answer; a failure leaves null; an answer after a simulation switch is dropped", async () => {
    const store = storeWith();
    runInAction(() => (store.mesh.projectAssets = { geometry: store.record.geometryLibrary, mesh: { active_mesh_file: "plates.msh" } }));
    await store.loadFacetRefs();
    expect(store.mesh.facetRefs?.facet_refs).toEqual([3, 4]);

    facetAnswer = async () => json({ error: "facet refs not available" }, 404);
    await store.loadFacetRefs();
    expect(store.mesh.facetRefs).toBeNull();

    let release!: () => void;
    facetAnswer = () => new Promise((resolve) => (release = () => resolve(json({ facet_refs: [1] }))));
    const load = store.loadFacetRefs();
    await vi.waitFor(() => expect(reads("/facet-refs")).toBe(3));
    runInAction(() => (store.record.activeSimulationId = "sim-2"));
    release();
    await load;
    expect(store.mesh.facetRefs).toBeNull();
  });

  test("a project without a mesh of its own is not asked", async () => {
    const store = storeWith();
    runInAction(() => (store.mesh.facetRefs = { facet_refs: [9] }));
    await store.loadFacetRefs();
    expect([reads("/facet-refs"), store.mesh.facetRefs]).toEqual([0, null]);
  });
});
