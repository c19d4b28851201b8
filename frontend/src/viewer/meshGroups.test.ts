import { describe, expect, it } from "vitest";
import {
  buildGroupIndex,
  dedupeHighlights,
  domainGroups,
  entityCells,
  focusBounds,
  hiddenCells,
  highlightNeedsRebuild,
  highlightStyle,
  levelKind,
  sameHighlight,
  scopeCells,
  type DrawnDataSet,
  type HighlightSpec,
  type MeshBinding,
  type Scope,
} from "./meshGroups";

// Two vertex cells, one line cell, then five surface cells.
const dataSet = (arrays: Record<string, number[]>): DrawnDataSet => ({
  cellArrays: new Map(Object.entries(arrays)),
  vertCount: 2,
  lineCount: 1,
  cellCount: 8,
});

describe("group index", () => {
  it("groups domains (first named array only), entity ids by cell kind and references by their minimum", () => {
    const index = buildGroupIndex(
      dataSet({
        domainID: [-1, -1, -1, 1, 1, 2, 2, NaN],
        mask: [9, 9, 9, 9, 9, 9, 9, 9],
        CellEntityIds: [5, 0, 3, 7, 7, 8, 0, 8],
        facet_refs: [0, 0, 0, 1, 0, 0, 2, 2],
        node_refs: [0, 4, 0, -1, -1, -1, -1, -1],
        volume_cell_id: [NaN, NaN, NaN, 0, 0, 1, 1.2, 1],
      }),
    );
    expect(Object.fromEntries(index.groups)).toEqual({
      "domain:1": [3, 4],
      "domain:2": [5, 6],
      "point:5": [0],
      "curve:3": [2],
      "face:7": [3, 4],
      "face:8": [5, 7],
      "bc:1": [3],
      "bc:2": [6, 7],
      "point:0": [0, 2],
      "edge:0": [0, 2],
      "point:4": [1],
      "edge:4": [1],
    });
    expect(index.volumeToFaceIds).toEqual([[3, 4], [5, 6, 7]]);
    expect([...domainGroups(index).keys()]).toEqual(["domain:1", "domain:2"]);
  });

  it("takes version-2 topology groups and caches per data set and topology", () => {
    const data = dataSet({ domain_id: [0, 0, 0, 3, 3, 3, 3, 3] });
    const topology = { version: "2.1", mesh: { topology: { surfaceToVolume: [0, 0, 1], volumeToSurfaces: [[0, 1], [2]] } }, bcRefs: { facetToSurfaces: { "4": [3, 4] }, regionRefToVolumes: { "1": [5] } } };
    const index = buildGroupIndex(data, topology);
    expect(index.faceToVolume).toEqual([0, 0, 1]);
    expect(index.groups.get("bc:4")).toEqual([3, 4]);
    expect(index.groups.get("region:1")).toEqual([5]);
    expect(index.groups.get("domain:3")).toEqual([3, 4, 5, 6, 7]);
    expect(buildGroupIndex(data, topology)).toBe(index);
    expect(buildGroupIndex(data, null)).not.toBe(index);
    expect(buildGroupIndex(null).groups.size).toBe(0);
  });
});

describe("scopes and hidden cells", () => {
  const index = buildGroupIndex(dataSet({ domainID: [-1, -1, -1, 1, 1, 2, 2, 2], facet_refs: [0, 0, 0, 1, 1, 0, 0, 3], CellEntityIds: [0, 0, 9, 11, 11, 12, 12, 13] }));
  const binding: MeshBinding = {
    mesh_generation_id: "g2",
    model_dimension: 2,
    entries: [
      { entity_level: "domain", physical_tag: 10, solver_tag: 1 },
      { entity_level: "domain", physical_tag: 20, solver_tag: 2 },
      { entity_level: "boundary", physical_tag: 30, solver_tag: 3 },
      { entity_level: "domain", physical_tag: 40, solver_tag: 4 },
    ],
  };

  it.each<[string, Scope, string, number[], number]>([
    ["all domains", { kind: "all" }, "ready", [3, 4, 5, 6, 7], 3],
    ["one direct domain", { kind: "direct", mesh_generation_id: "g2", members: [{ region_tag: 20 }] }, "ready", [5, 6, 7], 1],
    ["a boundary at its level", { kind: "direct", mesh_generation_id: "g2", entity_level: "boundary", members: [{ region_tag: 30 }] }, "ready", [7], 1],
    ["a domain without cells", { kind: "direct", mesh_generation_id: "g2", members: [{ region_tag: 40 }] }, "empty", [], 1],
    ["an older generation", { kind: "direct", mesh_generation_id: "g1", members: [{ region_tag: 10 }, { region_tag: 20 }] }, "stale", [], 2],
  ])("%s", (_, scope, status, cells, members) => {
    expect(scopeCells({ binding }, index, scope)).toEqual({ status, entityKind: scope.entity_level === "boundary" ? "curve" : "face", cellIds: cells, memberCount: members });
  });

  it("maps levels to entity kinds by dimension", () => {
    expect([levelKind(3, "domain"), levelKind(3, "boundary"), levelKind(3, "edge"), levelKind(2, "edge"), levelKind(3, "point")]).toEqual(["volume", "face", "curve", "point", "point"]);
  });

  it("hides a CAD face when both its volumes are hidden, and a curve when all its faces are", () => {
    const cad = { face_volumes: { "11": [1, 2], "12": [2], "13": [2, 3] }, face_curves: { "11": [9], "12": [9] } };
    expect([...hiddenCells({ volume: [1] }, index, cad)].sort()).toEqual([]);
    expect([...hiddenCells({ volume: [1, 2] }, index, cad)].sort()).toEqual([2, 3, 4, 5, 6]);
    expect(entityCells(index, { kind: "volume", id: 3 }, cad)).toEqual([7]);
    expect([...hiddenCells({ face: [13], point: [4] }, index)]).toEqual([7]);
  });
});

describe("highlight requests", () => {
  const surface = (key: string, cellIds: number[], extra: Partial<HighlightSpec> = {}): HighlightSpec => ({ key, kind: "face", cellIds, ...highlightStyle("selected", "surface"), ...extra });

  it("drops cells claimed by an earlier spec of the same render kind and hidden cells", () => {
    const out = dedupeHighlights(
      [
        surface("material:cu", [1, 2, 3]),
        surface("selected:face:7", [2, 3]),
        { ...surface("line", [2]), ...highlightStyle("selected", "line") },
        surface("other", [3, 4, 5]),
        { ...surface("p1", []), pointId: 4 },
        { ...surface("p2", []), pointId: 4 },
        { ...surface("e1", []), edgePointIds: [5, 2] },
        { ...surface("e2", []), edgePointIds: [2, 5] },
      ],
      new Set([5]),
    );
    expect(out.map((s) => [s.key, s.cellIds])).toEqual([
      ["material:cu", [1, 2, 3]],
      ["line", [2]],
      ["other", [4]],
      ["p1", []],
      ["e1", []],
    ]);
  });

  it("compares highlight requests by content and tells a recolour from a rebuild", () => {
    const a = surface("hovered:face:3", [3, 4]);
    expect(sameHighlight(a, { ...a, cellIds: [3, 4], color: [...a.color] as [number, number, number] })).toBe(true);
    expect(sameHighlight(a, { ...a, cellIds: [3] })).toBe(false);
    expect(sameHighlight(a, { ...a, opacity: 0.5 })).toBe(false);
    expect(sameHighlight(null, null)).toBe(true);
    expect(sameHighlight(a, null)).toBe(false);
    expect(highlightNeedsRebuild(a, { ...a, opacity: 0.1, color: [1, 0, 0] })).toBe(false);
    expect(highlightNeedsRebuild(a, { ...a, outline: true })).toBe(true);
    expect(highlightNeedsRebuild({ ...a, outlineMode: "silhouette" }, { ...a, outlineMode: "silhouette", color: [1, 0, 0] })).toBe(true);
  });

  it("styles the roles", () => {
    expect(highlightStyle("selected", "point")).toEqual({ color: [0.08, 0.78, 1], opacity: 0.96, pointSize: 13 });
    expect(highlightStyle("hover", "line")).toEqual({ color: [194 / 255, 210 / 255, 222 / 255], opacity: 1, lineWidth: 6 });
    expect(highlightStyle("occluder", "surface")).toEqual({ color: [0.58, 0.65, 0.72], opacity: 0.14 });
  });

  it("fits a small target with 5 % of the diagonal", () => {
    const out = focusBounds([1, 1, 0, 2, 0, 0], [0, 30, 0, 40, 0, 0]);
    out.forEach((x, i) => expect(x).toBeCloseTo([-0.375, 2.375, -0.375, 2.375, -1.375, 1.375][i], 12));
  });
});
