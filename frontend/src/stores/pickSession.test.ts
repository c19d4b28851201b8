import { runInAction } from "mobx";
import { describe, expect, test } from "vitest";
import type { Json, MeshBinding } from "../authoring/commandEngine";
import {
  dimensionLevel,
  effectiveHiddenGroups,
  hiddenLevelTags,
  levelDimension,
  levelIndex,
  regionGroupKey,
  scopeTags,
  visibleTags,
  meshPickContext,
  sameTarget,
  selectionModeOfLevel,
  splitStructuralDomains,
  targetOfItem,
  type PickTarget,
} from "../authoring/pickScopes";
import { cadEntityPicker } from "./cadEntityPicker";
import { ProjectDetailStore } from "./projectDetailStore";

const G = "gen-1";
const direct = (...tags: number[]) => ({ kind: "direct", mesh_generation_id: G, members: tags.map((region_tag) => ({ region_tag })) });
const binding3d: MeshBinding = {
  mesh_generation_id: G,
  model_dimension: 3,
  entries: [
    { entity_level: "domain", physical_tag: 1, solver_tag: 11 },
    ...[1, 2, 3, 4, 5, 6].map((t) => ({ entity_level: "boundary", physical_tag: t, solver_tag: 20 + t })),
  ],
};

describe("levels, dimensions and targets", () => {
  test.each([
    // [level, model dimension, topological dimension, selection mode]
    ["domain", 3, 3, "volume"],
    ["boundary", 3, 2, "face"],
    ["edge", 3, 1, "edge"],
    ["point", 3, 0, "point"],
    ["domain", 2, 2, "face"],
    ["boundary", 2, 1, "edge"],
    ["edge", 2, 0, "point"],
  ])("%s in %iD has dimension %i and mode %s", (level, D, dimension, mode) => {
    expect(levelDimension(level, D)).toBe(dimension);
    expect(selectionModeOfLevel(level, D)).toBe(mode);
  });

  test("back from a dimension: 2-D points are the edge level, 3-D points the point level", () => {
    expect([dimensionLevel(0, 2), dimensionLevel(0, 3), dimensionLevel(1, 3), dimensionLevel(1, 2), dimensionLevel(3, 2)]).toEqual(["edge", "point", "edge", "boundary", null]);
  });

  test("the same target by kind and identifying fields", () => {
    const a: PickTarget = { kind: "assignment", assignmentKind: "boundary", assignmentId: "b1", slot: "scope", entityLevel: "boundary" };
    expect(sameTarget(a, { ...a })).toBe(true);
    expect(sameTarget(a, { ...a, slot: "master" })).toBe(false);
    expect(sameTarget({ kind: "material", materialId: "air", entityLevel: "domain" }, { kind: "result-request", requestId: "air", entityLevel: "domain" })).toBe(false);
  });

  test("tree items give targets; materials, assignments and requests need a ready mesh", () => {
    const params = { model: { dimension: 3, problem_type: "es" }, materials: [{ id: "air" }], assignments: { boundaries: [{ id: "b1", feature: "Dirichlet", scope: direct(3) }] } };
    const facts = { params, resultControl: { requests: [{ id: "r1" }] }, meshReady: true, simulationId: "s", generationId: G, coupled: false };
    expect(targetOfItem({ id: "assignment-b1", type: "assignment", data: { assignmentKind: "boundary", assignmentId: "b1" } }, facts)).toEqual({
      kind: "assignment",
      assignmentKind: "boundary",
      assignmentId: "b1",
      slot: "scope",
      entityLevel: "boundary",
    });
    expect(targetOfItem({ id: "material:air", type: "material", data: { materialId: "air", materialIndex: 0 } }, facts)).toEqual({ kind: "material", materialId: "air", entityLevel: "domain" });
    expect(targetOfItem({ id: "result-request:r1", type: "result_request", data: { requestIndex: 0 } }, facts)).toEqual({ kind: "result-request", requestId: "r1", entityLevel: "domain" });
    expect(targetOfItem({ id: "material:air", type: "material", data: { materialId: "air", materialIndex: 0 } }, { ...facts, meshReady: false })).toBeNull();
    expect(targetOfItem({ id: "materials", type: "material" }, facts)).toBeNull();
  });
});

describe("the pick context", () => {
  const params = {
    model: { dimension: 3, problem_type: "es" },
    materials: [{ id: "air", name: "Air" }],
    assignments: { boundaries: [{ id: "b1", name: "", feature: "Dirichlet", scope: direct(5, 6) }] },
  };
  const target: PickTarget = { kind: "assignment", assignmentKind: "boundary", assignmentId: "b1", slot: "scope", entityLevel: "boundary" };
  const input = { binding: binding3d, shownGenerationId: G, regionEditOpen: false, modeLevel: "domain" as const, params, resultControl: { requests: [] } };

  test("an active assignment session: its level's candidates by tag, the slot's members, its label", () => {
    const context = meshPickContext({ ...input, session: { target, active: true } })!;
    expect([context.level, context.candidates.map((e) => e.physical_tag), context.selected, context.label]).toEqual(["boundary", [1, 2, 3, 4, 5, 6], [5, 6], "当前条件"]);
  });

  test("an inactive session counts as browsing; another generation shown gives no context", () => {
    const browse = meshPickContext({ ...input, session: { target, active: false }, browseSelection: () => new Set([11]) })!;
    expect([browse.level, browse.selected, browse.label]).toEqual(["domain", [1], "网格浏览"]);
    expect(meshPickContext({ ...input, session: { target, active: true }, shownGenerationId: "gen-0" })).toBeNull();
  });

  test("a stale slot (another generation) selects nothing", () => {
    const stale = { ...params, assignments: { boundaries: [{ id: "b1", feature: "Dirichlet", scope: { ...direct(5), mesh_generation_id: "gen-0" } }] } };
    expect(meshPickContext({ ...input, params: stale, session: { target, active: true } })!.selected).toEqual([]);
  });
});

describe("structural domains", () => {
  const materials = [{ id: "steel" }];
  test("a partly picked assignment splits: the old id keeps its flag's part, '-structural' the rest", () => {
    const assignments = [{ id: "m", material_id: "steel", scope: direct(1, 2, 3), domain_flags: { is_force: false } }];
    const out = splitStructuralDomains(assignments, materials, G, [1, 2, 3], [2]);
    expect(out.map((a: Json) => [a.id, a.scope.members.map((m: Json) => m.region_tag), a.domain_flags.is_force])).toEqual([
      ["m", [1, 3], false],
      ["m-structural", [2], true],
    ]);
  });

  test("wholly picked or not at all only flips the flag; '-copy' is appended until free; stale ones stay", () => {
    const assignments = [
      { id: "a", material_id: "steel", scope: direct(1), domain_flags: { is_force: false } },
      { id: "b", material_id: "steel", scope: direct(2, 3), domain_flags: { is_force: true } },
      { id: "b-structural", material_id: "steel", scope: direct(4), domain_flags: { is_force: false } },
      { id: "old", material_id: "steel", scope: { ...direct(5), mesh_generation_id: "gen-0" } },
    ];
    const out = splitStructuralDomains(assignments, materials, G, [1, 2, 3, 4], [1, 2]);
    expect(out.map((a: Json) => [a.id, a.scope.members.map((m: Json) => m.region_tag), a.domain_flags?.is_force])).toEqual([
      ["a", [1], true],
      ["b", [2], true],
      ["b-structural-copy", [3], false],
      ["b-structural", [4], false],
      ["old", [5], undefined],
    ]);
  });
});

describe("hidden regions", () => {
  test("a parent hides when all its children of one level hide; an isolation hides the rest of its level", () => {
    const binding = { ...binding3d, region_parents: { "bc:21": ["edge:7"], "bc:22": ["edge:7"], "point:1": ["edge:7"], "point:2": ["edge:7"] } } as MeshBinding;
    expect([...effectiveHiddenGroups(["bc:21"], binding, null, "s", null)]).toEqual(["bc:21"]);
    expect([...effectiveHiddenGroups(["bc:21", "bc:22"], binding, null, "s", null)].sort()).toEqual(["bc:21", "bc:22", "edge:7"]);
    const isolated = effectiveHiddenGroups([], binding, { sourceKey: "s", level: "boundary", tags: [1, 2, 3, 4, 5] }, "s", null);
    expect([...isolated]).toEqual(["bc:26"]);
    expect(effectiveHiddenGroups(["bc:21"], binding, null, "s", "other").size).toBe(0);
  });
});

/** A workspace store with a ready 3-D mesh of one box: domain 1, faces 1 to 6. */
function readyStore(params: Json = {}): ProjectDetailStore {
  const store = new ProjectDetailStore("p1");
  store.record.simulations = [{ simulation_id: "s1", name: "box" }];
  store.record.activeSimulationId = "s1";
  store.authoring.authoringVersion = "v1";
  store.mesh.projectAssets = { mesh: { active: G, generations: [{ id: G }] } };
  store.mesh.meshBindingStatus = { status: "ready", binding: binding3d };
  store.authoring.params = {
    schema_version: 2,
    mode: "mesh_bound",
    model: { dimension: 3, problem_type: "es" },
    solver: { formulation: { kind: "primal" }, linear: { kind: "direct", algorithm: "mumps" } },
    materials: [{ id: "air", name: "Air", properties: { eps_r: 1 } }],
    assignments: { materials: [], boundaries: [], sources: [], ports: [], circuits: [], motions: [], initial_values: [] },
    ...params,
  };
  store.buildTree();
  return store;
}

describe("the store's sessions", () => {
  test("a Dirichlet plate: select, begin, two face picks, a repeat removes, finish returns to model mode", async () => {
    const store = readyStore();
    const id = store.addAssignment("boundary")!;
    await Promise.resolve();
    expect(store.record.selectedItemId).toBe(`assignment-${id}`);
    expect(store.viewport.viewportPickSession).toMatchObject({ active: false, target: { kind: "assignment", assignmentId: id, entityLevel: "boundary" } });
    store.viewport.viewportInteraction.setSelectionFilter("volume");
    expect(store.setViewportPickTarget(store.viewport.viewportPickSession!.target)).toBe(true);
    expect([store.viewport.viewportInteractionMode, store.viewport.viewportInteraction.selectionFilter]).toEqual(["scope", "face"]);
    // Faces are drawn with their solver tags: 25 is region 5, 26 region 6.
    expect(store.handleViewportPick({ cellId: 0, position: [0, 0, 0], normal: null, distance: 1, domainId: null, group: "bc:25" })).toBe(true);
    store.handleViewportPick({ cellId: 1, position: [0, 0, 0], normal: null, distance: 1, domainId: null, group: "bc:26" });
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(5, 6));
    store.handleViewportPick({ cellId: 1, position: [0, 0, 0], normal: null, distance: 1, domainId: null, group: "bc:26" });
    expect(store.findAssignment("boundary", id).scope.members).toEqual([{ region_tag: 5 }]);
    // A volume pick does not belong to a boundary session.
    expect(store.handleViewportPick({ cellId: 2, position: [0, 0, 0], normal: null, distance: 1, domainId: 11, group: "domain:11" })).toBe(false);
    store.finishViewportPicking();
    expect([store.viewport.viewportInteractionMode, store.viewport.viewportInteraction.selectionFilter, store.viewport.viewportPickSession?.active]).toEqual(["model", "volume", false]);
    store.dispose();
  });

  test("hidden regions: a click on one changes nothing, a box of hidden and visible changes the visible only", async () => {
    const store = readyStore();
    const id = store.addAssignment("boundary")!;
    store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
    store.hideMeshRegions(["bc:23"]);
    store.applyMeshPick([3], true);
    expect(store.findAssignment("boundary", id).scope.members).toEqual([]);
    store.applyMeshPick([2, 3, 4], true);
    expect(store.findAssignment("boundary", id).scope.members).toEqual([{ region_tag: 2 }, { region_tag: 4 }]);
    store.dispose();
  });

  test("an area pick takes the drawn groups of the session's level, adds or removes them together, and skips hidden ones", () => {
    const store = readyStore();
    const id = store.addAssignment("boundary")!;
    // Without an active session an area pick is not taken.
    expect(store.applyMeshAreaPick(["bc:21"], true)).toBe(false);
    store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
    store.hideMeshRegions(["bc:24"]);
    // Faces 22..24 and the domain inside the rectangle: the domain is not of the boundary level, face 4 is hidden.
    expect(store.applyMeshAreaPick(["bc:22", "bc:23", "bc:24", "domain:11", "cell:7"], true)).toBe(true);
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(2, 3));
    store.applyMeshAreaPick(["bc:21", "bc:25"], true);
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(1, 2, 3, 5));
    store.applyMeshAreaPick(["bc:21", "bc:22"], false);
    expect(store.findAssignment("boundary", id).scope).toEqual(direct(3, 5));
    store.dispose();
  });

  test("a scope on another generation than the binding's is refused", () => {
    const store = readyStore();
    const id = store.addAssignment("boundary")!;
    expect(store.updateAssignmentScope("boundary", id, "scope", { ...direct(1), mesh_generation_id: "gen-0" })).toBe(false);
    expect(store.updateAssignmentScope("boundary", id, "scope", direct(9))).toBe(false);
    expect(store.updateAssignmentScope("boundary", id, "scope", direct(1))).toBe(true);
    store.dispose();
  });

  test("material picks assign and remove through the material's commands and select the material", async () => {
    const store = readyStore();
    await store.selectItem("material:air");
    expect(store.setViewportPickTarget({ kind: "material", materialId: "air", entityLevel: "domain" })).toBe(true);
    store.handleViewportPick({ cellId: 0, position: [0, 0, 0], normal: null, distance: 1, domainId: 11, group: "domain:11" });
    expect(store.materialAssignedEntityTags("air")).toEqual([1]);
    expect(store.isMaterialEntityTagAssigned("air", 1)).toBe(true);
    // The picked volume is in the pick's selection: a second click on it takes it away again.
    expect(store.meshPickContext?.selected).toEqual([1]);
    store.handleViewportPick({ cellId: 0, position: [0, 0, 0], normal: null, distance: 1, domainId: 11, group: "domain:11" });
    expect(store.materialAssignedEntityTags("air")).toEqual([]);
    store.handleViewportPick({ cellId: 0, position: [0, 0, 0], normal: null, distance: 1, domainId: 11, group: "domain:11" });
    store.setMaterialEntityTags("air", "domain", []);
    expect(store.materialAssignedEntityTags("air")).toEqual([]);
    store.dispose();
  });

  test("deleting the picked assignment drops the session and selects its list", async () => {
    const store = readyStore();
    const id = store.addAssignment("boundary")!;
    store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
    expect(store.deleteAssignment("boundary", id)).toBe(true);
    await Promise.resolve();
    expect([store.viewport.viewportPickSession, store.viewport.viewportInteractionMode, store.record.selectedItemId]).toEqual([null, "model", "boundary-assignments"]);
    store.dispose();
  });

  test("without a ready mesh no session starts", () => {
    const store = readyStore();
    store.mesh.meshBindingStatus = { status: "unavailable", binding: null, error: "no binding" };
    expect(store.setViewportPickTarget({ kind: "material", materialId: "air", entityLevel: "domain" })).toBe(false);
    store.dispose();
  });
});

describe("the region list's marks in the viewport", () => {
  test("isolating shows the isolated regions again and hides the rest of the level; show all ends it; showing widens it", () => {
    const store = readyStore();
    store.hideMeshRegions(["bc:22", "bc:23"]);
    store.isolateMeshRegions("boundary", [3, 1]);
    expect(store.viewport.meshRegionIsolation).toEqual({ sourceKey: G, level: "boundary", tags: [1, 3] });
    expect([...store.effectiveHiddenMeshGroups].sort()).toEqual(["bc:22", "bc:24", "bc:25", "bc:26"]);
    store.showMeshRegions(["bc:25"]);
    expect(store.viewport.meshRegionIsolation!.tags).toEqual([1, 3, 5]);
    store.showAllMeshRegions();
    expect([store.viewport.meshRegionIsolation, store.effectiveHiddenMeshGroups.size]).toEqual([null, 0]);
  });

  test("each locate is a new request; hiding, mode switches and the end of picking clear hover and focus", async () => {
    const store = readyStore();
    store.locateMeshRegions("boundary", [4, 2, 4]);
    const first = store.viewport.meshRegionFocus!;
    expect(first).toMatchObject({ sourceKey: G, level: "boundary", tags: [2, 4] });
    store.locateMeshRegions("boundary", [2, 4]);
    expect(store.viewport.meshRegionFocus!.serial).toBeGreaterThan(first.serial);
    store.locateMeshRegions("boundary", []);
    expect(store.viewport.meshRegionFocus!.tags).toEqual([2, 4]);
    store.hoverMeshRegions("boundary", [3]);
    expect(store.viewport.meshRegionHover).toEqual({ sourceKey: G, level: "boundary", tags: [3] });
    store.hideMeshRegions(["bc:21"]);
    expect([store.viewport.meshRegionHover, store.viewport.meshRegionFocus]).toEqual([null, null]);

    const id = store.addAssignment("boundary")!;
    await Promise.resolve();
    store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
    store.hoverMeshRegions("boundary", [3]);
    store.locateMeshRegions("boundary", [3]);
    store.finishViewportPicking();
    expect([store.viewport.meshRegionHover, store.viewport.meshRegionFocus]).toEqual([null, null]);
    store.setViewportInteractionMode("scope");
    store.hoverMeshRegions("boundary", [3]);
    store.locateMeshRegions("boundary", [3]);
    store.setViewportInteractionMode("model");
    expect([store.viewport.meshRegionHover, store.viewport.meshRegionFocus]).toEqual([null, null]);
    store.dispose();
  });

  test("leaving the item clears hover, focus and the see-through view; leaving the mesh drops its isolation", () => {
    const store = readyStore();
    const mark = () => {
      store.hoverMeshRegions("boundary", [1]);
      store.locateMeshRegions("boundary", [1]);
      store.setMeshRegionTransparentView(true);
      store.isolateMeshRegions("boundary", [1]);
    };
    mark();
    expect(store.viewport.meshRegionTransparentView).toEqual({ sourceKey: G });
    runInAction(() => (store.record.selectedItemId = "materials"));
    expect([store.viewport.meshRegionHover, store.viewport.meshRegionFocus, store.viewport.meshRegionTransparentView]).toEqual([null, null, null]);
    expect(store.viewport.meshRegionIsolation?.tags).toEqual([1]);
    mark();
    runInAction(() => (store.mesh.projectAssets = { mesh: { active: "gen-2", generations: [{ id: G }, { id: "gen-2" }] } }));
    expect([store.viewport.meshRegionHover, store.viewport.meshRegionFocus, store.viewport.meshRegionTransparentView, store.viewport.meshRegionIsolation]).toEqual([null, null, null, null]);
    // Marks set again are cleared again.
    mark();
    runInAction(() => (store.record.selectedItemId = "mesh"));
    expect(store.viewport.meshRegionTransparentView).toBeNull();
    store.dispose();
  });

  test("a collection preview ends picking, shows the project mesh, and ends when asked or on leaving the item or the mesh", async () => {
    const store = readyStore();
    const id = store.addAssignment("boundary")!;
    await Promise.resolve();
    runInAction(() => {
      store.record.selectedItemId = `assignment-${id}`;
      store.viewport.geometryPreviewPreferred = true;
      store.jobs.selectedJobId = "job-1";
    });
    store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
    expect(store.viewport.viewportPickSession?.active).toBe(true);
    store.startNamedRegionPreview("r1", "boundary", [4, 2, 4]);
    expect(store.viewport.meshNamedRegionPreview).toEqual({ owner: `assignment-${id}`, sourceKey: G, regionId: "r1", level: "boundary", tags: [2, 4] });
    expect([store.viewport.viewportPickSession?.active, store.viewport.geometryPreviewPreferred, store.jobs.selectedJobId, store.viewport.viewportMode]).toEqual([false, false, null, "mesh_preview"]);
    store.viewport.endNamedRegionPreview();
    expect(store.viewport.meshNamedRegionPreview).toBeNull();

    const leaves: [string, () => void][] = [
      ["item", () => (store.record.selectedItemId = "materials")],
      ["mesh", () => (store.mesh.projectAssets = { mesh: { active: "gen-2", generations: [{ id: G }, { id: "gen-2" }] } })],
    ];
    for (const [what, leave] of leaves) {
      store.startNamedRegionPreview("r1", "boundary", [1]);
      expect(store.viewport.meshNamedRegionPreview, what).not.toBeNull();
      runInAction(leave);
      expect(store.viewport.meshNamedRegionPreview, what).toBeNull();
    }
    store.dispose();
  });
});

describe("the CAD entity picker", () => {
  // The box's CAD faces 1..6 made boundary regions 1..6 (through the source tags), its volume domain 1.
  const cadBound = (): MeshBinding =>
    ({ ...binding3d, geometry_generation_id: "geo-2", entries: (binding3d.entries ?? []).map((e) => ({ ...e, source_tag: e.physical_tag })) }) as MeshBinding;
  const cadStore = (catalogGeneration = "geo-2") => {
    const store = readyStore();
    store.mesh.meshBindingStatus = { status: "ready", binding: cadBound() };
    store.authoring.selectionCatalog = { model_dimension: 3, geometry_generation_id: catalogGeneration, items: [{ id: "sel-1", name: "Plates", entity_level: "boundary", members: [{ source_tag: 2 }] }] };
    return store;
  };

  test("a boundary condition's scope: faces map to their regions; toggling, setting several and an unmapped face", async () => {
    const store = cadStore();
    const id = store.addAssignment("boundary")!;
    expect(cadEntityPicker(store)).toBeNull(); // selected, not picking yet
    store.setViewportPickTarget({ kind: "assignment", assignmentKind: "boundary", assignmentId: id, slot: "scope", entityLevel: "boundary" });
    const picker = cadEntityPicker(store)!;
    expect([picker.kind, picker.isMember(5)]).toEqual(["face", false]);
    expect(picker.toggle(5)).toBe(true);
    expect(picker.isMember(5)).toBe(true);
    expect(picker.set([6, 1, 42], true)).toBe(true);
    expect(store.findAssignment("boundary", id).scope.members.map((m: Json) => m.region_tag)).toEqual([1, 5, 6]);
    picker.set([5], false);
    expect(store.findAssignment("boundary", id).scope).toMatchObject({ kind: "direct", mesh_generation_id: G, members: [{ region_tag: 1 }, { region_tag: 6 }] });
    // Face 42 made no region: never a member, and its toggle changes nothing.
    expect([picker.isMember(42), picker.toggle(42)]).toEqual([false, false]);
    store.dispose();
  });

  test("a material at the domain level picks volumes; a named selection toggles its source tags; another geometry generation gives no picker", () => {
    const store = cadStore();
    store.setViewportPickTarget({ kind: "material", materialId: "air", entityLevel: "domain" });
    const material = cadEntityPicker(store)!;
    expect([material.kind, material.label]).toEqual(["volume", "Air"]);
    expect(material.set([1], true)).toBe(true);
    expect(material.isMember(1)).toBe(true);
    store.finishViewportPicking();
    store.setViewportPickTarget({ kind: "selection", selectionId: "sel-1", entityLevel: "boundary" });
    const selection = cadEntityPicker(store)!;
    expect([selection.kind, selection.label, selection.isMember(2), selection.isMember(3)]).toEqual(["face", "Plates", true, false]);
    selection.set([4, 3], true);
    expect(store.authoring.selectionCatalog.items[0].members).toEqual([{ source_tag: 2 }, { source_tag: 3 }, { source_tag: 4 }]);
    store.dispose();
    const stale = cadStore("geo-1");
    stale.setViewportPickTarget({ kind: "material", materialId: "air", entityLevel: "domain" });
    expect(cadEntityPicker(stale)).toBeNull();
    stale.dispose();
  });
});

describe("the level index of a binding", () => {
  // Boundary tag 3 has two entries (two solver tags), tag 9 one, listed out of order.
  const binding: MeshBinding = {
    mesh_generation_id: G,
    model_dimension: 3,
    entries: [
      { entity_level: "boundary", physical_tag: 9, solver_tag: 90 },
      { entity_level: "domain", physical_tag: 3, solver_tag: 30 },
      { entity_level: "boundary", physical_tag: 3, solver_tag: 31 },
      { entity_level: "boundary", physical_tag: 3, solver_tag: 32 },
      { entity_level: "boundary", physical_tag: 1, solver_tag: 10 },
    ],
  };
  // What the lookups gave by scanning the entries.
  const scanTags = (level: string) => [...new Set(binding.entries!.filter((e) => e.entity_level === level).map((e) => e.physical_tag))].sort((a, b) => a - b);
  const scanHidden = (level: string, hidden: Set<string>) => new Set(binding.entries!.filter((e) => e.entity_level === level && hidden.has(regionGroupKey(e))).map((e) => e.physical_tag));

  test("the sorted tags of each level, as the entries give them, built once per binding", () => {
    expect(levelIndex(binding, "boundary").tags).toEqual([1, 3, 9]);
    for (const level of ["domain", "boundary", "edge"]) expect(levelIndex(binding, level).tags).toEqual(scanTags(level));
    expect(levelIndex(binding, "boundary")).toBe(levelIndex(binding, "boundary"));
    expect(scopeTags({ kind: "all" }, binding, "boundary")).toEqual([1, 3, 9]);
    // Another binding (a new generation) gets its own index.
    const next = { ...binding, entries: binding.entries!.slice(0, 2) };
    expect(levelIndex(next, "boundary").tags).toEqual([9]);
  });

  test.each([
    ["nothing hidden", [] as string[]],
    ["one of tag 3's two groups", ["bc:32"]],
    ["tag 9 and a domain group of the same number", ["bc:90", "domain:3"]],
    ["every boundary", ["bc:10", "bc:31", "bc:32", "bc:90"]],
  ])("hidden tags with %s are those of the scan", (_name, groups) => {
    const hidden = new Set(groups);
    for (const level of ["domain", "boundary"]) expect(hiddenLevelTags(binding, level, hidden)).toEqual(scanHidden(level, hidden));
  });

  test("visible tags judge a tag by its first entry and keep tags the binding lacks", () => {
    expect(visibleTags([1, 3, 9, 77], "boundary", binding, new Set(["bc:31", "bc:90"]))).toEqual([1, 77]);
    expect(visibleTags([1, 3, 9], "boundary", binding, new Set(["bc:32"]))).toEqual([1, 3, 9]);
    expect(visibleTags([4], "boundary", null, new Set(["bc:4"]))).toEqual([4]);
  });
});
