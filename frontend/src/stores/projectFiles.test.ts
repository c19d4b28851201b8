import { afterEach, describe, expect, test, vi } from "vitest";
import { ProjectDetailStore } from "./projectDetailStore";
import { projectFileFacts } from "./projectFilesOps";

afterEach(() => vi.unstubAllGlobals());

const LIBRARY = { version: 2, active_id: "g1", items: [{ id: "g1", original_name: "box.step", generation: { id: "gen-2" } }] };

/** Answers routes by "METHOD path" (path after the project); records the calls; a missing route fails with 500. */
function stubRoutes(routes: Record<string, unknown | ((call: string) => unknown)>) {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const call = `${init.method ?? "GET"} ${url.replace(/^.*\/projects\/p1/, "").replace(/\?.*$/, "")}`;
      calls.push(call);
      const route = routes[call];
      const body = typeof route === "function" ? await route(call) : route;
      if (body === undefined) return new Response(JSON.stringify({ error: "boom" }), { status: 500 });
      return new Response(JSON.stringify(body), { status: 200 });
    }),
  );
  return calls;
}

describe("the project's files", () => {
  test("names, versions (else the modification time) and sizes", () => {
    expect(projectFileFacts([{ name: "a.msh", size: 10, version: "12" }, { name: "b.step", size: 3, modified_at: 7 }, { size: 1 }])).toEqual({
      names: ["a.msh", "b.step"],
      versions: { "a.msh": "12", "b.step": "7" },
      sizes: { "a.msh": 10, "b.step": 3 },
    });
  });

  test("without a simulation: files, assets, library, mesh info (not a preview's) and facet references", async () => {
    const calls = stubRoutes({
      "GET /files": [{ name: "plates.msh", size: 40, version: "5" }],
      "GET /assets": { geometry: LIBRARY, mesh: { active_mesh_file: "plates.msh" } },
      "GET /geometry": LIBRARY,
      "GET /mesh-info": { file_name: "plates.msh", nodes: 9 },
      "GET /facet-refs": { facet_refs: [2, 1] },
    });
    const store = new ProjectDetailStore("p1");
    await store.loadProjectFiles();
    expect([store.record.projectFiles, store.record.projectFileVersions, store.record.projectFileSizes]).toEqual([["plates.msh"], { "plates.msh": "5" }, { "plates.msh": 40 }]);
    expect([store.record.geometryLibrary?.active_id, store.mesh.meshInfo?.nodes, store.mesh.facetRefs?.facet_refs]).toEqual(["g1", 9, [2, 1]]);
    expect(calls).not.toContain("GET /authoring");

    stubRoutes({ "GET /files": [], "GET /mesh-info": { file_name: "plates_preview.vtk" } });
    await store.loadProjectFiles();
    // Failed reads keep what was there; a preview's mesh info and unreadable facet references are none.
    expect([store.record.projectFiles, store.record.geometryLibrary?.active_id, store.mesh.meshInfo, store.mesh.facetRefs]).toEqual([[], "g1", null, null]);
  });

  test("the project's mesh side files are asked for only when the project has a mesh or lists them", async () => {
    const cases: [string, unknown, string[], string[]][] = [
      ["no mesh", null, ["box.step"], []],
      ["a blank active mesh file", { active_mesh_file: " " }, [], []],
      ["listed side files", null, ["mesh_info.json", "facet_refs.json"], ["GET /mesh-info", "GET /facet-refs"]],
      ["a preview's side file alone", null, ["plates_preview.vtk.kor_mesh.json"], []],
      ["an active mesh file", { active_mesh_file: "plates.msh" }, [], ["GET /mesh-info", "GET /facet-refs"]],
    ];
    for (const [what, mesh, files, asked] of cases) {
      const calls = stubRoutes({
        "GET /files": files.map((name) => ({ name, size: 1 })),
        "GET /assets": { geometry: LIBRARY, mesh },
        "GET /geometry": LIBRARY,
        "GET /mesh-info": { file_name: "plates.msh" },
        "GET /facet-refs": { facet_refs: [1] },
      });
      const store = new ProjectDetailStore("p1");
      await store.loadProjectFiles();
      expect(calls.filter((c) => /mesh-info|facet-refs/.test(c)), what).toEqual(asked);
    }
  });

  test("with a simulation the library and the simulation's mesh state are read, not the project's files", async () => {
    const calls = stubRoutes({ "GET /geometry": LIBRARY });
    const store = new ProjectDetailStore("p1");
    store.record.activeSimulationId = "s1";
    await store.loadProjectFiles();
    expect(store.record.geometryLibrary?.active_id).toBe("g1");
    expect(calls).not.toContain("GET /files");
    expect(calls.some((c) => c.startsWith("GET /simulations/s1"))).toBe(true);
  });
});

describe("regenerating the geometry preview", () => {
  test("installs the returned library and reads the files, the CAD topology and the assembly again; one request at a time", async () => {
    let release!: () => void;
    const calls = stubRoutes({
      "POST /geometry/preview": () => new Promise((r) => (release = () => r({ ...LIBRARY, items: [{ ...LIBRARY.items[0], generation: { id: "gen-3" } }] }))),
      "GET /files": [],
      "GET /geometry": { ...LIBRARY, items: [{ ...LIBRARY.items[0], generation: { id: "gen-3" } }] },
      "GET /cad-topology": { volumes: [1] },
      "POST /cad-assembly": { view_id: "v", state: { assembly: "ready" } },
    });
    const store = new ProjectDetailStore("p1");
    store.record.geometryLibrary = LIBRARY;
    const first = store.generateGeometryPreview();
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    await store.generateGeometryPreview();
    release();
    await first;
    expect(calls.filter((c) => c === "POST /geometry/preview")).toHaveLength(1);
    expect(calls).toEqual(expect.arrayContaining(["GET /files", "GET /cad-topology", "POST /cad-assembly"]));
    expect([store.record.geometryLibrary?.items[0].generation.id, store.cadTopology?.volumes, store.cad.cadAssembly?.view_id, store.mesh.geometryPreviewGenerating]).toEqual(["gen-3", [1], "v", false]);
  });

  test("a failure is shown; an answer after the active item changed is dropped", async () => {
    stubRoutes({});
    const store = new ProjectDetailStore("p1", (key, values) => (key === "projectDetail.properties.geometryPreviewFailed" ? `failed: ${values?.message}` : key));
    store.record.geometryLibrary = LIBRARY;
    await store.generateGeometryPreview();
    expect(store.mesh.geometryUploadMessage).toBe("failed: boom");

    let release!: () => void;
    const calls = stubRoutes({ "POST /geometry/preview": () => new Promise((r) => (release = () => r({ ...LIBRARY, active_id: "g9", items: [{ id: "g9" }] }))) });
    const pending = store.generateGeometryPreview();
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    store.record.geometryLibrary = { ...LIBRARY, active_id: "g2", items: [...LIBRARY.items, { id: "g2", original_name: "b.step" }] };
    release();
    await pending;
    expect([store.record.geometryLibrary.active_id, calls]).toEqual(["g2", ["POST /geometry/preview"]]);
  });

  test("selections a geometry upload marked are refreshed by the regeneration: without a simulation in a mesh-bound study their members are emptied on the new generation, with the regeneration error", async () => {
    const gen3 = { ...LIBRARY, items: [{ ...LIBRARY.items[0], generation: { id: "gen-3" } }] };
    stubRoutes({
      "POST /geometry": LIBRARY,
      "GET /files": [],
      "GET /geometry": gen3,
      "POST /geometry/preview": gen3,
      "GET /cad-topology": { volumes: [1] },
      "POST /cad-assembly": { view_id: "v", state: { assembly: "ready" } },
    });
    const catalog = { schema_version: 1, geometry_generation_id: "gen-2", model_dimension: 3, items: [{ id: "selection-1", name: "Top", entity_level: "boundary", members: [{ source_tag: 6 }] }] };
    const store = new ProjectDetailStore("p1");
    store.authoring.params = { mode: "mesh_bound", model: { dimension: 3 } };
    store.authoring.selectionCatalog = catalog;
    // A regeneration without the mark leaves the selections as they are.
    store.record.geometryLibrary = LIBRARY;
    await store.generateGeometryPreview();
    expect([store.authoring.selectionCatalog, store.authoring.selectionsError]).toEqual([catalog, null]);

    await store.uploadGeometryFile(new File(["box"], "box.step"));
    expect(store.authoring.selectionsNeedRefresh).toBe(true);
    await store.generateGeometryPreview();
    expect(store.authoring.selectionCatalog).toEqual({ ...catalog, geometry_generation_id: "gen-3", items: [{ ...catalog.items[0], members: [] }] });
    expect([store.authoring.selectionsError, store.authoring.selectionsNeedRefresh]).toEqual(["几何已换代：选择集成员已清空，请在新拓扑上重新选择。", false]);
    store.dispose();
  });

  test("a simulation keeps its catalog on its own geometry generation: the mark is only cleared", async () => {
    stubRoutes({ "GET /geometry": LIBRARY, "POST /geometry/preview": LIBRARY, "GET /cad-topology": { volumes: [1] }, "POST /cad-assembly": { view_id: "v", state: { assembly: "ready" } } });
    const catalog = { schema_version: 1, geometry_generation_id: "gen-1", model_dimension: 3, items: [{ id: "selection-1", name: "Top", entity_level: "boundary", members: [{ source_tag: 6 }] }] };
    const store = new ProjectDetailStore("p1");
    store.record.activeSimulationId = "s1";
    store.authoring.params = { mode: "mesh_bound", model: { dimension: 3 } };
    store.authoring.selectionCatalog = catalog;
    store.record.geometryLibrary = LIBRARY;
    store.authoring.selectionsNeedRefresh = true;
    await store.generateGeometryPreview();
    expect([store.authoring.selectionCatalog, store.authoring.selectionsError, store.authoring.selectionsNeedRefresh]).toEqual([catalog, null, false]);
    store.dispose();
  });
});
