// @vitest-environment node
// The highlight requests of the selection state over a small indexed mesh:
// domains 1 and 2 (cells 0-3 and 4-7), CAD faces 5 (cells 0-1) and 6 (cells 4-5).
import { describe, expect, it } from "vitest";
import { buildGroupIndex, type MeshBinding } from "./meshGroups";
import { highlightFacts, highlightSpecs, unassignedDomainCells, type HighlightFacts } from "./storeHighlights";

const index = buildGroupIndex({
  cellArrays: new Map([
    ["domainID", [1, 1, 1, 1, 2, 2, 2, 2]],
    ["CellEntityIds", [5, 5, 0, 0, 6, 6, 0, 0]],
  ]),
  vertCount: 0,
  lineCount: 0,
  cellCount: 8,
});
const binding: MeshBinding = {
  mesh_generation_id: "g1",
  model_dimension: 3,
  entries: [
    { entity_level: "domain", physical_tag: 10, solver_tag: 1 },
    { entity_level: "domain", physical_tag: 20, solver_tag: 2 },
  ],
};
const copper = { id: "m1", material_id: "cu", scope: { kind: "direct" as const, mesh_generation_id: "g1", members: [{ region_tag: 10 }] } };

const facts = (over: Partial<HighlightFacts> = {}): HighlightFacts => ({
  binding,
  dimension: 3,
  cad: null,
  selectedItem: null,
  materialAssignments: [copper],
  selections: [{ id: "selection-1", entity_level: "boundary", members: [{ source_tag: 5 }, { source_tag: 6 }] }],
  ...over,
});

const summary = (specs: ReturnType<typeof highlightSpecs>) => specs.map((s) => `${s.key} ${s.kind} [${s.cellIds.join(",")}]`);

describe("highlight requests of the selection state", () => {
  it.each([
    { name: "a selected material: its domains' cells", over: { selectedItem: { type: "material", data: { materialId: "cu" } } }, specs: ["material:cu volume [0,1,2,3]"] },
    {
      name: "a material made for an older mesh generation is stale: no highlight",
      over: { selectedItem: { type: "material", data: { materialId: "cu" } }, materialAssignments: [{ ...copper, scope: { ...copper.scope, mesh_generation_id: "g0" } }] },
      specs: [],
    },
    {
      name: "a selection claims its cells before the selected entity",
      over: { selectedItem: { type: "selection", data: { selectionId: "selection-1" } }, selectedEntity: { kind: "face" as const, id: 6 } },
      specs: ["selection:selection-1 face [0,1,4,5]"],
    },
    {
      name: "the selected entity is dropped when the material already highlights its cells",
      over: { selectedItem: { type: "material", data: { materialId: "cu" } }, selectedEntity: { kind: "face" as const, id: 5 } },
      specs: ["material:cu volume [0,1,2,3]"],
    },
    { name: "the selected entity alone", over: { selectedEntity: { kind: "face" as const, id: 6 } }, specs: ["selected:face:6 face [4,5]"] },
    { name: "all domains of a result request without scope", over: { pickTarget: { kind: "result-request", request: { id: "result-request-1", scope: null } } }, specs: ["result-request:result-request-1 volume [0,1,2,3,4,5,6,7]"] },
  ])("$name", ({ over, specs }) => {
    expect(summary(highlightSpecs(facts(over as Partial<HighlightFacts>), index, new Set(), true))).toEqual(specs);
  });

  it("hidden cells leave every request; a named-region preview ends the list", () => {
    const hidden = new Set([0, 1]);
    expect(summary(highlightSpecs(facts({ selectedItem: { type: "material", data: { materialId: "cu" } } }), index, hidden, true))).toEqual(["material:cu volume [2,3]"]);
    const preview = facts({ selectedItem: { type: "material", data: { materialId: "cu" } }, namedRegionPreview: { id: "r1", cellIds: [6, 7], entityKind: "volume" } });
    expect(summary(highlightSpecs(preview, index, new Set(), true))).toEqual(["mesh-region-preview:r1 volume [6,7]"]);
    // Previewed lines and points are drawn as the selected ones of their shape, not as a tinted surface.
    const shapes = (["curve", "point"] as const).map((entityKind) => {
      const [spec] = highlightSpecs(facts({ namedRegionPreview: { id: "r2", cellIds: [1], entityKind } }), index, new Set(), true);
      return [spec.lineWidth, spec.pointSize, spec.opacity];
    });
    expect(shapes).toEqual([
      [4, undefined, 0.96],
      [undefined, 13, 0.96],
    ]);
  });

  it("outside the project mesh only the selection and pick-target requests apply", () => {
    const f = facts({ selectedItem: { type: "material", data: { materialId: "cu" } }, selectedEntity: { kind: "face", id: 6 } });
    expect(highlightSpecs(f, index, new Set(), false)).toEqual([]);
  });

  it("the validation focus shows its domain only while no material covers it", () => {
    const focus = { physical_tag: 20, solver_tag: 2 };
    expect(unassignedDomainCells(facts({ meshValidationFocus: focus }), index, new Set([7]))).toEqual([4, 5, 6]);
    expect(unassignedDomainCells(facts({ meshValidationFocus: { physical_tag: 10, solver_tag: 1 } }), index, new Set())).toEqual([]);
    const [spec] = highlightSpecs(facts({ meshValidationFocus: focus }), index, new Set(), true);
    expect(spec).toMatchObject({ key: "validation:mesh-domain:20", kind: "volume", outline: true, cellIds: [4, 5, 6, 7] });
  });

  it("reads the store: the binding's dimension, the material list, a well-formed focus and entity only", () => {
    const f = highlightFacts({
      authoring: { params: { model: { dimension: 3 }, assignments: { materials: [copper] } }, selectionCatalog: { model_dimension: 3, items: [] } },
      mesh: { meshBindingStatus: { binding: { ...binding, model_dimension: 2 } } },
      selectedItem: null,
      record: { meshValidationFocus: { physical_tag: "x" } },
      viewport: { selectedEntity: { kind: "face", id: 3 } },
    });
    expect([f.dimension, f.materialAssignments.length, f.meshValidationFocus, f.selectedEntity]).toEqual([2, 1, null, { kind: "face", id: 3 }]);
  });
});
