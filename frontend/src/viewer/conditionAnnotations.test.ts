// @vitest-environment node
// The annotations of a study's conditions on a small 2-D mesh: boundary
// lines 1 (cells 0-1) and 3 (cells 2-3), triangles of domain 1 (cells 4-5).
import { describe, expect, it } from "vitest";
import { conditionAnnotations, conditionGlyph } from "./conditionAnnotations";
import { buildGroupIndex, type MeshBinding } from "./meshGroups";

const index = buildGroupIndex({
  cellArrays: new Map([
    ["facet_refs", [1, 1, 3, 3, 0, 0]],
    ["domainID", [-1, -1, -1, -1, 1, 1]],
  ]),
  vertCount: 0,
  lineCount: 4,
  cellCount: 6,
});
const binding: MeshBinding = {
  mesh_generation_id: "g1",
  model_dimension: 2,
  entries: [
    { entity_level: "boundary", physical_tag: 1, solver_tag: 1 },
    { entity_level: "boundary", physical_tag: 3, solver_tag: 3 },
    { entity_level: "domain", physical_tag: 1, solver_tag: 1 },
  ],
};
const scope = (level: string, tags: number[], generation = "g1") => ({ kind: "direct", entity_level: level, mesh_generation_id: generation, members: tags.map((region_tag) => ({ region_tag })) });

const params = {
  model: { problem_type: "es", dimension: 2 },
  assignments: {
    boundaries: [
      { id: "b-low", name: "Ground", feature: "Dirichlet", scope: scope("boundary", [1]), properties: { value: 0 } },
      { id: "b-high", name: "Plate </text><script>", feature: "Dirichlet", scope: scope("boundary", [3]), properties: { value: 10 } },
      { id: "b-old", name: "Stale", feature: "Neumann", scope: scope("boundary", [3], "g0") },
    ],
    sources: [{ id: "s1", name: "Charge", feature: "ChargeDensity", scope: { kind: "all" } }],
    ports: [],
  },
};

describe("condition annotations", () => {
  it("one per condition with cells in the drawn mesh, active while its item is selected", () => {
    const drawn = { index, cellPoints: () => [], point: () => [0, 0, 0] };
    const { annotations: list, meshOf } = conditionAnnotations({ params, meshes: { drawn }, context: { binding }, selectedItemId: "assignment-b-high", categoryLabel: (k) => k });
    expect(list.map((a) => [a.key, a.cellIds, a.active, a.tone, a.glyph, a.detail])).toEqual([
      ["boundary:b-low", [0, 1], false, "blue", "voltage", "Dirichlet = 0"],
      ["boundary:b-high", [2, 3], true, "blue", "voltage", "Dirichlet = 10"],
      ["source:s1", [4, 5], false, "amber", "charge", "ChargeDensity"],
    ]);
    expect(meshOf.get("boundary:b-low")).toBe(drawn);
    expect(list[1]).toMatchObject({ label: "Plate </text><script>", targetItemId: "assignment-b-high", group: { key: "boundary", label: "projectDetail.tree.label.boundaryAssignments" }, role: "BC" });
  });

  it.each([
    { category: "port", feature: "C_Port", electric: true, glyph: "port" },
    { category: "boundary", feature: "Dirichlet", electric: false, glyph: "constraint" },
    { category: "source", feature: "Coil2d", electric: false, glyph: "coil" },
    { category: "source", feature: "PermanentMagnet", electric: false, glyph: "magnet" },
    { category: "source", feature: "Heat_Source", electric: false, glyph: "heat" },
    { category: "boundary", feature: "matching_boundary", electric: false, glyph: "exchange" },
    { category: "boundary", feature: "Something", electric: false, glyph: "plus" },
  ] as const)("$feature ($category) has the $glyph glyph", ({ category, feature, electric, glyph }) => {
    expect(conditionGlyph(category, feature, electric)).toBe(glyph);
  });
});

describe("marker meshes", () => {
  it("boundary conditions take the boundary marker's cells, sources the drawn mesh's", () => {
    // The drawn mesh has no boundary lines; the marker holds only boundary 3's lines.
    const drawnIndex = buildGroupIndex({ cellArrays: new Map([["domainID", [1, 1]]]), vertCount: 0, lineCount: 0, cellCount: 2 });
    const markerIndex = buildGroupIndex({ cellArrays: new Map([["facet_refs", [3, 3, 3]]]), vertCount: 0, lineCount: 3, cellCount: 3 });
    const drawn = { index: drawnIndex, cellPoints: () => [], point: () => [0, 0, 0] };
    const boundary = { index: markerIndex, cellPoints: () => [], point: () => [0, 0, 0] };
    const { annotations, meshOf } = conditionAnnotations({ params, meshes: { drawn, boundary }, context: { binding }, selectedItemId: null, categoryLabel: (k) => k });
    expect(annotations.map((a) => [a.key, a.cellIds])).toEqual([
      ["boundary:b-high", [0, 1, 2]],
      ["source:s1", [0, 1]],
    ]);
    expect([meshOf.get("boundary:b-high"), meshOf.get("source:s1")]).toEqual([boundary, drawn]);
  });
});
