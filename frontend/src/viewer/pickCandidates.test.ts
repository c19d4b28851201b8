// @vitest-environment node
// Candidate building over hand-made cell tables (through the production
// cell lookups), the volume walk's depth layers, labels and menu placement.
import { describe, expect, it } from "vitest";
import { cellQueries } from "./cellQueries";
import { buildGroupIndex, type CadTopology, type DrawnDataSet } from "./meshGroups";
import { translate } from "../i18n/translate";
import { buildCandidates, candidateLabel, classifyFace, contextMenuPosition, depthLayers, pickingAllowed, pickSessionHint, type CandidateContext, type CandidateHit } from "./pickCandidates";

const table = (arrays: Record<string, number[]>, counts: { verts?: number; lines?: number } = {}): DrawnDataSet => {
  const n = Math.max(...Object.values(arrays).map((a) => a.length));
  return { cellArrays: new Map(Object.entries(arrays)), vertCount: counts.verts ?? 0, lineCount: counts.lines ?? 0, cellCount: n };
};

const hit = (cellId: number, distance: number): CandidateHit => ({ cellId, distance, position: [0, 0, -distance], normal: [0, 0, 1] });

const context = (over: Partial<CandidateContext>): CandidateContext => ({
  scene: "mesh",
  tool: { kind: "inspect" },
  filter: "face",
  planar: false,
  cad: null,
  hidden: {},
  ...over,
});

// Plain English labels of the keys the readouts use.
const LABELS: Record<string, string> = {
  "cae.entity.kind.point": "Point",
  "cae.entity.kind.curve": "Curve",
  "cae.entity.kind.face": "Face",
  "cae.entity.kind.volume": "Volume",
  "cae.depthSelection.external": "Exterior face",
  "cae.depthSelection.internal": "Internal interface",
  "cae.depthSelection.orphan": "Orphan face",
  "cae.contextMenu.meshRegion": "Mesh region",
  "cae.contextMenu.meshElement": "Mesh element",
  "cae.contextMenu.resultPosition": "Result position",
  "cae.contextMenu.postprocessPosition": "Postprocess position",
};
const t = (key: string) => LABELS[key] ?? key;

describe("depth layers", () => {
  it.each([
    { name: "10 and 10 + 5e-8 share a layer", distances: [10, 10 + 5e-8], layers: [2] },
    { name: "10 and 10 + 2e-7 do not", distances: [10, 10 + 2e-7], layers: [1, 1] },
    { name: "near the eye the tolerance is absolute (1e-8)", distances: [0.001, 0.001 + 9e-9, 0.001 + 3e-8], layers: [2, 1] },
    { name: "a layer is measured from its first hit", distances: [1, 1 + 8e-9, 1 + 1.6e-8], layers: [2, 1] },
  ])("$name", ({ distances, layers }) => {
    expect(depthLayers(distances.map((d, i) => hit(i, d))).map((l) => l.length)).toEqual(layers);
  });
});

describe("mesh scenes", () => {
  // Cells 0-1: boundary lines (facet refs 1, 2); cells 2-5: triangles of domains 1 and 2.
  const data = table(
    { facet_refs: [1, 2, 0, 0, 0, 0], domainID: [-1, -1, 1, 1, 2, 2], node_refs: [0, 3, -1, -1, -1, -1], edge_refs: [0, 4, 0, 0, 0, 0] },
    { lines: 2 },
  );
  const index = buildGroupIndex(data);
  const q = cellQueries({ data, index, binding: { entries: [{ entity_level: "domain", physical_tag: 11, solver_tag: 1 }] } });

  it.each([
    { name: "2-D volume filter: whole regions", filter: "volume", planar: true, hits: [2, 4, 3], keys: ["mesh-domain:1", "mesh-domain:2"] },
    { name: "2-D face filter: whole regions", filter: "face", planar: true, hits: [4], keys: ["mesh-domain:2"] },
    { name: "2-D edge filter: boundaries", filter: "edge", planar: true, hits: [1, 0, 2], keys: ["mesh-boundary:2", "mesh-boundary:1"] },
    { name: "3-D face filter: boundaries only", filter: "face", planar: false, hits: [2, 0], keys: ["mesh-boundary:1"] },
    { name: "point filter: a node reference of 0 counts", filter: "point", planar: false, hits: [0, 1], keys: ["mesh-point:0", "mesh-point:3"] },
    { name: "3-D edge filter: an edge reference of 0 does not", filter: "edge", planar: false, hits: [0, 1], keys: ["mesh-edge:4"] },
  ] as const)("$name", ({ filter, planar, hits, keys }) => {
    const found = buildCandidates(
      hits.map((c, i) => hit(c, i + 1)),
      q,
      context({ filter, planar }),
    );
    expect(found.map((c) => c.key)).toEqual(keys);
  });

  it("a region candidate carries its region's cells and reads its region tag", () => {
    const [domain] = buildCandidates([hit(3, 1)], q, context({ filter: "volume", planar: true }));
    expect(domain.highlight?.cellIds).toEqual([2, 3]);
    expect(domain.highlight?.shape).toBe("surface");
    expect(candidateLabel(domain, t)).toBe("Mesh region #11");
    const [boundary] = buildCandidates([hit(1, 1)], q, context({ filter: "edge", planar: true }));
    expect(boundary.highlight).toMatchObject({ cellIds: [1], shape: "line", kind: "edge" });
  });

  it("stops at the limit", () => {
    const found = buildCandidates([hit(2, 1), hit(4, 2)], q, context({ filter: "volume", planar: true }), 1);
    expect(found.map((c) => c.key)).toEqual(["mesh-domain:1"]);
  });

  it("the region tool offers only available ids, each once", () => {
    const tool = { kind: "region" as const, scopeKind: "top_domains" as const, ready: true, availableIds: [2] };
    const found = buildCandidates([hit(2, 1), hit(4, 2), hit(5, 3)], q, context({ tool }));
    expect(found.map((c) => c.key)).toEqual(["calculation-region:top_domains:2"]);
    expect(candidateLabel(found[0], t)).toBe("Volume #2");
    expect(pickingAllowed("mesh", { ...tool, ready: false })).toBe(false);
    expect(pickingAllowed("empty", { kind: "inspect" })).toBe(false);
  });
});

describe("result scenes", () => {
  const data = table({ domainID: [1, 1, 2] });
  const q = cellQueries({ data, index: buildGroupIndex(data) });
  it("position tools get the hits as positions without highlight; inspecting hovers the cell", () => {
    const hits = [{ ...hit(2, 1), sourceKey: "job:slice" }, hit(0, 2)];
    const probe = buildCandidates(hits, q, context({ scene: "postprocess", tool: { kind: "probe" } }));
    expect(probe.map((c) => c.key)).toEqual(["postprocess-position:job:slice:2", "postprocess-position:0"]);
    expect(probe.every((c) => c.highlight === null)).toBe(true);
    const inspect = buildCandidates(hits, q, context({ scene: "result" }));
    expect(inspect[0].highlight?.cellIds).toEqual([2]);
    expect(candidateLabel(inspect[1], t)).toBe("Result position · cell #0");
  });
});

describe("CAD faces, curves, points and volumes", () => {
  // Two volumes stacked along the view: face 1 (top of volume 1), face 2 (the
  // interface), face 3 (bottom of volume 2), face 4 (a thin sliver of volume
  // 3 seen edge-on: two faces of it in one layer); cells 0-5 are polygons.
  const cad: CadTopology = { face_volumes: { "1": [1], "2": [1, 2], "3": [2], "4": [3], "5": [3] } };
  const data = table({ CellEntityIds: [1, 2, 3, 4, 5, 1], volume_cell_id: [1, 1, 2, 3, 3, 1] });
  const index = buildGroupIndex(data);
  const q = cellQueries({ data, index, cad });

  it("the volume walk offers each volume entered, with what lies in front as occluders", () => {
    const found = buildCandidates([hit(0, 1), hit(1, 2), hit(2, 3)], q, context({ scene: "geometry", filter: "volume", cad }));
    expect(found.map((c) => c.key)).toEqual(["cad:volume:1", "cad:volume:2"]);
    expect(found[0].occluderCellIds).toEqual([0, 5]);
    expect(found[1].occluderCellIds).toEqual([1]);
    expect([...found[1].highlight!.cellIds].sort()).toEqual([1, 2]);
    expect(found[1].hit.cellId).toBe(1);
  });

  it("a volume entered and left on one layer is not offered; a hidden one is skipped", () => {
    const sliver = buildCandidates([hit(3, 5), hit(4, 5 + 1e-9)], q, context({ scene: "geometry", filter: "volume", cad }));
    expect(sliver).toEqual([]);
    const hidden = buildCandidates([hit(0, 1), hit(1, 2)], q, context({ scene: "geometry", filter: "volume", cad, hidden: { volume: new Set([1]) } }));
    expect(hidden.map((c) => c.key)).toEqual(["cad:volume:2"]);
  });

  it("faces carry their classification; hidden and repeated faces are skipped", () => {
    const found = buildCandidates([hit(0, 1), hit(5, 1.5), hit(1, 2), hit(2, 3)], q, context({ scene: "geometry", cad, hidden: { face: new Set([3]) } }));
    expect(found.map((c) => c.key)).toEqual(["cad:face:1", "cad:face:2"]);
    expect(found.map((c) => candidateLabel(c, t))).toEqual(["Face #1 · Exterior face · #1", "Face #2 · Internal interface · #1 ↔ #2"]);
    expect([classifyFace(9, cad), classifyFace(9, null)]).toEqual(["orphan", "unknown"]);
  });

  it("a hit off any CAD face becomes a mesh element of its volume", () => {
    const plain = table({ volume_cell_id: [7, 7, 0], facet_refs: [0, 0, 3] });
    const pq = cellQueries({ data: plain, index: buildGroupIndex(plain) });
    const found = buildCandidates([hit(1, 1), hit(2, 2), hit(0, 3)], pq, context({ scene: "geometry" }));
    expect(found.map((c) => c.key)).toEqual(["mesh:volume:7", "mesh:facet:3"]);
    expect(found.map((c) => candidateLabel(c, t))).toEqual(["Mesh element #1 · V#7", "Face #3"]);
  });
});

describe("curves and points snap to the picked cell's nearest edge or corner", () => {
  // Vertex cell 0 (point 0, CAD point 8), line cell 1 (points 0-1, CAD curve 5), triangle 2 (points 0, 1, 2, CAD face 3).
  const data = table({ CellEntityIds: [8, 5, 3] }, { verts: 1, lines: 1 });
  const points = [
    [0, 0, 0],
    [1, 0, 0],
    [0, 1, 0],
  ];
  const cells = [[0], [0, 1], [0, 1, 2]];
  const q = cellQueries({ data, index: buildGroupIndex(data), geometry: { cellPoints: (c) => cells[c], point: (id) => points[id] } });
  it.each([
    { filter: "edge", at: [0.5, 0.05, 0], keys: ["cad:curve:5"] },
    { filter: "edge", at: [0.1, 0.5, 0], keys: [] },
    { filter: "point", at: [0.1, 0.1, 0], keys: ["cad:point:8"] },
    { filter: "point", at: [0.9, 0.05, 0], keys: [] },
  ] as const)("$filter at $at", ({ filter, at, keys }) => {
    const found = buildCandidates([{ cellId: 2, distance: 1, position: [...at], normal: null }], q, context({ scene: "geometry", filter }));
    expect(found.map((c) => c.key)).toEqual(keys);
  });
});

describe("context menu placement", () => {
  it.each([
    { name: "10 px from the right of a 400 px viewport", pointer: { x: 390, y: 50 }, viewport: { width: 400, height: 300 }, at: { x: 104, y: 50 } },
    { name: "near the top left", pointer: { x: 2, y: 3 }, viewport: { width: 400, height: 300 }, at: { x: 8, y: 8 } },
    { name: "near the bottom", pointer: { x: 50, y: 290 }, viewport: { width: 400, height: 300 }, at: { x: 50, y: 204 } },
    { name: "a viewport too small keeps 8 px", pointer: { x: 50, y: 50 }, viewport: { width: 200, height: 60 }, at: { x: 8, y: 8 } },
  ])("$name", ({ pointer, viewport, at }) => {
    expect(contextMenuPosition(pointer, viewport)).toEqual(at);
  });
});

describe("pick session hint", () => {
  const en = (key: string) => translate("en", key as never);
  it.each([
    { kind: "material", active: true, hint: "Click bodies to assign the material" },
    { kind: "assignment", active: true, hint: "Click regions to assign them" },
    { kind: "mesh-refinement", active: true, hint: "Click faces, edges or points to refine near them" },
    { kind: "selection", active: true, hint: "Click to select, Shift-click to add" },
    { kind: "mesh-region", active: true, hint: "Clicks only change the collection draft; save or cancel it in the region collections panel." },
    { kind: "selection", active: false, hint: undefined },
    { kind: "unknown", active: true, hint: undefined },
  ])("$kind, active $active", ({ kind, active, hint }) => {
    expect(pickSessionHint({ active, target: { kind } }, en, "en")).toBe(hint);
  });
  it("the collection draft's hint is the rules' Chinese text in Chinese", () =>
    expect(pickSessionHint({ active: true, target: { kind: "mesh-region" } }, (key) => translate("zh", key as never), "zh")).toBe("点选只修改集合草稿；请在区域集合面板保存或取消。"));
  it("no session has no hint", () => expect(pickSessionHint(null, en, "en")).toBeUndefined());
});
