// @vitest-environment node
// The scene of the selected item and the mesh preview's address.
import { describe, expect, it } from "vitest";
import type { OverlayArtifact } from "../authoring/treeNavigation";
import {
  derivedRegionScope,
  loaderSource,
  meshPreviewUrl,
  previewRoles,
  sceneFacts,
  singleDerivedField,
  viewportScene,
  type DerivedSceneFacts,
  type MeshGenerationRecord,
  type SceneFacts,
  type SceneStoreLike,
} from "./viewportScene";

const MESH_URL = "/api/projects/p/simulations/s/meshes/g1/files/mesh_result.vtk?format=vtp";

const facts = (over: Partial<SceneFacts> = {}): SceneFacts => ({
  item: null,
  testVtkUrl: null,
  viewportMode: "mesh_preview",
  resultUrl: null,
  activeResultJobId: null,
  activeResultFrames: 0,
  selectedJobId: null,
  jobViews: new Map([["j1", { active_result_set: { canonical: { render_url: "/api/artifacts/c/representations/vtp", label: "Canonical" } } }]]),
  meshPreview: { url: MESH_URL, kind: "mesh" },
  ...over,
});

describe("scene by selected item", () => {
  it.each([
    { name: "nothing selected: the mesh", over: {}, scene: "mesh_overview", source: "project_mesh" },
    { name: "nothing selected, scalar mode without a result URL: the mesh", over: { viewportMode: "scalar_result" }, scene: "mesh_overview", source: "project_mesh" },
    { name: "nothing selected, a shown result", over: { viewportMode: "scalar_result", resultUrl: "/api/r" }, scene: "solve_result", source: "job_result" },
    { name: "a test file wins over the item", over: { item: { type: "material" }, testVtkUrl: "/api/local-preview?path=a.vtp" }, scene: "solve_result", source: "job_result" },
    { name: "a result of several frames", over: { item: { type: "result_dataset", data: { jobId: "j1" } }, resultUrl: "/api/r", activeResultFrames: 3 }, scene: "time_series_result", source: "job_result" },
    { name: "a material without index", over: { item: { type: "material" } }, scene: "mesh_overview", source: "project_mesh" },
    { name: "a selection", over: { item: { type: "selection" } }, scene: "domain_picking", source: "project_mesh" },
    { name: "an assignment", over: { item: { type: "assignment", data: { assignmentKind: "boundary" } } }, scene: "domain_picking", source: "project_mesh" },
    { name: "the geometry", over: { item: { type: "geometry_source" } }, scene: "domain_focus", source: "project_mesh" },
    { name: "a job: its canonical result as run status", over: { item: { type: "job", data: { jobId: "j1" } } }, scene: "run_status", source: "job_result" },
    { name: "an empty result node of a job", over: { item: { type: "empty", data: { jobId: "j1" } } }, scene: "run_status", source: "empty" },
    { name: "a solver input file", over: { item: { type: "job_file", data: { jobId: "j1", artifactKind: "solver_input" } } }, scene: "run_status", source: "job_result" },
    { name: "derived views", over: { item: { type: "derived_views", data: { jobId: "j1" } }, selectedJobId: "j1" }, scene: "postprocess_result", source: "job_result" },
    { name: "no mesh preview", over: { meshPreview: { url: null, kind: "mesh" as const } }, scene: "mesh_overview", source: "empty" },
  ])("$name", ({ over, scene, source }) => {
    const intent = viewportScene(facts(over as Partial<SceneFacts>));
    expect([intent.scene, intent.source.kind]).toEqual([scene, source]);
  });

  it("a material with an index and no pick session: its focus with selection editing", () => {
    const intent = viewportScene(facts({ item: { type: "material", data: { materialIndex: 0 } } }));
    expect(intent).toMatchObject({ scene: "material_focus", controls: { selection: true }, source: { mode: "selection_edit" }, display: { task: "material" } });
  });

  it("a boundary assignment is a conditions task with its category's badges; a mesh item shows mesh edges", () => {
    const assignment = viewportScene({ ...facts({ item: { type: "assignment", data: { assignmentKind: "boundary" } } }), assignmentCategory: "boundary" });
    expect(assignment.display.annotations).toEqual({ visible: true, currentCategory: "boundary" });
    const mesh = viewportScene(facts({ item: { type: "mesh", data: { meshGenerationId: "g1" } } }));
    expect([mesh.layers.meshEdges, mesh.display.edges]).toEqual([true, "mesh"]);
  });

  it("the loader's source carries the active result's identity only when it shows it", () => {
    const f = facts({ viewportMode: "scalar_result", resultUrl: "/api/r", activeResultJobId: "j2", activeResultResourceVersion: "v", activeResultArtifactId: "a" });
    expect(loaderSource(viewportScene(f), f)).toEqual({ kind: "job_result", mode: "scalar_result", url: "/api/r", label: "Result", jobId: "j2", resourceVersion: "v", artifactId: "a" });
    const job = facts({ item: { type: "job", data: { jobId: "j1" } } });
    expect(loaderSource(viewportScene(job), job)).toMatchObject({ jobId: "j1", resourceVersion: null });
    expect(loaderSource(viewportScene(facts()), facts())).toEqual({ kind: "project_mesh", mode: "mesh_preview", url: MESH_URL, label: "Mesh Preview", geometryPreview: false });
  });
});

describe("derived value scene", () => {
  const frame = (id: string) => ({ resource: { resource_id: id, render_url: `/api/frames/${id}`, version: `v-${id}`, artifact_id: `a-${id}` } });
  const SET = {
    id: "rs1",
    dimension: 3,
    canonical: { resource_id: "c", render_url: "/api/canonical", version: "vc", artifact_id: "ac", label: "Canonical" },
    domain_ids: [1, 2],
    supports: [
      { kind: "boundary", ids: [3, 4], resource: { render_url: "/api/boundaries", version: "vb", artifact_id: "ab" } },
      { kind: "edge", ids: [7], resource: { render_url: "/api/edges" } },
    ],
    series: [
      { id: "sweep", kind: "field_frames", frames: [frame("f0"), frame("f1"), frame("f2")] },
      { id: "one", kind: "field_frames", frames: [frame("g0")] },
    ],
  };
  const FIELD_SPEC = { id: "q", kind: "reduction", field: { name: "V", association: "point", component: "scalar" } };
  const MESH_SPEC = { id: "q", kind: "measurement" };
  const volume = { support: "volume", scope: { kind: "all" }, source: { kind: "canonical_result" } };
  const series = (id: string) => ({ ...volume, source: { kind: "field_series", series_id: id } });
  const derived = (over: Partial<DerivedSceneFacts> = {}): DerivedSceneFacts => ({ resultSet: SET, value: volume, spec: FIELD_SPEC, draft: null, activePath: null, ...over });
  const selected = (over: Partial<DerivedSceneFacts> = {}, rest: Partial<SceneFacts> = {}) =>
    facts({ item: { type: "derived_value", data: { jobId: "j1", derivedValueId: "q" } }, derived: derived(over), ...rest });
  const DRAFT = { evaluation: { ...volume, scope: { kind: "boundaries", ids: [3] } }, resultSetId: "rs1", stale: false };

  it.each([
    { name: "a field value: the canonical result coloured by its field", f: selected(), scene: "solve_result", url: "/api/canonical", modelDisplay: null, field: true, timeline: false },
    { name: "a value without one field: the plain model", f: selected({ spec: MESH_SPEC }), scene: "solve_result", url: "/api/canonical", modelDisplay: "mesh_view", field: false, timeline: false },
    { name: "a series value: its first frame, a time series", f: selected({ value: series("sweep") }), scene: "time_series_result", url: "/api/frames/f0", modelDisplay: null, field: true, timeline: true },
    {
      name: "a series value of the shown job: the shown frame",
      f: selected({ value: series("sweep"), activePath: "f2" }, { activeResultJobId: "j1" }),
      scene: "time_series_result",
      url: "/api/frames/f2",
      modelDisplay: null,
      field: true,
      timeline: true,
    },
    { name: "another job's shown frame is not taken", f: selected({ value: series("sweep"), activePath: "f2" }, { activeResultJobId: "j2" }), scene: "time_series_result", url: "/api/frames/f0", modelDisplay: null, field: true, timeline: true },
    { name: "a series of one frame: no time series", f: selected({ value: series("one") }), scene: "solve_result", url: "/api/frames/g0", modelDisplay: null, field: true, timeline: false },
    { name: "a draft: the canonical result, editing the model", f: selected({ value: series("sweep"), draft: DRAFT }), scene: "solve_result", url: "/api/canonical", modelDisplay: "mesh_edit", field: false, timeline: false },
    { name: "an outdated draft: nothing to match", f: selected({ draft: { ...DRAFT, stale: true } }), scene: "solve_result", url: null, modelDisplay: "mesh_edit", field: false, timeline: false },
    { name: "a draft of another result set: nothing to match", f: selected({ draft: { ...DRAFT, resultSetId: "rs0" } }), scene: "solve_result", url: null, modelDisplay: "mesh_edit", field: false, timeline: false },
    { name: "no result set: nothing to match", f: selected({ resultSet: null }), scene: "solve_result", url: null, modelDisplay: null, field: true, timeline: false },
    { name: "a value with no result yet: nothing to match", f: selected({ value: null }), scene: "solve_result", url: null, modelDisplay: null, field: true, timeline: false },
    {
      name: "the values of the shown job: the shown result",
      f: facts({ item: { type: "derived_values", data: { jobId: "j1" } }, derived: derived({ value: null, spec: null }), activeResultJobId: "j1", resultUrl: "/api/shown", activeResultFrames: 1 }),
      scene: "solve_result",
      url: "/api/shown",
      modelDisplay: null,
      field: true,
      timeline: false,
    },
    {
      name: "the values of another job: its canonical result, plain",
      f: facts({ item: { type: "derived_values", data: { jobId: "j1" } }, derived: derived({ value: null, spec: null }), activeResultJobId: "j2", resultUrl: "/api/shown" }),
      scene: "solve_result",
      url: "/api/canonical",
      modelDisplay: "mesh_view",
      field: false,
      timeline: false,
    },
  ])("$name", ({ f, scene, url, modelDisplay, field, timeline }) => {
    const intent = viewportScene(f);
    expect({ scene: intent.scene, url: intent.source.url ?? null, modelDisplay: intent.modelDisplay ?? null, field: intent.layers.scalarField, timeline: intent.controls.timeSeries }).toEqual({
      scene,
      url,
      modelDisplay,
      field,
      timeline,
    });
    if (!url) expect(intent.source).toMatchObject({ kind: "empty", label: "No matching result" });
  });

  it("a series frame is loaded with its own job, version and artifact; a draft hides the display layers", () => {
    const f = selected({ value: series("sweep"), activePath: "f1" }, { activeResultJobId: "j1", resultUrl: "/api/frames/other" });
    expect(loaderSource(viewportScene(f), f)).toEqual({ kind: "job_result", mode: "scalar_result", url: "/api/frames/f1", label: "Result", jobId: "j1", resourceVersion: "v-f1", artifactId: "a-f1" });
    expect(viewportScene(selected({ draft: DRAFT })).controls.displayLayers).toBe(false);
  });

  it.each([
    { name: "a field over all domains: the field colours show it, no region", f: selected(), scope: ["top_domains", [1, 2]], region: null },
    { name: "a plain value over all domains: the canonical result", f: selected({ spec: MESH_SPEC }), scope: ["top_domains", [1, 2]], region: "/api/canonical" },
    { name: "all surfaces of a 3-D result: the boundaries", f: selected({ value: { ...volume, support: "surface" } }), scope: ["boundaries", [3, 4]], region: "/api/boundaries" },
    {
      name: "all surfaces of a 2-D result: the domains",
      f: selected({ spec: MESH_SPEC, value: { ...volume, support: "surface" }, resultSet: { ...SET, dimension: 2 } }),
      scope: ["top_domains", [1, 2]],
      region: "/api/canonical",
    },
    { name: "listed edges", f: selected({ value: { support: "line", scope: { kind: "edges", ids: [7] } } }), scope: ["edges", [7]], region: "/api/edges" },
    { name: "a draft's scope wins over the published one", f: selected({ draft: DRAFT }), scope: ["boundaries", [3]], region: "/api/boundaries" },
    { name: "a series over domains: its shown frame", f: selected({ value: series("sweep"), spec: MESH_SPEC }), scope: ["top_domains", [1, 2]], region: "/api/frames/f0" },
    { name: "a series over boundaries: no region", f: selected({ value: { ...series("sweep"), scope: { kind: "boundaries", ids: [3] } } }), scope: ["boundaries", [3]], region: null },
    { name: "a point value: no region", f: selected({ value: { support: "point" } }), scope: null, region: null },
    { name: "an outdated draft: no region", f: selected({ draft: { ...DRAFT, stale: true } }), scope: null, region: null },
    { name: "no result set: no region", f: selected({ resultSet: null }), scope: null, region: null },
    { name: "a support without a render address: no region", f: selected({ value: { support: "surface", scope: { kind: "boundaries", ids: [3] } }, resultSet: { ...SET, supports: [] } }), scope: ["boundaries", [3]], region: null },
  ])("region: $name", ({ f, scope, region }) => {
    const found = derivedRegionScope(f);
    expect(found ? [found.scopeKind, found.ids] : null).toEqual(scope);
    const scene = viewportScene(f);
    expect(scene.regionSource?.url ?? null).toEqual(region);
    // Domains are told by the domain-id array, boundaries by the facet references, edges by the edge references.
    const prefix = { top_domains: "domain", boundaries: "bc", edges: "edge" }[String(scope?.[0])];
    expect(scene.regionCells).toEqual(region ? { prefix, ids: scope![1] } : null);
  });

  it("the region is picked only while a draft's pick session of its kind runs; an idle region mutes the model", () => {
    const session = (kind: string) => (k: string) => k === kind;
    expect(derivedRegionScope(selected({ draft: DRAFT, regionPickActive: session("boundaries") }))?.active).toBe(true);
    expect(derivedRegionScope(selected({ draft: DRAFT, regionPickActive: session("edges") }))?.active).toBe(false);
    expect(derivedRegionScope(selected({ regionPickActive: session("top_domains") }))?.active).toBe(false);
    expect(viewportScene(selected({ draft: DRAFT, regionPickActive: session("boundaries") })).display).toMatchObject({ phase: "picking", muted: false });
    expect(viewportScene(selected()).display).toMatchObject({ phase: "paused", muted: true });
  });

  it.each([
    { name: "a scalar field", spec: FIELD_SPEC, field: "V" },
    { name: "a measurement", spec: { ...FIELD_SPEC, kind: "measurement" }, field: null },
    { name: "a field component", spec: { ...FIELD_SPEC, field: { name: "E", component: "x" } }, field: null },
    {
      name: "expressions over one field",
      spec: { kind: "reduction", expressions: [{ bindings: [{ field: { name: "E", association: "cell", component: "vector" } }, { constant: { value: 2 } }] }, { bindings: [{ field: { name: "E", association: "cell", component: "vector" } }] }] },
      field: "E",
    },
    {
      name: "expressions over two fields",
      spec: { kind: "reduction", expressions: [{ bindings: [{ field: { name: "E", component: "magnitude" } }, { field: { name: "V", component: "scalar" } }] }] },
      field: null,
    },
    { name: "no spec", spec: null, field: null },
  ])("single field: $name", ({ spec, field }) => {
    expect(singleDerivedField(spec)?.name ?? null).toBe(field);
  });
});

describe("mesh preview address", () => {
  const generation: MeshGenerationRecord = {
    id: "g1",
    preview_result_file: "mesh_result.vtk",
    preview_boundary_file: "mesh_boundary.vtk",
    preview_edge_file: "mesh_edge.vtk",
    files: [
      { name: "mesh_result.vtk", sha256: "aa", size: 9000 },
      { name: "mesh_boundary.vtk", sha256: "bb", size: 300 },
      { name: "mesh_edge.vtk", sha256: "cc", size: 800 },
    ],
  };
  const file = (url: string | null) => url?.replace(/^.*\/files\//, "");

  it.each([
    { filter: "face", dimension: 3, roles: ["boundary", "result"] },
    { filter: "face", dimension: 2, roles: ["result"] },
    { filter: "edge", dimension: 2, roles: ["boundary", "result"] },
    { filter: "edge", dimension: 3, roles: ["edge", "result"] },
    { filter: "point", dimension: 3, roles: ["point", "result"] },
    { filter: "volume", dimension: 3, roles: ["result"] },
  ] as const)("$filter in $dimension-D shows $roles", ({ filter, dimension, roles }) => {
    expect(previewRoles(filter, dimension)).toEqual(roles);
  });

  it("a boundary preview of 300 bytes is not used; the file's hash and the surface form are in the query", () => {
    expect(file(meshPreviewUrl("p", "s", generation, "face", 3))).toBe("mesh_result.vtk?format=vtp&v=aa&surface=domain-surfaces-v2");
    expect(file(meshPreviewUrl("p", "s", generation, "edge", 3))).toBe("mesh_edge.vtk?format=vtp&v=cc&surface=domain-surfaces-v2");
    expect(file(meshPreviewUrl("p", "s", generation, "point", 3))).toMatch(/^mesh_result\.vtk/);
    expect(meshPreviewUrl("p", "s", { ...generation, files: [] }, "volume", 3)).toBeNull();
  });

  it("the store's facts take the preview generation, else the active one", () => {
    const store: SceneStoreLike = {
      projectId: "p",
      record: { activeSimulationId: "s" },
      selectedItem: null,
      resultVtuUrl: null,
      activeResultResourceVersion: null,
      activeResultArtifactId: null,
      jobs: { activeResultJobId: null, resultFrames: [], selectedJobId: null, jobViews: new Map() },
      viewport: { testVtkUrl: null, viewportMode: "mesh_preview", previewMeshGenerationId: null, viewportInteraction: { selectionFilter: "edge" } },
      mesh: { projectAssets: { mesh: { active: "g1", generations: [generation, { ...generation, id: "g2" }] } } },
      authoring: { params: { model: { dimension: 2 } } },
    };
    // 2-D edges: the boundary preview, too small here, so the result preview.
    expect(sceneFacts(store).meshPreview.url).toMatch(/meshes\/g1\/files\/mesh_result\.vtk/);
    expect(sceneFacts({ ...store, viewport: { ...store.viewport, previewMeshGenerationId: "g2" } }).meshPreview.url).toMatch(/meshes\/g2\//);
  });
});

describe("post-processing overlays", () => {
  const artifact = (jobId: string, path: string, over: Partial<OverlayArtifact> = {}): OverlayArtifact => ({
    jobId,
    path,
    url: `/api/artifacts/${path}/representations/vtp`,
    label: path,
    kind: "slice",
    renderRole: "overlay_3d",
    overlayKind: "slice",
    presentationKey: `${jobId}:${path}`,
    presentation: null,
    volumeGlyphs: false,
    version: "v1",
    artifactId: path,
    ...over,
  });
  const sliceItem = { type: "job_file", data: { jobId: "j1", artifactKind: "slice" } };

  it("a selected slice that is also visible is drawn once, after the job's other visible views; other jobs' views are left out", () => {
    const selected = artifact("j1", "slice-a");
    const active = [artifact("j1", "clip-b", { kind: "clip", volumeGlyphs: true }), selected, artifact("j2", "slice-c"), artifact("j1", "no-url", { url: "" })];
    const scene = viewportScene(facts({ item: sliceItem, overlays: { active, selected } }));
    expect(scene.scene).toBe("postprocess_result");
    expect(scene.source).toMatchObject({ kind: "job_result", mode: "postprocess_result", url: "/api/artifacts/c/representations/vtp" });
    expect(scene.overlaySources?.map((o) => o.overlayKey)).toEqual(["j1:clip-b", "j1:slice-a"]);
    expect(scene.overlaySources?.[0]).toMatchObject({ kind: "job_result", mode: "postprocess_result", jobId: "j1", resourceVersion: "v1", artifactId: "clip-b", overlayKind: "slice", volumeGlyphs: true });
  });

  it("the overlays belong to the selected view's job and the scene shows that job's result", () => {
    const selected = artifact("j2", "slice-c");
    const jobViews = new Map([
      ["j1", { active_result_set: { canonical: { render_url: "/api/j1" } } }],
      ["j2", { active_result_set: { canonical: { render_url: "/api/j2" } } }],
    ]);
    const scene = viewportScene(facts({ item: { type: "job_file", data: { jobId: "j2" } }, selectedJobId: "j1", jobViews, overlays: { active: [artifact("j1", "slice-a")], selected } }));
    expect(scene.source.url).toBe("/api/j2");
    expect(scene.overlaySources?.map((o) => o.overlayKey)).toEqual(["j2:slice-c"]);
  });

  it("a job file that is no 3-D view, and a job without a result, have no overlays", () => {
    expect(viewportScene(facts({ item: { type: "job_file", data: { jobId: "j1" } }, overlays: { active: [artifact("j1", "slice-a")], selected: null } })).overlaySources).toBeUndefined();
    const empty = viewportScene(facts({ item: sliceItem, jobViews: new Map(), overlays: { active: [], selected: artifact("j1", "slice-a") } }));
    expect([empty.source.kind, empty.source.label, empty.overlaySources]).toEqual(["empty", "No matching result", undefined]);
  });
});
