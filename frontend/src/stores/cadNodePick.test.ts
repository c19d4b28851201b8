import { makeAutoObservable } from "mobx";
import { describe, expect, test, vi } from "vitest";
import { pickCadAssemblyNode, pickCadAssemblyNodes, refinementCandidates } from "./cadNodePick";
import type { ProjectDetailStore } from "./projectDetailStore";

// Two instances (o1, o2) of definition D; body b1 of o1 has face 11 and 12, body b2 of o2 face 11.
const topology = {
  cad_references: {
    "2:1": { occurrence_path: ["o1"], definition_id: "D", entity_dim: 2, entity_id: 11 },
    "2:2": { occurrence_path: ["o2"], definition_id: "D", entity_dim: 2, entity_id: 11 },
    "2:3": { occurrence_path: ["o1"], definition_id: "D", entity_dim: 2, entity_id: 12 },
  },
  cad_owners: { "2:1": ["b1"], "2:2": ["b2"], "2:3": ["b1"], "1:5": ["b1"], "3:1": ["b1"], "3:2": ["b2"] },
};
const nodes = {
  p1: { id: "p1", kind: "part_instance", children: ["b1"] },
  b1: { id: "b1", kind: "body_instance", parent_id: "p1", children: ["b1/face:11"], capabilities: { material_domain: true } },
  "b1/face:11": { id: "b1/face:11", kind: "cad_face", parent_id: "b1", children: null, display_ref: { occurrence_path: ["o1"], definition_id: "D", body_id: 1, face_id: 11 } },
  b2: { id: "b2", kind: "body_instance", children: null, capabilities: { material_domain: false } },
};

describe("refinement candidates of an assembly node", () => {
  test.each([
    ["b1/face:11", 2, [1, 2, 3, 5], [1]],
    ["b1", 2, [1, 2, 3], [1, 3]],
    ["p1", 2, [1, 2, 3], [1, 3]],
    ["b1", 1, [5], [5]],
    ["b1", 3, [1, 2], [1]],
    ["b1", 2, [3], [3]],
    ["b1/face:11", 1, [5], []],
    ["nosuch", 2, [1, 2, 3], []],
  ])("%s, dimension %i, available %j", (node, dimension, available, expected) =>
    expect(refinementCandidates(topology, nodes, node, dimension, available)).toEqual(expected),
  );
});

/** The parts of the workspace store a node pick reads and writes. */
function fakeStore(target: any) {
  const store = makeAutoObservable(
    {
      viewport: { viewportPickSession: { target, active: true } as any },
      mesh: { meshBindingStatus: null as any },
      cad: {
        cadAssembly: { nodes },
        selectedCadAssemblyNodeID: null as string | null,
        selectCadAssemblyNode(id: string | null) {
          this.selectedCadAssemblyNodeID = id;
        },
      },
      record: { activeSimulationId: "sim-1", activeSimulation: { geometry: { generation: "g1" } } },
      meshRefinementTopology: topology,
      authoring: { selectionCatalog: { model_dimension: 3, geometry_generation_id: "g1", items: [{ id: "s1", name: "Cores", entity_level: "domain", members: [] as any[] }] }, params: null as any },
      resolve: vi.fn(async (_id: string, _use: string): Promise<any> => ({ kind: "direct_scope", source_tags: [4, 5] })),
      prepareCadAssemblyUse(id: string, use: string) {
        return this.resolve(id, use);
      },
      t: (key: string) => key,
      setMeshRefinementSelectedIds(ids: number[]) {
        const session = this.viewport.viewportPickSession;
        this.viewport.viewportPickSession = { ...session, target: { ...session.target, selectedIds: [...ids].sort((a, b) => a - b) } };
        return true;
      },
      selectionWrites: 0,
      updateNamedSelection(id: string, change: { members: { source_tag: number }[] }) {
        this.selectionWrites += 1;
        const item = this.authoring.selectionCatalog.items.find((s) => s.id === id)!;
        item.members = change.members;
        return true;
      },
    },
    { resolve: false },
  );
  return store as typeof store & ProjectDetailStore;
}

describe("picking an assembly node", () => {
  test("a mesh refinement adds the node's entities, and removes them when all are in", async () => {
    const store = fakeStore({ kind: "mesh-refinement", ownerItemId: "mesh", simulationId: "sim-1", geometryGenerationId: "g1", entityDimension: 2, availableIds: [1, 2, 3], selectedIds: [2, 3] });
    expect(await pickCadAssemblyNode(store, "b1")).toEqual({ handled: true, changed: 2 });
    expect(store.viewport.viewportPickSession.target.selectedIds).toEqual([1, 2, 3]);
    expect(store.cad.selectedCadAssemblyNodeID).toBeNull();
    expect(await pickCadAssemblyNode(store, "b1")).toEqual({ handled: true, changed: -2 });
    expect(store.viewport.viewportPickSession.target.selectedIds).toEqual([2]);
    expect(store.resolve).not.toHaveBeenCalled();
  });

  test("a mesh refinement of another geometry generation takes nothing", async () => {
    const store = fakeStore({ kind: "mesh-refinement", ownerItemId: "mesh", simulationId: "sim-1", geometryGenerationId: "g0", entityDimension: 2, availableIds: [1], selectedIds: [] });
    const result = await pickCadAssemblyNode(store, "b1");
    expect(result.error).toBe("projectDetail.authored.topology.pickTargetChanged");
    expect(store.viewport.viewportPickSession.target.selectedIds).toEqual([]);
  });

  test("a named selection takes the node's resolved source tags; a toggling pick removes them again, an adding one keeps them", async () => {
    const store = fakeStore({ kind: "selection", selectionId: "s1", entityLevel: "domain" });
    const members = () => store.authoring.selectionCatalog.items[0].members.map((m: any) => m.source_tag);
    expect(await pickCadAssemblyNode(store, "b1", true)).toEqual({ handled: true, changed: 2, label: "Cores" });
    expect(store.resolve).toHaveBeenCalledWith("b1", "material_domain");
    expect(members()).toEqual([4, 5]);
    expect((await pickCadAssemblyNode(store, "b1")).changed).toBe(2);
    expect(members()).toEqual([4, 5]);
    expect((await pickCadAssemblyNode(store, "b1", true)).changed).toBe(-2);
    expect(members()).toEqual([]);
  });

  test.each([
    ["a volume of a body that does not resolve", "domain", "b2", [2]],
    ["the volume of a body with a face below", "domain", "p1", [1]],
    ["a face", "boundary", "b1/face:11", [1]],
    ["a body's faces", "boundary", "b1", [1, 3]],
    ["a body's curves", "edge", "b1", [5]],
  ])("a named selection takes %s from the prepared topology; a toggling pick removes it", async (_what, level, node, tags) => {
    const store = fakeStore({ kind: "selection", selectionId: "s1", entityLevel: level });
    store.meshRefinementTopology = { ...topology, entities: { volumes: [1, 2], faces: [1, 2, 3], curves: [5], points: [] } } as any;
    store.authoring.selectionCatalog.items[0].entity_level = level;
    const members = () => store.authoring.selectionCatalog.items[0].members.map((m: any) => m.source_tag);
    if (node === "p1") store.cad.cadAssembly.nodes.p1.capabilities = { material_domain: false } as any;
    expect(await pickCadAssemblyNode(store, node, true)).toEqual({ handled: true, changed: tags.length, label: "Cores" });
    expect(members()).toEqual(tags);
    expect(store.cad.selectedCadAssemblyNodeID).toBe(node);
    expect((await pickCadAssemblyNode(store, node, true)).changed).toBe(-tags.length);
    expect(members()).toEqual([]);
    expect(store.resolve).not.toHaveBeenCalled();
  });

  test("a condition's boundaries from a body the backend does not resolve come from the prepared topology, mapped to the binding's regions", async () => {
    const store = fakeStore({ kind: "assignment", assignmentKind: "boundary", assignmentId: "plate", slot: "scope", entityLevel: "boundary" });
    const plate: any = { id: "plate", name: "Plate", scope: null };
    Object.assign(store, {
      meshRefinementTopology: { ...topology, entities: { volumes: [1, 2], faces: [1, 2, 3], curves: [5], points: [] } },
      mesh: { meshBindingStatus: { binding: { geometry_generation_id: "g1", mesh_generation_id: "m1", entries: [1, 2, 3].map((t) => ({ entity_level: "boundary", source_tag: t, physical_tag: 100 + t })) } } },
      authoring: { ...store.authoring, params: { assignments: { boundaries: [plate] } } },
      assignmentScopeHasMember: (_k: string, _id: string, _slot: string, region: number) => (plate.scope?.members ?? []).some((m: any) => m.region_tag === region),
      updateAssignmentScope: (_k: string, _id: string, _slot: string, scope: any) => ((plate.scope = scope), true),
    });
    expect(await pickCadAssemblyNode(store, "b1", true)).toEqual({ handled: true, changed: 2, label: "Plate" });
    expect(plate.scope.members.map((m: any) => m.region_tag)).toEqual([101, 103]);
    expect(store.resolve).not.toHaveBeenCalled();
    expect((await pickCadAssemblyNode(store, "b1", true)).changed).toBe(-2);
    expect(plate.scope.members).toEqual([]);
    store.meshRefinementTopology = null as any;
    expect(await pickCadAssemblyNode(store, "b1", true)).toEqual({ handled: true, changed: 0 });
  });

  test("a node without the capability, an ended session or a pick session changed during the resolve take nothing", async () => {
    const store = fakeStore({ kind: "selection", selectionId: "s1", entityLevel: "domain" });
    expect(await pickCadAssemblyNode(store, "b2", true)).toEqual({ handled: true, changed: 0 });
    expect(store.resolve).not.toHaveBeenCalled();

    store.resolve.mockImplementationOnce(async () => {
      store.viewport.viewportPickSession = { ...store.viewport.viewportPickSession };
      return { kind: "direct_scope", source_tags: [4] };
    });
    expect(await pickCadAssemblyNode(store, "b1", true)).toEqual({ handled: true, changed: 0 });
    expect(store.authoring.selectionCatalog.items[0].members).toEqual([]);

    store.resolve.mockRejectedValueOnce(new Error("stale_pick_session"));
    expect((await pickCadAssemblyNode(store, "b1", true)).error).toBe("projectDetail.authored.topology.pickTargetChanged");

    store.viewport.viewportPickSession = { ...store.viewport.viewportPickSession, active: false };
    expect(await pickCadAssemblyNode(store, "b1", true)).toEqual({ handled: false });
  });
});

describe("an area pick of assembly nodes", () => {
  test("a named selection takes every node's faces in one change, and the removing pick takes them out again", async () => {
    const store = fakeStore({ kind: "selection", selectionId: "s1", entityLevel: "boundary" });
    store.meshRefinementTopology = { ...topology, entities: { volumes: [1, 2], faces: [1, 2, 3], curves: [5], points: [] } } as any;
    store.authoring.selectionCatalog.items[0].entity_level = "boundary";
    const members = () => store.authoring.selectionCatalog.items[0].members.map((m: any) => m.source_tag);
    // b1 holds faces 1 and 3, b2 face 2; an unknown node is passed over.
    expect(await pickCadAssemblyNodes(store, ["b1", "b2", "nosuch"], true)).toEqual({ handled: true, changed: 3, label: "Cores" });
    expect([members(), store.selectionWrites]).toEqual([[1, 2, 3], 1]);
    // Adding what is there keeps it; removing one body's faces leaves the other's.
    await pickCadAssemblyNodes(store, ["b2"], true);
    expect(members()).toEqual([1, 2, 3]);
    expect(await pickCadAssemblyNodes(store, ["b1"], false)).toEqual({ handled: true, changed: -2, label: "Cores" });
    expect(members()).toEqual([2]);
  });

  test("a mesh refinement adds and removes without toggling; resolved scopes dropped when the session changes; no session, no pick", async () => {
    const refinement = fakeStore({ kind: "mesh-refinement", ownerItemId: "mesh", simulationId: "sim-1", geometryGenerationId: "g1", entityDimension: 2, availableIds: [1, 2, 3], selectedIds: [1] });
    expect(await pickCadAssemblyNodes(refinement, ["b1"], true)).toEqual({ handled: true, changed: 2 });
    expect(refinement.viewport.viewportPickSession.target.selectedIds).toEqual([1, 3]);
    expect(await pickCadAssemblyNodes(refinement, ["b1/face:11", "b2"], false)).toEqual({ handled: true, changed: -2 });
    expect(refinement.viewport.viewportPickSession.target.selectedIds).toEqual([3]);

    const store = fakeStore({ kind: "selection", selectionId: "s1", entityLevel: "domain" });
    store.resolve.mockImplementationOnce(async () => ({ kind: "direct_scope", source_tags: [4] }));
    store.resolve.mockImplementationOnce(async () => {
      store.viewport.viewportPickSession = { ...store.viewport.viewportPickSession };
      return { kind: "direct_scope", source_tags: [6] };
    });
    store.cad.cadAssembly.nodes.b2.capabilities = { material_domain: true };
    expect(await pickCadAssemblyNodes(store, ["b1", "b2"], true)).toEqual({ handled: true, changed: 0 });
    expect(store.authoring.selectionCatalog.items[0].members).toEqual([]);
    store.viewport.viewportPickSession = { ...store.viewport.viewportPickSession, active: false };
    expect(await pickCadAssemblyNodes(store, ["b1"], true)).toEqual({ handled: false });
  });
});
