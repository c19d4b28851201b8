import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import { describe, expect, it, vi } from "vitest";
import { newPolyData } from "./dataSetBuild";
import { deformationRegions, runPipeline, threshold, warp, WARP_FIELD_ERROR } from "./filterPipeline";
import { PlaneCutter, ZERO_NORMAL } from "./planeCut";
import type { PolyData } from "./polyDataOps";

const f = (x: number, y: number) => 3 * x + 2 * y + 1;

/** The unit square in n × n quads, each split into (p00, p10, p11) and (p00, p11, p01); point "f" = 3x + 2y + 1, cell "id" = its index. */
function grid(n: number): PolyData {
  const points: number[] = [];
  for (let j = 0; j <= n; j++) for (let i = 0; i <= n; i++) points.push(i / n, j / n, 0);
  const at = (i: number, j: number) => j * (n + 1) + i;
  const polys: number[] = [];
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) polys.push(3, at(i, j), at(i + 1, j), at(i + 1, j + 1), 3, at(i, j), at(i + 1, j + 1), at(i, j + 1));
  }
  const data = newPolyData(Float64Array.from(points), { polys });
  const values = [];
  for (let p = 0; p < points.length / 3; p++) values.push(f(points[3 * p], points[3 * p + 1]));
  data.getPointData().addArray(vtkDataArray.newInstance({ name: "f", numberOfComponents: 1, values: Float64Array.from(values) }));
  data.getCellData().addArray(vtkDataArray.newInstance({ name: "id", numberOfComponents: 1, values: Float64Array.from({ length: 2 * n * n }, (_, i) => i) }));
  return data;
}

function segments(data: PolyData): [number, number][] {
  const list = data.getLines().getData();
  const out: [number, number][] = [];
  for (let i = 0; i < list.length; i += 3) out.push([list[i + 1], list[i + 2]]);
  return out;
}

const point = (data: PolyData, p: number): number[] => Array.from(data.getPoints().getData() as ArrayLike<number>).slice(3 * p, 3 * p + 3);
const length = (data: PolyData) => segments(data).reduce((s, [a, b]) => s + Math.hypot(...point(data, a).map((x, k) => x - point(data, b)[k])), 0);
const array = (data: PolyData, where: "point" | "cell", name: string) => Array.from((where === "point" ? data.getPointData() : data.getCellData()).getArrayByName(name)!.getData());

describe("plane cut", () => {
  const cutter = new PlaneCutter();

  it.each([
    ["between grid lines (x = 0.3)", 0.3, 8],
    ["through grid points (x = 0.5)", 0.5, 4],
  ])("a vertical plane %s gives a line of length 1 across the square, the field interpolated exactly", (_, x, n) => {
    const cut = cutter.cut(grid(n), [x, 0, 0], [2, 0, 0]);
    // 1e-12: the cut points are computed in double precision from exact grid coordinates.
    expect(length(cut)).toBeCloseTo(1, 12);
    for (const [a, b] of segments(cut)) expect(a).not.toBe(b);
    const values = array(cut, "point", "f");
    for (let p = 0; p < cut.getNumberOfPoints(); p++) {
      const [px, py] = point(cut, p);
      expect(px).toBeCloseTo(x, 12);
      expect(values[p]).toBeCloseTo(f(px, py), 12);
    }
    // Shared edges give shared points: a connected path has one point more than segments.
    expect(cut.getNumberOfPoints()).toBe(segments(cut).length + 1);
  });

  it("gives every segment the cell array of the triangle it crosses", () => {
    const n = 4;
    const cut = cutter.cut(grid(n), [0.3, 0, 0], [1, 0, 0]);
    const ids = array(cut, "cell", "id");
    segments(cut).forEach(([a, b], k) => {
      const mid = point(cut, a).map((v, i) => (v + point(cut, b)[i]) / 2);
      const i = Math.floor(mid[0] * n);
      const j = Math.floor(mid[1] * n);
      const upper = mid[1] * n - j > mid[0] * n - i;
      expect(ids[k]).toBe(2 * (j * n + i) + (upper ? 1 : 0));
    });
  });

  it("cuts line cells into vertices, misses a plane outside the data and refuses a zero normal", () => {
    const line = newPolyData(Float64Array.from([0, 0, 0, 1, 0, 0, 2, 0, 0]), { lines: [3, 0, 1, 2] });
    const cut = cutter.cut(line, [1.5, 0, 0], [1, 0, 0]);
    expect(cut.getVerts().getNumberOfCells()).toBe(1);
    expect(point(cut, 0)).toEqual([1.5, 0, 0]);
    expect(cutter.cut(grid(2), [5, 0, 0], [1, 0, 0]).getNumberOfPoints()).toBe(0);
    expect(() => cutter.cut(grid(2), [0, 0, 0], [0, 0, 0])).toThrow(ZERO_NORMAL);
  });
});

describe("filter pipeline", () => {
  const slice = { type: "slice", id: "s", origin: [0.3, 0, 0], normal: [1, 0, 0] };
  const keepLow = { type: "threshold", id: "t", field: "f", min: 0, max: 2.2, invert: false };

  it("runs in order and stops after the active filter", () => {
    const data = grid(4);
    const cutter = new PlaneCutter();
    const both = runPipeline(data, { filters: [slice, keepLow] }, cutter);
    const sliceOnly = runPipeline(data, { filters: [slice, keepLow], activeIndex: 0 }, cutter);
    expect(sliceOnly.getLines().getNumberOfCells()).toBe(8);
    // f = 1.9 + 2y on the cut: only the first row's two segments (y ≤ 0.25) reach f ≤ 2.2.
    expect(both.getLines().getNumberOfCells()).toBe(2);
  });

  it.each([
    ["a threshold on a missing field", { type: "threshold", id: "t", field: "B", min: 0, max: 1 }, "threshold"],
    ["a warp of a scalar", { type: "warp", id: "w", field: "f" }, "warp"],
    ["a slice with a zero normal", { type: "slice", id: "s", origin: [0, 0, 0], normal: [0, 0, 0] }, "slice"],
  ])("%s is logged and leaves the data as it was", (_, filter, type) => {
    const data = grid(2);
    const log = { warn: vi.fn() };
    expect(runPipeline(data, { filters: [filter] }, new PlaneCutter(), log)).toBe(data);
    expect(log.warn).toHaveBeenCalledWith(`[Pipeline] Filter ${type} failed:`, expect.any(Error));
  });

  it("leaves the data when a filter keeps nothing, and passes clip, contour and volume thresholds", () => {
    const data = grid(2);
    const log = { warn: vi.fn() };
    const filters = [
      { type: "threshold", id: "t", field: "f", min: 100, max: 200 },
      { type: "clip", id: "c" },
      { type: "contour", id: "k" },
      { type: "threshold", id: "v", field: "f", min: 0, max: 0, volume: true },
    ];
    expect(runPipeline(data, { filters }, new PlaneCutter(), log)).toBe(data);
    expect(log.warn).not.toHaveBeenCalled();
  });
});

describe("threshold", () => {
  const data = grid(2);
  it.each([
    // Cell ids 0..7: [0, 2.5] keeps 0, 1, 2 (on points 0, 1, 4 | 0, 4, 3 | 1, 2, 5: 6 points).
    ["a cell field", { field: "id", min: 0, max: 2.5 }, [0, 1, 2], 6],
    ["a cell field inverted", { field: "id", min: 0, max: 2.5, invert: true }, [3, 4, 5, 6, 7], 7],
    // f spans [1, 3.5] on cells 0, 1, [2.5, 5] on 2, 3, [2, 4.5] on 4, 5 and [3.5, 6] on 6, 7.
    ["a point field by overlap", { field: "f", min: 4.6, max: 4.8 }, [2, 3, 6, 7], 6],
  ])("%s", (_, spec, kept, points) => {
    const out = threshold(data, spec);
    expect(array(out, "cell", "id")).toEqual(kept);
    // The kept cells share their points as in the input (each copied once), with the point field.
    expect(out.getNumberOfPoints()).toBe(points);
    const values = array(out, "point", "f");
    for (let p = 0; p < out.getNumberOfPoints(); p++) expect(values[p]).toBeCloseTo(f(point(out, p)[0], point(out, p)[1]), 12);
  });

  it("takes a vector's norm and names a missing or empty field", () => {
    const d = grid(1);
    d.getCellData().addArray(vtkDataArray.newInstance({ name: "v", numberOfComponents: 2, values: Float64Array.from([3, 4, 0, 1]) }));
    expect(array(threshold(d, { field: "v", min: 4.5, max: 6 }), "cell", "id")).toEqual([0]);
    expect(() => threshold(d, { field: "B", min: 0, max: 1 })).toThrow("Field B not found");
    d.getCellData().addArray(vtkDataArray.newInstance({ name: "e", numberOfComponents: 1, values: new Float64Array(0) }));
    expect(() => threshold(d, { field: "e", min: 0, max: 1 })).toThrow("Field e has no values");
  });
});

describe("warp and deformation regions", () => {
  function displaced(values: number[]): PolyData {
    const d = grid(1);
    d.getPointData().addArray(vtkDataArray.newInstance({ name: "Displacement_Field", numberOfComponents: 3, values: Float64Array.from(values) }));
    d.getPointData().addArray(vtkDataArray.newInstance({ name: "Normals", numberOfComponents: 3, values: new Float64Array(12) }));
    return d;
  }
  const u = [0.1, 0, 0, 0, 0.2, 0, NaN, 0, 0, 0, 0, 0.5];

  // The square's points (0,0), (1,0), (0,1), (1,1) moved; point (0,1) has a NaN displacement.
  it.each([
    [1, [0.1, 0, 0, 1, 0.2, 0, 0, 1, 0, 1, 1, 0.5]],
    [2, [0.2, 0, 0, 1, 0.4, 0, 0, 1, 0, 1, 1, 1]],
  ])("scale %d moves each point by scale × u; a NaN displacement stays", (scale, expected) => {
    const out = warp(displaced(u), "Mag_Displacement_Field", scale)!;
    const moved = Array.from(out.getPoints().getData());
    expected.forEach((v, i) => expect(moved[i]).toBeCloseTo(v, 15));
    expect(out.getPointData().getArrayByName("Normals")).toBeNull();
    expect(out.getPolys().getNumberOfCells()).toBe(2);
  });

  it("needs a three-component point vector of the point count", () => {
    expect(warp(grid(1), "f", 1)).toBeNull();
    expect(() => runPipeline(grid(1), { filters: [{ type: "warp", field: "f" }] }, new PlaneCutter(), { warn: (_m, e) => expect(String(e)).toContain(WARP_FIELD_ERROR) })).not.toThrow();
  });

  it("splits the cells by whether all their points carry a finite displacement", () => {
    // Point 2 (0, 1) is NaN: triangle 1 (p0, p3, p2) uses it, triangle 0 (p0, p1, p3) does not.
    expect(deformationRegions(displaced(u), "Displacement_Field")).toEqual({ fieldCells: [0], contextCells: [1] });
  });
});
