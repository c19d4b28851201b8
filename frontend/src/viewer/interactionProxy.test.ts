// @vitest-environment node
// The interaction proxy and the edge coverage on generated grids, in Node.
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import { describe, expect, test } from "vitest";
import { buildInteractionProxy, carryArray, edgeCoverage, isSoftwareRenderer, proxyTriangles, stillEdgeTriangles, surfaceMeasures } from "./interactionProxy";

/** The unit square cut into n × n cells of two triangles (or one quad each), with cell values 10 × i + j and point values x + y. */
function grid(n: number, quads = false) {
  const points = new Float32Array((n + 1) * (n + 1) * 3);
  const pointValues = new Float32Array((n + 1) * (n + 1));
  for (let j = 0, p = 0; j <= n; j++) {
    for (let i = 0; i <= n; i++, p++) {
      points.set([i / n, j / n, 0], p * 3);
      pointValues[p] = i / n + j / n;
    }
  }
  const cells: number[] = [];
  const cellValues: number[] = [];
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      const a = j * (n + 1) + i;
      if (quads) {
        cells.push(4, a, a + 1, a + n + 2, a + n + 1);
        cellValues.push(10 * i + j);
      } else {
        cells.push(3, a, a + 1, a + n + 2, 3, a, a + n + 2, a + n + 1);
        cellValues.push(10 * i + j, 10 * i + j);
      }
    }
  }
  const data = vtkPolyData.newInstance();
  data.getPoints().setData(points, 3);
  data.setPolys(vtkCellArray.newInstance({ values: Uint32Array.from(cells) }));
  data.getCellData().addArray(vtkDataArray.newInstance({ name: "c", numberOfComponents: 1, values: Float32Array.from(cellValues) }));
  data.getPointData().addArray(vtkDataArray.newInstance({ name: "p", numberOfComponents: 1, values: pointValues }));
  return data;
}

describe("surface measures and edge coverage", () => {
  test.each([
    [10, false],
    [300, false],
    [40, true],
  ])("an %d × %d grid (quads: %s): area 1, each edge once, the coverage of its known spacing", (n, quads) => {
    const measures = surfaceMeasures(grid(n, quads));
    // Half the perimeters: every inner edge once, the boundary's 4 half; a triangle grid adds its n² diagonals.
    const edgeLength = quads ? 2 * n : n * (2 + Math.SQRT2);
    expect(measures.triangles).toBe(2 * n * n);
    expect(measures.area).toBeCloseTo(1, 4);
    expect(measures.edgeLength).toBeCloseTo(edgeLength, 2);
    // At one pixel per cell side, the lines of each cell cover its pixel (quads: two sides of one pixel each).
    expect(edgeCoverage(measures, 1 / n)).toBeCloseTo(quads ? 2 : 2 + Math.SQRT2, 2);
    expect(edgeCoverage(measures, 0)).toBe(0);
  });
});

describe("interaction proxy", () => {
  test("a small surface needs none; a large one is cut to about the target, inside the bounds, each triangle once", () => {
    expect(buildInteractionProxy(grid(10), 500)).toBeNull();
    const source = grid(300);
    const proxy = buildInteractionProxy(source, 5000)!;
    const triangles = proxy.sourceCell.length;
    expect(triangles).toBeGreaterThan(2500);
    expect(triangles).toBeLessThan(10_000);
    const points = proxy.data.getPoints().getData();
    expect(Math.min(...points)).toBeGreaterThanOrEqual(0);
    expect(Math.max(...points)).toBeLessThanOrEqual(1);
    const cells = proxy.data.getPolys().getData();
    const seen = new Set<string>();
    for (let i = 0; i < cells.length; i += 4) {
      expect(cells[i]).toBe(3);
      const key = [cells[i + 1], cells[i + 2], cells[i + 3]].sort((a, b) => a - b).join();
      expect(new Set(key.split(",")).size).toBe(3);
      expect(seen.has(key)).toBe(false);
      seen.add(key);
    }
    // The stand-in covers the square: its area stays close to 1.
    expect(surfaceMeasures(proxy.data).area).toBeGreaterThan(0.95);
  });

  test("arrays are carried on demand: a triangle's value is its source cell's, a bin point's the mean of its points", () => {
    const source = grid(200);
    const proxy = buildInteractionProxy(source, 2000)!;
    expect(carryArray(proxy, source, "c", "cell")).toBe(true);
    expect(carryArray(proxy, source, "p", "point")).toBe(true);
    expect(carryArray(proxy, source, "missing", "cell")).toBe(false);
    const cellValues = source.getCellData().getArrayByName("c")!.getData();
    const carried = proxy.data.getCellData().getArrayByName("c")!.getData();
    proxy.sourceCell.forEach((cell, k) => expect(carried[k]).toBe(cellValues[cell]));
    // Point values are x + y: a bin's mean value is the sum of its mean point's coordinates.
    const means = proxy.data.getPoints().getData();
    const values = proxy.data.getPointData().getArrayByName("p")!.getData();
    for (let b = 0; b < values.length; b++) expect(values[b]).toBeCloseTo(means[b * 3] + means[b * 3 + 1], 5);
    // A second carry finds the array and adds none.
    carryArray(proxy, source, "c", "cell");
    expect(proxy.data.getCellData().getArrays()).toHaveLength(1);
  });
});

describe("software rasterisers", () => {
  test.each([
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0)", true],
    ["ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)", false],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
  ])("%s: %s", (name, software) => {
    expect(isSoftwareRenderer(name)).toBe(software);
    expect(proxyTriangles(software)).toBe(software ? 40_000 : 2_000_000);
    expect(stillEdgeTriangles(software)).toBeLessThan(proxyTriangles(software));
  });
});
