import { afterEach, describe, expect, test, vi } from "vitest";
import {
  changeLevel,
  isNodeHidden,
  isolateNode,
  nextSelectionId,
  reseedLocalSizes,
  seedRows,
  SELECTION_MESSAGES,
  selectionVisibility,
  showNode,
  toggleMember,
  toggleSelectionVisibility,
  type SelectionItem,
} from "./namedSelections";
import { setInterfaceLanguageSource } from "../i18n/interfaceLanguage";
import { ProjectDetailStore } from "../stores/projectDetailStore";
import { meshFormFromSettings } from "./meshSettings";

afterEach(() => vi.unstubAllGlobals());

const members = (...tags: number[]) => tags.map((source_tag) => ({ source_tag }));

describe("selection identities", () => {
  test.each([
    [[], "selection-1"],
    [["selection-1", "selection-2"], "selection-3"],
    [["selection-2", "selection-3"], "selection-1"],
    [["selection-1", "selection-3"], "selection-2"],
    [["selection-x", "material-1"], "selection-1"],
  ])("taken %j gives %s", (ids, next) => expect(nextSelectionId(ids.map((id) => ({ id })))).toBe(next));

  test("members toggle by positive integer tags and stay sorted", () => {
    expect(toggleMember(members(7, 2), 5)).toEqual(members(2, 5, 7));
    expect(toggleMember(members(2, 5, 7), 5)).toEqual(members(2, 7));
    expect(toggleMember(members(2), 0)).toEqual(members(2));
    expect(toggleMember(members(2), -3)).toEqual(members(2));
    expect(toggleMember(members(2), 1.5)).toEqual(members(2));
  });

  test("a level change keeps members only when nothing changes; with members it needs clearing", () => {
    const item: SelectionItem = { id: "selection-1", name: "a", entity_level: "domain", members: members(3) };
    expect(changeLevel(item, "domain", false)).toEqual({ status: "same" });
    expect(changeLevel(item, "boundary", false)).toEqual({ status: "needs-clear" });
    expect(changeLevel(item, "boundary", true)).toEqual({ status: "changed", item: { ...item, entity_level: "boundary", members: [] } });
    expect(changeLevel({ ...item, members: [] }, "edge", false).status).toBe("changed");
  });

  test("visibility: visible, mixed and hidden; the toggle hides all of a visible one and shows all otherwise", () => {
    const m = members(1, 2, 3);
    expect(selectionVisibility(m, new Set())).toBe("visible");
    expect(selectionVisibility(m, new Set([2]))).toBe("mixed");
    expect(selectionVisibility(m, new Set([1, 2, 3, 9]))).toBe("hidden");
    expect([...toggleSelectionVisibility(m, new Set([9]))].sort()).toEqual([1, 2, 3, 9]);
    expect([...toggleSelectionVisibility(m, new Set([2, 9]))]).toEqual([9]);
  });
});

describe("assembly nodes", () => {
  // root ─┬─ a ─┬─ a1 ── f (face)
  //       │     └─ a2
  //       └─ b
  const nodes = {
    root: { id: "root", children: ["a", "b"] },
    a: { id: "a", parent_id: "root", children: ["a1", "a2"] },
    a1: { id: "a1", parent_id: "a", children: ["f"] },
    a2: { id: "a2", parent_id: "a" },
    f: { id: "f", parent_id: "a1", kind: "cad_face" },
    b: { id: "b", parent_id: "root" },
  };

  test("a node is hidden through any ancestor; showing it shows its ancestors", () => {
    const hidden = new Set(["a"]);
    expect(["a1", "f", "b"].map((id) => isNodeHidden(nodes, hidden, id))).toEqual([true, true, false]);
    expect([...showNode(nodes, new Set(["a", "root", "b"]), "a1")]).toEqual(["b"]);
  });

  test("isolating hides the siblings of the node and of each ancestor; a face isolates nothing", () => {
    expect([...isolateNode(nodes, ["root"], new Set(["a1"]), "a1")].sort()).toEqual(["a2", "b"]);
    expect([...isolateNode(nodes, ["root"], new Set(["b"]), "f")]).toEqual(["b"]);
  });
});

describe("mesh size seeds", () => {
  test("rows group the seed by dimension with sorted unique ids", () => {
    const rows = seedRows([{ entity_dim: 2, source_tag: 9 }, { entity_dim: 3, source_tag: 1 }, { entity_dim: 2, source_tag: 4 }, { entity_dim: 2, source_tag: 9 }], 0.5);
    expect(rows).toEqual([
      { entity_dim: 2, entity_ids: [4, 9], size: 0.5 },
      { entity_dim: 3, entity_ids: [1], size: 0.5 },
    ]);
  });

  test("a reseed removes exactly the rows it added; typed rows stay; a text that is no list is left alone", () => {
    const typed = { entity_dim: 2, entity_ids: [4, 9], size: 0.5 };
    const seeded = { entity_dim: 2, entity_ids: [4, 9], size: 0.5 };
    const first = reseedLocalSizes(JSON.stringify([typed]), [], [seeded])!;
    expect(JSON.parse(first.text)).toEqual([typed, seeded]);
    const second = reseedLocalSizes(first.text, first.added, [])!;
    expect(JSON.parse(second.text)).toEqual([typed]);
    expect(reseedLocalSizes(JSON.stringify([seeded]), [seeded], [])!.text).toBe("");
    expect(reseedLocalSizes("not json", [], [seeded])).toBeNull();
    expect(reseedLocalSizes('{"a":1}', [], [seeded])).toBeNull();
  });
});

describe("store: selections and assembly state", () => {
  function store(catalog: Record<string, unknown> | null, simulationGeneration = "gen-2") {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({}), { status: 200 })));
    const s = new ProjectDetailStore("p1");
    s.record.simulations = [{ simulation_id: "s1", geometry: { geometry_id: "g1", generation: simulationGeneration } }];
    s.record.activeSimulationId = "s1";
    s.authoring.selectionCatalog = catalog;
    return s;
  }
  const bound = (generation: string) => ({ schema_version: 1, geometry_generation_id: generation, model_dimension: 3, items: [{ id: "selection-1", name: "Coil", entity_level: "domain", members: members(4) }] });

  test("creating in an unbound catalog shows the topology error and creates nothing", () => {
    const s = store({ schema_version: 1, geometry_generation_id: "", model_dimension: 3, items: [] });
    expect(s.addNamedSelection("domain")).toBeNull();
    expect([s.authoring.selectionsError, s.authoring.selectionCatalog.items.length]).toEqual([SELECTION_MESSAGES.noTopology, 0]);
  });

  test("a new selection takes the first free id and its level's name with the item count + 1", () => {
    const s = store(bound("gen-2"));
    expect(s.addNamedSelection("boundary")).toBe("selection-2");
    expect(s.authoring.selectionCatalog.items[1]).toEqual({ id: "selection-2", name: "Boundary Selection 2", entity_level: "boundary", members: [] });
  });

  test("a selection of an older generation may be renamed but its members not changed", () => {
    const s = store(bound("gen-1"));
    expect(s.toggleNamedSelectionMember("selection-1", 5)).toBe(false);
    expect([s.authoring.selectionsError, s.authoring.selectionCatalog.items[0].members]).toEqual([SELECTION_MESSAGES.oldGeometry, members(4)]);
    expect(s.updateNamedSelection("selection-1", { name: "Winding" })).toBe(true);
    expect([s.authoring.selectionCatalog.items[0].name, s.authoring.selectionsError]).toEqual(["Winding", null]);
    expect(s.addNamedSelection("domain")).toBeNull();
  });

  test("seeded local sizes leave with a reset; rows the user typed stay", () => {
    const s = store(bound("gen-2"));
    const typed = { entity_dim: 3, entity_ids: [1], size: 2 };
    s.mesh.meshForm = { ...meshFormFromSettings({}), localSizesText: JSON.stringify([typed]) };
    s.cad.cadAssemblyMeshSeed = [{ entity_dim: 2, source_tag: 7 }];
    s.setCadAssemblyMeshSize(0.25);
    expect(JSON.parse(s.mesh.meshForm!.localSizesText)).toEqual([typed, { entity_dim: 2, entity_ids: [7], size: 0.25 }]);
    s.setCadAssemblyMeshSize(0.5);
    expect(JSON.parse(s.mesh.meshForm!.localSizesText)).toEqual([typed, { entity_dim: 2, entity_ids: [7], size: 0.5 }]);
    s.resetCadAssembly();
    expect(JSON.parse(s.mesh.meshForm!.localSizesText)).toEqual([typed]);
    expect([s.cad.cadAssemblyMeshSize, s.cad.cadAssemblyMeshSeed]).toEqual([null, null]);
  });
});

describe("store: named mesh region edits", () => {
  function ready() {
    // The region route refuses with 409; the authoring reads answer.
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => (url.includes("/regions") ? new Response(JSON.stringify({ error: "mesh catalogue changed" }), { status: 409 }) : new Response(JSON.stringify({}), { status: 200 }))),
    );
    const s = new ProjectDetailStore("p1");
    s.record.simulations = [{ simulation_id: "s1" }];
    s.record.activeSimulationId = "s1";
    s.authoring.params = { model: { dimension: 3 } };
    s.authoring.authoringVersion = "v1";
    s.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1" }] } };
    s.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "m1", model_dimension: 3 } as never };
    return s;
  }

  test("leaving an unchanged edit closes it silently; a changed one is refused with the unsaved text", () => {
    const s = ready();
    expect(s.beginMeshRegionEdit({ id: "r1", name: "Coil", level: "domain", tags: [3, 1] }, "rename", "mesh")).toBe(true);
    expect(s.beginMeshRegionEdit({ name: "Other", level: "domain", tags: [] }, "rename", "mesh")).toBe(false);
    expect([s.leaveMeshRegionEdit(), s.mesh.meshRegionDraft]).toEqual([true, null]);
    // Each begun edit and each refusal asks for the region panel, the edit on its collections tab.
    expect([s.mesh.meshRegionPanelRequest, s.mesh.meshRegionTab]).toEqual([1, "collections"]);
    s.beginMeshRegionEdit({ id: "r1", name: "Coil", level: "domain", tags: [3, 1] }, "rename", "mesh");
    s.setMeshRegionDraftName("Winding");
    expect([s.leaveMeshRegionEdit(), s.mesh.meshRegionError, s.mesh.meshRegionDraft?.name]).toEqual([false, "集合尚未保存，请先保存集合或取消编辑，再切换。", "Winding"]);
    expect(s.mesh.meshRegionPanelRequest).toBe(3);
    // In the English interface the same refusal reads in English.
    setInterfaceLanguageSource(() => "en");
    try {
      expect([s.leaveMeshRegionEdit(), s.mesh.meshRegionError]).toEqual([false, "The collection is not saved: save it or cancel the edit before switching."]);
    } finally {
      setInterfaceLanguageSource(() => "zh");
    }
  });

  test("the viewport highlights a members edit's draft as a scope of its generation, level and tags", () => {
    const s = ready();
    s.beginMeshRegionEdit({ id: "r1", name: "Plates", level: "boundary", tags: [3] }, "members", "mesh");
    const draft = { kind: "direct", mesh_generation_id: "m1", entity_level: "boundary" };
    expect(s.highlightPickTarget).toEqual({ kind: "mesh-region", draft: { ...draft, members: [{ region_tag: 3 }] } });
    s.mesh.meshRegionDraft = { ...s.mesh.meshRegionDraft, tags: [1, 3] };
    expect(s.highlightPickTarget?.draft).toEqual({ ...draft, members: [{ region_tag: 1 }, { region_tag: 3 }] });
  });

  test("a blank name is refused before any request; a 409 with nothing else changed keeps the edit open", async () => {
    const s = ready();
    s.beginMeshRegionEdit({ id: "r1", name: " ", level: "domain", tags: [1] }, "members", "mesh");
    expect([await s.saveMeshRegionEdit(), s.mesh.meshRegionError]).toEqual([false, "请输入集合名称"]);
    s.setMeshRegionDraftName("Coil");
    expect(await s.saveMeshRegionEdit()).toBe(false);
    expect([s.mesh.meshRegionError, s.mesh.meshRegionDraft?.name, s.mesh.meshRegionSaving]).toEqual(["网格目录已更新，集合草稿已保留，请再次保存。", "Coil", false]);
  });
  test("deleting a collection sends its delete with the version and adopts the answer; refused while an edit is open", async () => {
    const s = ready();
    const sent: { url: string; body: unknown }[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        sent.push({ url, body: init.body ? JSON.parse(String(init.body)) : null });
        return new Response(JSON.stringify({ mesh: { active: "m1", generations: [{ id: "m1", named_regions: [] }] }, simulation: { simulation_id: "s1", authoring_version: "v2", edit_version: "e2" } }), { status: 200 });
      }),
    );
    s.mesh.projectAssets = { mesh: { active: "m1", generations: [{ id: "m1", named_regions: [{ id: "r1", name: "Coil", entity_level: "domain", region_tags: [1] }] } as never] } };
    s.beginMeshRegionEdit({ name: "Other", level: "domain", tags: [] }, "members", "mesh");
    expect([await s.deleteMeshRegion({ id: "r1", name: "Coil", entity_level: "domain" }), sent]).toEqual([false, []]);
    s.cancelMeshRegionEdit();
    expect(await s.deleteMeshRegion({ id: "r1", name: "Coil", entity_level: "domain" })).toBe(true);
    expect(sent.map((c) => [c.url.split("/simulations/s1")[1], c.body])).toEqual([["/meshes/m1/regions", { id: "r1", name: "Coil", entity_level: "domain", delete: true, expected_authoring_version: "v1" }]]);
    expect([(s.mesh.projectAssets!.mesh!.generations![0] as never as { named_regions: unknown[] }).named_regions, s.authoring.authoringVersion, s.mesh.meshRegionSaving]).toEqual([[], "v2", false]);
  });

  test("an answer that arrives after the mesh changed is dropped and ends the save (the edit stays, leaving is possible again)", async () => {
    const s = ready();
    let answer: ((r: Response) => void) | null = null;
    vi.stubGlobal("fetch", vi.fn((url: string) => (url.includes("/regions") ? new Promise<Response>((r) => (answer = r)) : Promise.resolve(new Response("{}", { status: 200 })))));
    s.beginMeshRegionEdit({ id: "r1", name: "Coil", level: "domain", tags: [1] }, "members", "mesh");
    const saving = s.saveMeshRegionEdit();
    await vi.waitFor(() => expect(answer).not.toBeNull());
    s.mesh.projectAssets = { mesh: { active: "m2", generations: [{ id: "m1" }, { id: "m2" }] } };
    answer!(new Response(JSON.stringify({ mesh: { active: "m1", generations: [{ id: "m1", named_regions: [{ id: "r1" }] }] } }), { status: 200 }));
    expect(await saving).toBe(false);
    expect([s.mesh.meshRegionSaving, s.mesh.meshRegionError, s.mesh.meshRegionDraft?.name, s.mesh.projectAssets.mesh?.active]).toEqual([false, "当前计算网格已改变", "Coil", "m2"]);
  });
});
