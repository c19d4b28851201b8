import { describe, expect, test } from "vitest";
import type { MeshBinding } from "../authoring/commandEngine";
import { ResultDisplayState } from "../stores/resultDisplay";
import type { GroupIndex } from "./meshGroups";
import { frameBounds, meshHiddenCells, regionGroups, regionHoverSpec, SEE_THROUGH, seeThroughSpec } from "./meshRegionView";
import { buildRenderIntent } from "./renderIntent";

/** Axis-aligned boxes as cells of 8 corner points each: cell i is box i. */
function boxes(...list: number[][]) {
  const points: number[][] = [];
  for (const [x0, x1, y0, y1, z0, z1] of list) for (const x of [x0, x1]) for (const y of [y0, y1]) for (const z of [z0, z1]) points.push([x, y, z]);
  return { cellPoints: (cell: number) => Array.from({ length: 8 }, (_, i) => 8 * cell + i), point: (id: number) => points[id] };
}

const close = (actual: number[] | null, expected: number[]) => {
  expect(actual).not.toBeNull();
  actual!.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 12));
};

describe("framing regions", () => {
  // Two unit cubes side by side and a unit square at z = 0: the data spans x 0..3, y 0..1, z 0..1 (diagonal √11).
  const geometry = boxes([0, 1, 0, 1, 0, 1], [2, 3, 0, 1, 0, 1], [2, 3, 0, 1, 0, 0]);
  const data = [0, 3, 0, 1, 0, 1];

  test("one cube: centred on it, each side 1.1 times its extent", () => {
    close(frameBounds([0], geometry, data), [-0.05, 1.05, -0.05, 1.05, -0.05, 1.05]);
  });

  test("both cubes: their joint box, x 0..3 widened to -0.15..3.15", () => {
    close(frameBounds([0, 1], geometry, data), [-0.15, 3.15, -0.05, 1.05, -0.05, 1.05]);
  });

  test("a flat square keeps 5 % of the data's diagonal across its plane", () => {
    const half = (1.1 * 0.05 * Math.sqrt(11)) / 2;
    close(frameBounds([2], geometry, data), [1.95, 3.05, -0.05, 1.05, -half, half]);
  });

  test("no cells: nothing to frame", () => {
    expect(frameBounds([], geometry, data)).toBeNull();
  });
});

describe("hidden cells of the drawn mesh", () => {
  // Domains 1 (cells 0, 1) and 2 (cells 2, 3), boundary 5 on cells 1 and 2, a CAD face group on cell 4, cell 5 in no group.
  const index: GroupIndex = {
    faceToVolume: [],
    volumeToFaceIds: [],
    groups: new Map([
      ["domain:1", [0, 1]],
      ["domain:2", [2, 3]],
      ["bc:5", [1, 2]],
      ["face:7", [4]],
    ]),
  };
  test.each([
    ["hidden groups only", ["domain:1"], null, [0, 1]],
    ["a single hidden cell", ["cell:5"], null, [5]],
    ["domain 2 isolated: every region cell outside it", [], ["domain:2"], [0, 1]],
    ["boundary 5 isolated", [], ["bc:5"], [0, 3]],
    ["an isolated region's own hidden cell stays hidden", ["cell:3"], ["domain:2"], [0, 1, 3]],
  ])("%s", (_, hidden, isolated, expected) => {
    expect([...meshHiddenCells(hidden, index, isolated)].sort((a, b) => a - b)).toEqual(expected);
  });

  test("a region's groups are those of every solver tag of its physical tag at the level", () => {
    const binding: MeshBinding = {
      mesh_generation_id: "g",
      model_dimension: 3,
      entries: [
        { entity_level: "domain", physical_tag: 1, solver_tag: 11 },
        { entity_level: "domain", physical_tag: 1, solver_tag: 12 },
        { entity_level: "boundary", physical_tag: 1, solver_tag: 21 },
      ],
    };
    expect(regionGroups(binding, "domain", [1])).toEqual(["domain:11", "domain:12"]);
    expect(regionGroups(binding, "boundary", [1, 9])).toEqual(["bc:21"]);
  });
});

describe("highlights of the list's marks", () => {
  test("hover in the hover style; the see-through selection as context target at the region opacity, volumes by their silhouette", () => {
    expect(regionHoverSpec([1], 3, "boundary")).toMatchObject({ key: "mesh-region-tree-hover", kind: "face", color: [194 / 255, 210 / 255, 222 / 255], opacity: 0.72, outline: true });
    expect(regionHoverSpec([1], 2, "boundary")).toMatchObject({ kind: "face", lineWidth: 6, opacity: 1, outline: false });
    expect(seeThroughSpec([1], 3, "domain")).toMatchObject({ key: "mesh-region-transparent", kind: "volume", color: [0.08, 0.78, 1], opacity: 0.22, outline: true, outlineMode: "silhouette" });
    expect(seeThroughSpec([1], 3, "boundary")).not.toHaveProperty("outlineMode");
    expect(seeThroughSpec([1], 3, "point")).toMatchObject({ kind: "face", pointSize: 13, opacity: 0.96 });
  });

  test("the see-through view draws the mesh as a faint grey surface with grey edges, nothing else", () => {
    const display = new ResultDisplayState();
    const intent = buildRenderIntent(display, { kind: "project_mesh", url: "/mesh.vtp" }, { seeThrough: true });
    expect(intent).toMatchObject({
      representation: "surface",
      edgeStyle: "feature",
      opacity: SEE_THROUGH.opacity,
      edgeAppearance: { color: [0.55, 0.55, 0.55], opacity: 0.35 },
      coloring: { kind: "none", color: [0.72, 0.72, 0.72] },
      glyph: null,
    });
    expect(Object.entries(intent.layers).filter(([, on]) => on).map(([k]) => k)).toEqual(["surface", "meshEdges"]);
    expect(buildRenderIntent(display, { kind: "project_mesh", url: "/mesh.vtp" }).opacity).toBe(display.opacity);
  });
});
