import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import { describe, expect, it } from "vitest";
import { newPolyData } from "./dataSetBuild";
import { EXPLOSION_GAP, explode, explosionOffsets, ExplosionCache, type Explosion } from "./explosion";

/** One quad per [x0, x1] span, all of height h, sharing points where spans touch. */
function strips(spans: [number, number][], h: number) {
  const xs = [...new Set(spans.flat())].sort((a, b) => a - b);
  const points: number[] = [];
  for (const x of xs) points.push(x, 0, 0, x, h, 0);
  const id = (x: number, top: number) => 2 * xs.indexOf(x) + top;
  const polys = spans.flatMap(([a, b]) => [4, id(a, 0), id(b, 0), id(b, 1), id(a, 1)]);
  const data = newPolyData(Float64Array.from(points), { polys });
  data.getCellData().addArray(vtkDataArray.newInstance({ name: "domainID", numberOfComponents: 1, values: Float64Array.from(spans.map((_, i) => i + 1)) }));
  return data;
}

const groups = (...cells: number[][]) => new Map(cells.map((c, i) => [`g${i + 1}`, c]));

describe("explosion offsets", () => {
  it("lays two groups with centres 0 and 10 and extents 2 a gap apart, re-centred on their span", () => {
    // Height 200: the gap (8 % of a diagonal of about 200) exceeds the distance of 8 between them.
    const data = strips([[-1, 1], [9, 11]], 200);
    const gap = EXPLOSION_GAP * Math.hypot(12, 200);
    const offsets = explosionOffsets(data, { groups: groups([0], [1]), amount: 1, axis: 0 })!;
    expect(offsets.get("g1")).toBeCloseTo(4 - gap / 2, 12);
    expect(offsets.get("g2")).toBeCloseTo(gap / 2 - 4, 12);
    // The laid-out groups are the gap apart.
    expect(9 + offsets.get("g2")! - (1 + offsets.get("g1")!)).toBeCloseTo(gap, 12);
  });

  it.each([
    ["touching groups are pushed a gap apart, amount 1", 1],
    ["amount 0.5 halves the offsets", 0.5],
  ])("%s", (_, amount) => {
    const data = strips([[0, 1], [1, 2]], 1);
    const gap = EXPLOSION_GAP * Math.hypot(2, 1);
    const offsets = explosionOffsets(data, { groups: groups([0], [1]), amount, axis: 0 })!;
    expect(offsets.get("g1")).toBeCloseTo((-gap / 2) * amount, 12);
    expect(offsets.get("g2")).toBeCloseTo((gap / 2) * amount, 12);
  });

  it("orders groups of equal centres by their keys, numbers by value", () => {
    const data = strips([[0, 1], [0, 1]], 1);
    const offsets = explosionOffsets(data, { groups: new Map([["g10", [1]], ["g2", [0]]]), amount: 1, axis: 0 })!;
    expect(offsets.get("g2")!).toBeLessThan(offsets.get("g10")!);
  });

  it.each<[string, Explosion]>([
    ["one non-empty group", { groups: new Map([["a", [0, 1]], ["b", []]]), amount: 1, axis: 0 }],
    ["amount 0", { groups: groups([0], [1]), amount: 0, axis: 0 }],
    ["the other group hidden", { groups: groups([0], [1]), amount: 1, axis: 0, hiddenGroups: ["g2"] }],
  ])("%s does nothing", (_, explosion) => {
    const data = strips([[0, 1], [1, 2]], 1);
    expect(explosionOffsets(data, explosion)).toBeNull();
    expect(explode(data, explosion)).toBeNull();
  });
});

describe("exploded data set", () => {
  it("keeps cell ids and arrays, copies a shared point per offset, and moves only along the axis", () => {
    const data = strips([[0, 1], [1, 2], [2, 3]], 1);
    // Cell 2 belongs to no group: it stays at offset 0.
    const result = explode(data, { groups: groups([0], [1]), amount: 1, axis: 0 })!;
    const out = result.data;
    expect(out.getPolys().getNumberOfCells()).toBe(3);
    expect(Array.from(out.getCellData().getArrayByName("domainID")!.getData())).toEqual([1, 2, 3]);
    expect(Array.from(result.sourceCell)).toEqual([0, 1, 2]);
    // The 8 points become 12: those at x = 1 are copied for both groups, those at x = 2 for group 2 and cell 2.
    expect(out.getNumberOfPoints()).toBe(12);
    const list = out.getPolys().getData();
    const xs = (cell: number) => [1, 2, 3, 4].map((k) => out.getPoints().getData()[3 * list[5 * cell + k]]);
    const [o1, o2] = [result.offsets.get("g1")!, result.offsets.get("g2")!];
    expect(xs(0)).toEqual([0 + o1, 1 + o1, 1 + o1, 0 + o1]);
    expect(xs(1)).toEqual([1 + o2, 2 + o2, 2 + o2, 1 + o2]);
    expect(xs(2)).toEqual([2, 3, 3, 2]);
    const ys = Array.from({ length: 12 }, (_, p) => out.getPoints().getData()[3 * p + 1]);
    expect(new Set(ys)).toEqual(new Set([0, 1]));
  });

  it("is cached while source, groups, axis and amount stay", () => {
    const data = strips([[0, 1], [1, 2]], 1);
    const cache = new ExplosionCache();
    const g = groups([0], [1]);
    const first = cache.get(data, { groups: g, amount: 0.5, axis: 0 });
    expect(cache.get(data, { groups: g, amount: 0.5, axis: 0 })).toBe(first);
    expect(cache.get(data, { groups: g, amount: 0.6, axis: 0 })).not.toBe(first);
  });
});
