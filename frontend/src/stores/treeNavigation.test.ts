import { afterEach, describe, expect, test, vi } from "vitest";
import { findNode } from "../authoring/projectTree";
import { resolveResultActivation } from "../authoring/treeNavigation";
import { ProjectDetailStore } from "./projectDetailStore";
import { HIGHLIGHT_MS } from "./treeNavigationOps";

afterEach(() => vi.useRealTimers());

const frames = (...ids: string[]) => ids.map((id) => ({ resource: { resource_id: id } }));
const view = {
  active_result_set: {
    canonical: { resource_id: "canon" },
    fields: [{ name: "V", association: "point", renderable: true }],
    series: [
      { id: "s-e", kind: "field_frames", field_name: "E", field_association: "cell", frames: frames("e0", "e1") },
      { id: "s-v", kind: "field_frames", field_name: " v ", field_association: "point", frames: frames("v0", "v1") },
      { id: "g", kind: "global_values" },
    ],
  },
  derivation: {
    active_revision: {
      views: [
        { resource_id: "cut-1", kind: "slice", format: "vtp", render_url: "/api/cut.vtp", metadata: { filter_id: "f1" } },
        { resource_id: "clip-1", kind: "clip", format: "vtu", render_url: "/api/clip.vtu", role: "views/clip.vtu" },
        { resource_id: "lines-1", kind: "streamlines", format: "vtk", render_url: "/api/lines.vtk", role: "views/lines" },
      ],
    },
  },
};

function storeWithJob(): ProjectDetailStore {
  const store = new ProjectDetailStore("p1");
  store.record.activeSimulationId = "sim-1";
  store.authoring.params = { schema_version: 2, mode: "mesh_bound", solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } }, model: { problem_type: "es", dimension: 2 }, materials: [{ id: "m1", name: "Air" }] };
  store.jobs.jobs = [{ job_id: "j1", status: "DONE" }, { job_id: "j2", status: "DONE" }];
  store.jobs.jobViews.set("j1", view);
  store.jobs.jobViews.set("j2", view);
  store.buildTree();
  return store;
}

describe("result activation", () => {
  test.each([
    ["series id wins", null, "v1", { seriesId: "s-e" }, { seriesId: "s-e", path: "e0", fieldIdentity: "E", fieldAssociation: "cell" }],
    ["field name, trimmed and without case, with its association", null, "v1", { identity: "V", association: "point" }, { seriesId: "s-v", path: "v1", fieldIdentity: "V", fieldAssociation: "point" }],
    ["an association that does not match finds no series", null, "x", { identity: "V", association: "cell" }, { seriesId: null, path: "x", fieldIdentity: "V", fieldAssociation: "cell" }],
    ["null field: the current series decides", "s-v", null, null, { seriesId: "s-v", path: "v0", fieldIdentity: " v ", fieldAssociation: "point" }],
    ["field kept: the first series, no field change", null, undefined, undefined, { seriesId: "s-e", path: "e0" }],
  ])("%s", (_name, current, path, field, expected) => {
    expect(resolveResultActivation(view, current, path, field as any)).toEqual(expected);
  });

  test("without series the path falls back to the given one, then the canonical resource", () => {
    const plain = { active_result_set: { canonical: { resource_id: "canon" }, series: [] } };
    expect(resolveResultActivation(plain, null, "given", null).path).toBe("given");
    expect(resolveResultActivation(plain, null, "", null).path).toBe("canon");
    expect(resolveResultActivation(undefined, null, null, null).path).toBeNull();
  });
});

describe("selecting tree items", () => {
  test("a result view activates its job, series and field; a material goes back to the mesh preview", async () => {
    const store = storeWithJob();
    const id = "result-field-j1-point-V";
    await store.selectItem(id);
    expect([store.record.selectedItemId, store.jobs.selectedJobId, store.jobs.activeResultJobId, store.viewport.viewportMode]).toEqual([id, "j1", "j1", "scalar_result"]);
    expect([store.jobs.activeResultSeriesId, store.jobs.activeResultFieldIdentity, store.jobs.activeResultFieldAssociation]).toEqual(["s-v", "V", "point"]);
    await store.selectItem("material:m1");
    expect([store.jobs.selectedJobId, store.jobs.activeResultJobId, store.viewport.viewportMode]).toEqual([null, null, "mesh_preview"]);
    await store.selectItem("no-such-node");
    expect(store.record.selectedItemId).toBe("material:m1");
  });

  test("the geometry model prefers the geometry preview until another item is chosen; a mesh generation is previewed", async () => {
    const store = storeWithJob();
    store.mesh.projectAssets = { mesh: { active: "g1", generations: [{ id: "g1" }] } };
    store.buildTree();
    await store.selectItem("simulation-geometry");
    expect(store.viewport.geometryPreviewPreferred).toBe(true);
    await store.selectItem("mesh-generation-g1");
    expect([store.viewport.geometryPreviewPreferred, store.viewport.previewMeshGenerationId]).toEqual([false, "g1"]);
    await store.selectItem("material:m1");
    expect(store.viewport.previewMeshGenerationId).toBeNull();
  });

  test("selecting for the panel chooses the step, leaves overview mode and expands the path", async () => {
    const store = storeWithJob();
    store.collapseAllCategories();
    expect(store.record.isCategoryCollapsed("run-results") && store.record.isCategoryCollapsed("job-j1")).toBe(true);
    store.record.setWorkflowOverviewMode(true);
    await store.selectItemForPanel("result-field-j1-point-V");
    expect([store.record.activeWorkflowStepId, store.record.workflowOverviewMode, store.jobs.selectedJobId]).toEqual(["run-results", false, "j1"]);
    expect(["run-results", "job-j1", "job-result-dataset-j1"].map((id) => store.record.isCategoryCollapsed(id))).toEqual([false, false, false]);
    expect(store.record.isCategoryCollapsed("job-j2")).toBe(true);
    store.toggleCategoryCollapsed("job-j2");
    expect(store.record.isCategoryCollapsed("job-j2")).toBe(false);
  });

  test("the current step is the chosen one, else the first that needs attention", () => {
    const store = storeWithJob();
    // No material assignment and no mesh: the geometry step is complete (a library item has a generation) and the mesh needs attention.
    store.record.geometryLibrary = { active_id: "g", items: [{ id: "g", generation: { id: "gen" } }] };
    expect(store.workflowStepStatus("geometry-source")).toBe("complete");
    expect(store.currentWorkflowStep).toBe("mesh");
    expect(store.currentWorkflowChildren).toEqual([]);
    store.selectWorkflowStep("run-results");
    expect([store.currentWorkflowStep, store.record.selectedItemId]).toEqual(["run-results", "run-results"]);
    expect(store.currentWorkflowChildren.map((n) => n.id)).toEqual(["job-j1", "job-j2"]);
  });

  test("a rebuild keeps the overlays the user showed and drops a selection that vanished", async () => {
    const store = storeWithJob();
    const cut = "postprocess-artifact-j1-filter:f1";
    store.toggleItemVisibility(cut);
    await store.selectItem("job-j2");
    store.jobs.jobs = [store.jobs.jobs[0]];
    store.refreshRunResultsTree();
    expect(findNode(store.record.treeData, cut)?.visible).toBe(true);
    expect([store.record.selectedItemId, store.jobs.selectedJobId]).toEqual([null, null]);
    store.buildTree();
    expect(findNode(store.record.treeData, cut)?.visible).toBe(true);
  });
});

describe("overlays and highlights", () => {
  test("slice, clip and streamline files of vtp or vtk with a render URL are 3-D overlays; shown ones are active", async () => {
    const store = storeWithJob();
    await store.selectItem("postprocess-artifact-j1-filter:f1");
    expect(store.selectedRenderableJobArtifact).toMatchObject({ jobId: "j1", path: "cut-1", overlayKind: "slice", presentationKey: "j1:f1", volumeGlyphs: false });
    expect(store.activeOverlayArtifacts).toEqual([]);
    store.toggleItemVisibility("postprocess-artifact-j1-filter:f1");
    store.toggleItemVisibility("postprocess-artifact-j1-views/clip.vtu");
    store.toggleItemVisibility("postprocess-artifact-j1-views/lines");
    // The clip is a .vtu file: no overlay.
    expect(store.activeOverlayArtifacts.map((a) => [a.path, a.overlayKind, a.presentationKey])).toEqual([
      ["cut-1", "slice", "j1:f1"],
      ["lines-1", "streamlines", "j1:views/lines"],
    ]);
  });

  test("a highlight clears after two seconds unless another took its place", () => {
    vi.useFakeTimers();
    const store = storeWithJob();
    expect(store.highlightFirstPostprocessArtifact(["streamlines"], "j2")).toBe("postprocess-artifact-j2-views/lines");
    vi.advanceTimersByTime(HIGHLIGHT_MS - 100);
    store.setHighlightedArtifactId("other");
    vi.advanceTimersByTime(200);
    expect(store.record.highlightedArtifactId).toBe("other");
    vi.advanceTimersByTime(HIGHLIGHT_MS);
    expect(store.record.highlightedArtifactId).toBeNull();
    expect(store.highlightFirstPostprocessArtifact([], "j1")).toBeNull();
    expect(store.highlightFirstPostprocessArtifact(["slice"], null, "f1")).toBe("postprocess-artifact-j1-filter:f1");
  });

  test("focusing a derived view shows, reveals and selects its node", async () => {
    const store = storeWithJob();
    store.collapseAllCategories();
    const id = await store.focusDerivedViewArtifact(["slice"], "j2", "f1");
    expect(id).toBe("postprocess-artifact-j2-filter:f1");
    expect([findNode(store.record.treeData, id!)?.visible, store.record.selectedItemId, store.record.isCategoryCollapsed("job-derived-views-j2")]).toEqual([true, id, false]);
  });
});

describe("result frames and playback", () => {
  const threeFrames = {
    active_result_set: {
      canonical: { resource_id: "canon", url: "/api/canon.vtu", version: "c1" },
      series: [
        {
          id: "s",
          kind: "field_frames",
          field_name: "V",
          frames: [...frames("f0", "f1", "f2"), { resource: { resource_id: "f1" } }].map((f, i) => ({ resource: { ...f.resource, render_url: `/api/${i}.vtp`, artifact_id: `a${i}` } })),
        },
        { id: "one", kind: "field_frames", field_name: "E", frames: frames("e0") },
      ],
    },
  };
  function resultStore(status = "DONE") {
    const store = new ProjectDetailStore("p1");
    store.jobs.jobs = [{ job_id: "j", status }];
    store.jobs.jobViews.set("j", threeFrames);
    store.activateResult("j", undefined, null);
    return store;
  }

  test("frames drop repeated ids; the index and the loaded URL follow the shown frame", () => {
    const store = resultStore();
    expect(store.jobs.resultFrames.map((f) => f.resource_id)).toEqual(["f0", "f1", "f2"]);
    expect([store.jobs.resultFrameIndex, store.resultVtuUrl, store.activeResultArtifactId]).toEqual([0, "/api/0.vtp", "a0"]);
    store.jobs.selectResultPath("nope");
    store.jobs.selectResultFrameIndex(9);
    expect([store.jobs.activeResultPath, store.resultVtuUrl]).toEqual(["f2", "/api/2.vtp"]);
    store.jobs.advanceResultFrame(1);
    expect(store.jobs.activeResultPath).toBe("f0");
    store.jobs.advanceResultFrame(-1);
    expect(store.jobs.activeResultPath).toBe("f2");
    store.activateProjectMeshPreview();
    expect(store.resultVtuUrl).toBeNull();
    expect(resultStore("RUNNING").resultVtuUrl).toBeNull();
  });

  test("three frames at speed 2 advance every 400 ms and wrap; one frame does not play", () => {
    vi.useFakeTimers();
    const store = resultStore();
    store.jobs.setResultPlaybackSpeed(2);
    store.jobs.toggleResultPlayback();
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      vi.advanceTimersByTime(399);
      seen.push(String(store.jobs.activeResultPath));
      vi.advanceTimersByTime(1);
      seen.push(String(store.jobs.activeResultPath));
    }
    expect(seen).toEqual(["f0", "f1", "f1", "f2", "f2", "f0", "f0", "f1"]);
    store.jobs.selectResultSeries("one");
    expect([store.jobs.resultPlaybackActive, store.jobs.activeResultPath]).toEqual([false, "e0"]);
    store.jobs.toggleResultPlayback();
    expect(store.jobs.resultPlaybackActive).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(store.jobs.activeResultPath).toBe("e0");
  });
});
