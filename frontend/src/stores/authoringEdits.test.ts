import { afterEach, describe, expect, test, vi } from "vitest";
import { findNode } from "../authoring/projectTree";
import { ProjectDetailStore } from "./projectDetailStore";

afterEach(() => vi.useRealTimers());

function studyStore(params: any, meshReady = false): ProjectDetailStore {
  vi.useFakeTimers();
  const store = new ProjectDetailStore("p1");
  store.record.activeSimulationId = "s1";
  store.authoring.authoringVersion = "v1";
  store.authoring.params = params;
  if (meshReady) {
    store.mesh.projectAssets = { mesh: { active: "m", generations: [{ id: "m" }] } };
    store.mesh.meshBindingStatus = { status: "ready", binding: { mesh_generation_id: "m", model_dimension: 2 } };
  }
  store.buildTree();
  return store;
}
const base = () => ({ model: { problem_type: "es", dimension: 2, unit: "m" }, solver: { linear: { kind: "direct", algorithm: "mumps" } } });
const param = (id: string, name: string) => ({ id, name, kind: "custom", sampling: { kind: "uniform", range: [0, 1], samples: 2 } });

describe("parameter edits", () => {
  test("the name of the eighth parameter when three exist changes nothing", () => {
    const store = studyStore({ ...base(), parameters: [param("parameter-1", "a"), param("parameter-2", "b"), param("parameter-3", "c")] });
    expect(store.updateParamByJsonPath("/parameters/7/name", "x")).toBeNull();
    expect(store.authoring.authoringEditRevision).toBe(0);
    store.updateParamByJsonPath("/parameters/1/name", "gap");
    expect(store.authoring.params.parameters[1].name).toBe("gap");
  });

  test("adding to ids ending in 1 and 3 gives the id ending in 4 and the name ending in 3", () => {
    const store = studyStore({ ...base(), parameters: [param("parameter-1", "a"), param("parameter-3", "b")] });
    store.addItemToJsonItemsBlock("/parameters");
    expect(store.authoring.params.parameters.at(-1)).toEqual(param("parameter-4", "parameter_3"));
    expect(store.addItemToJsonItemsBlock("/global_parameters")).toBeNull();
  });

  test("duplicating a parameter whose copy id is taken yields -copy-2; moves and removals go by id", () => {
    const store = studyStore({ ...base(), parameters: [param("p", "speed"), param("p-copy", "speed copy")] });
    store.duplicateItemInJsonItemsBlock("/parameters", 0);
    expect(store.authoring.params.parameters.map((p: any) => [p.id, p.name])).toEqual([["p", "speed"], ["p-copy", "speed copy"], ["p-copy-2", "speed copy"]]);
    store.moveItemInJsonItemsBlock("/parameters", 2, -1);
    expect(store.authoring.params.parameters.map((p: any) => p.id)).toEqual(["p", "p-copy-2", "p-copy"]);
    store.removeItemFromJsonItemsBlock("/parameters", 0);
    expect(store.authoring.params.parameters.map((p: any) => p.id)).toEqual(["p-copy-2", "p-copy"]);
  });
});

describe("global and solver fields", () => {
  test.each([
    ["Unit", "mm", (p: any) => p.model.unit, "mm"],
    ["thickness", 0.25, (p: any) => p.model.thickness, 0.25],
    ["TimeUnit", "ms", (p: any) => p.unit_preferences?.time, "ms"],
  ])("global field %s", (field, value, read, expected) => {
    const store = studyStore(base());
    store.updateGlobalField(field, value);
    expect(read(store.authoring.params)).toBe(expected);
  });

  test("problem type and dimension are fixed; other fields do nothing", () => {
    const store = studyStore(base());
    expect([store.updateGlobalField("ProblemType", "ms"), store.updateGlobalField("Dimension", 3), store.updateGlobalField("Colour", 1)]).toEqual([null, null, null]);
    expect(store.authoring.params.model).toEqual(base().model);
  });

  test("solver blocks: kind, iterative field names, frequency by parameter, ignored values", () => {
    const store = studyStore({ ...base(), parameters: [param("parameter-1", "f")] });
    expect(store.updateSolverField("type", "", "bogus")).toBeNull();
    store.updateSolverField("type", "", "iterative");
    expect(store.authoring.params.solver.linear.kind).toBe("iterative");
    store.updateSolverField("iterative", "max_iter", 50);
    store.updateSolverField("iterative", "type", "gmres");
    expect([store.authoring.params.solver.linear.max_iterations, store.authoring.params.solver.linear.algorithm]).toEqual([50, "gmres"]);
    store.updateSolverField("Frequency", "", { param: "parameter-1" });
    expect(store.authoring.params.solver.frequency).toEqual({ kind: "parameter", parameter_id: "parameter-1" });
    expect(store.updateSolverField("time", "apply", true)).toBeNull();
  });
});

describe("materials", () => {
  test("library entries become materials in one list and the last one is selected; a second of the same name is refused", () => {
    const store = studyStore({ ...base(), materials: [] }, true);
    store.importMaterialsFromLibrary([
      { props: { name: "Copper", sigma: 5.8e7, density: 8960, library_id: "cu", library_source: "builtin", eps_r: null } },
      { props: {}, fallbackName: "Air" },
    ]);
    expect(store.authoring.params.materials.map((m: any) => [m.id, m.name, m.properties])).toEqual([
      ["material-1", "Copper", { sigma: 5.8e7, library_id: "cu", library_source: "builtin" }],
      ["material-2", "Air", {}],
    ]);
    expect(store.record.selectedItemId).toBe("material:material-2");
    expect(() => store.importMaterialsFromLibrary([{ props: { name: " Copper " } }])).toThrow("材料“Copper”已存在，请使用已有材料。");
    expect(() => store.importMaterialsFromLibrary([{ props: { name: "Cu2", library_id: "cu", library_source: "builtin" } }])).toThrow("已存在");
    expect(() => store.importMaterialsFromLibrary([{ props: { name: "Iron" } }, { props: { name: "Iron" } }])).toThrow("材料“Iron”已存在");
    expect(store.authoring.params.materials).toHaveLength(2);
  });

  test("deleting selects the material now at its place, else the last, else the section; without a ready mesh nothing changes", () => {
    const store = studyStore({ ...base(), materials: [{ id: "a", name: "A" }, { id: "b", name: "B" }] }, true);
    store.deleteMaterial(1);
    expect([store.authoring.params.materials.length, store.record.selectedItemId]).toEqual([1, "material:a"]);
    store.deleteMaterial(0);
    expect([store.authoring.params.materials.length, store.record.selectedItemId]).toEqual([0, "materials"]);
    const locked = studyStore({ ...base(), materials: [{ id: "a", name: "A" }] });
    locked.deleteMaterial(0);
    expect(locked.authoring.params.materials).toHaveLength(1);
    expect(findNode(locked.record.treeData, "material:a")).not.toBeNull();
  });
});
