// @vitest-environment node
// The air shell: which materials of a result set are see-through, when the
// shell applies, its opacity in the render intent, and the cells it takes.
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import { describe, expect, test } from "vitest";
import { ResultDisplayState } from "../stores/resultDisplay";
import type { FieldDescriptor } from "./fieldDescriptors";
import { buildRenderIntent } from "./renderIntent";
import { regionCells, shellCells, transparentRegions } from "./transparentRegions";

const BOX = [0, 1, 0, 1, 0, 1];
const materials = [
  { name: "Air", domain_ids: [1, 3] },
  { name: "Copper", domain_ids: [2] },
  { name: "真空", domain_ids: [4] },
  { name: "Air gap without domains", domain_ids: [] },
];

describe("air shell", () => {
  test("air and vacuum become regions of their domains at the air opacity; solids and empty materials do not", () => {
    const regions = transparentRegions(materials, 0.08, { bounds: BOX, threshold: null });
    expect(regions.map((r) => [r.arrayName, r.values, r.visual.opacity])).toEqual([
      ["domainID", [1, 3], 0.08],
      ["domainID", [4], 0.08],
    ]);
  });

  test.each([
    ["a 2-D result", [0, 1, 0, 1, 0, 0], null],
    ["a threshold along a slice plane", BOX, { type: "threshold" as const, id: "t", field: "T", min: 0, max: 1, invert: false, volume: true, plane: { origin: [0, 0, 0], normal: [0, 0, 1] } }],
  ])("none for %s", (_name, bounds, threshold) => {
    expect(transparentRegions(materials, 0.3, { bounds, threshold: threshold as never })).toEqual([]);
  });

  test("none when every material with domains is see-through: air alone is drawn in the field's colours", () => {
    const airOnly = [materials[0], materials[2], { name: "Copper", domain_ids: [] }];
    expect(transparentRegions(airOnly, 0.3, { bounds: BOX, threshold: null })).toEqual([]);
  });

  test("the render intent carries the regions with the user's opacity, hidden by default", () => {
    const temperature: FieldDescriptor = { name: "T", arrayName: "T", dataType: "scalar", components: 1, range: [0, 1], unit: "K", description: "T", location: "point" };
    const d = new ResultDisplayState();
    d.setData(true, BOX);
    d.setAvailableFields([temperature]);
    d.setRenderLayer("scalarField", true, false);
    const source = { kind: "job_result" as const, mode: "scalar_result", url: "/r", jobId: "j", resourceVersion: "v", artifactId: "a" };
    const regions = () => (buildRenderIntent(d, source, { materials }).coloring as { transparentRegions?: { visual: { opacity: number } }[] }).transparentRegions;
    expect(regions()?.map((r) => r.visual.opacity)).toEqual([0, 0]);
    d.setResultAirOpacity(0.3);
    expect(regions()?.map((r) => r.visual.opacity)).toEqual([0.3, 0.3]);
    expect((buildRenderIntent(d, source, {}).coloring as { transparentRegions?: unknown }).transparentRegions).toBeUndefined();
  });

  // The post-processing tool names the domain array "mask".
  test.each(["domainID", "mask"])("the cells of a region are those whose domain (%s) is one of its values", (name) => {
    const data = vtkPolyData.newInstance();
    data.getCellData().addArray(vtkDataArray.newInstance({ name, values: Int32Array.from([2, 1, 3, 2, 1]) }));
    const regions = transparentRegions(materials, 0.08, { bounds: BOX, threshold: null });
    expect(regionCells(data, regions)).toEqual([[1, 2, 4], []]);
    expect(regionCells(vtkPolyData.newInstance(), regions)).toEqual([[], []]);
  });

  test("a face two domains share is blended once: by the solid's surface, else by the first shell", () => {
    // Cell 0 a line of the air; triangles: 1-2 the air's (1) faces, 3 the copper's (2) copy of face 2,
    // 4 air domain 3's copy of face 1, 5 a face of air domain 3 alone, 6 a vacuum (4) copy of face 5.
    const data = vtkPolyData.newInstance();
    data.setLines(vtkCellArray.newInstance({ values: Uint32Array.from([2, 0, 1]) }));
    data.setPolys(vtkCellArray.newInstance({ values: Uint32Array.from([3, 0, 1, 2, 3, 1, 2, 3, 3, 3, 2, 1, 3, 2, 1, 0, 3, 0, 1, 4, 3, 4, 1, 0]) }));
    data.getCellData().addArray(vtkDataArray.newInstance({ name: "mask", values: Int32Array.from([1, 1, 1, 2, 3, 3, 4]) }));
    const regions = transparentRegions(materials, 0.3, { bounds: BOX, threshold: null });
    const cells = regionCells(data, regions);
    expect(cells).toEqual([[0, 1, 2, 4, 5], [6]]);
    expect(shellCells(data, cells)).toEqual([[0, 1, 5], []]);
    expect(shellCells(data, [[], []])).toEqual([[], []]);
  });
});
