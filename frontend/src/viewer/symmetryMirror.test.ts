// @vitest-environment node
// The mirror image of a half model against hand-reflected values: across
// x = 0 the reflection negates x, so R v = (−vx, vy, vz) and (R T R)ij =
// Tij si sj with s = (−1, 1, 1); an oblique plane is checked by reflecting twice.
import vtkCellArray from "@kitware/vtk.js/Common/Core/CellArray";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPoints from "@kitware/vtk.js/Common/Core/Points";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import { describe, expect, test } from "vitest";
import { symmetrySigns, type MagneticRule } from "./displayRules";
import type { PolyData } from "./polyDataOps";
import { mirroredData } from "./symmetryMirror";

const add = (target: ReturnType<PolyData["getPointData"]>, name: string, components: number, values: number[], type: "f" | "i" = "f") =>
  target.addArray(vtkDataArray.newInstance({ name, numberOfComponents: components, values: type === "i" ? Int32Array.from(values) : Float64Array.from(values) }));

/** One line (0-1) and one triangle (0, 1, 2) at x ≥ 1, with point and cell arrays. */
function halfModel(): PolyData {
  const data = vtkPolyData.newInstance();
  const points = vtkPoints.newInstance();
  points.setData(Float64Array.from([1, 0, 0, 2, 0, 0, 1, 1, 0.5]), 3);
  data.setPoints(points);
  data.setLines(vtkCellArray.newInstance({ values: Uint32Array.from([2, 0, 1]) }));
  data.setPolys(vtkCellArray.newInstance({ values: Uint32Array.from([3, 0, 1, 2]) }));
  const pd = data.getPointData();
  add(pd, "Potential", 1, [1, 2, 3]);
  add(pd, "Displacement_Field", 3, [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  add(pd, "Mag_B", 1, [5, 6, 7]);
  const cd = data.getCellData();
  add(cd, "domainID", 1, [4, 7], "i");
  add(cd, "E_Field", 3, [1, 2, 3, 10, 20, 30]);
  add(cd, "B_Field", 3, [1, 2, 3, 10, 20, 30]);
  add(cd, "J_Field", 3, [0, 0, 0, 4, 5, 6]);
  add(cd, "Jz", 1, [0, 6]);
  add(cd, "Stress", 9, [...Array(9).fill(0), 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  add(cd, "Stress_XY", 1, [0, 2]);
  return data;
}

const values = (data: PolyData, where: "point" | "cell", name: string) =>
  Array.from((where === "point" ? data.getPointData() : data.getCellData()).getArrayByName(name)!.getData() as Float64Array);
const xPlane = (rule: MagneticRule | null) => symmetrySigns({ enabled: true, plane: { origin: [0, 0, 0], normal: [2, 0, 0] }, magneticRule: rule })!;

describe("mirroredData", () => {
  test("points reflected after the originals, every cell again on them, triangles reversed", () => {
    const whole = mirroredData(halfModel(), xPlane("normal"));
    expect(Array.from(whole.getPoints().getData())).toEqual([1, 0, 0, 2, 0, 0, 1, 1, 0.5, -1, 0, 0, -2, 0, 0, -1, 1, 0.5]);
    expect(Array.from(whole.getLines().getData())).toEqual([2, 0, 1, 2, 3, 4]);
    expect(Array.from(whole.getPolys().getData())).toEqual([3, 0, 1, 2, 3, 5, 4, 3]);
    // Cell values follow the cell order: the line, its mirror, the triangle, its mirror.
    expect(Array.from(whole.getCellData().getArrayByName("domainID")!.getData())).toEqual([4, 4, 7, 7]);
    expect(whole.getCellData().getArrayByName("domainID")!.getData()).toBeInstanceOf(Int32Array);
  });

  // [rule, mirrored E of the triangle, mirrored B of the triangle, mirrored Potential at the points, mirrored Jz of the triangle]
  test.each([
    ["normal", [10, -20, -30], [-10, 20, 30], [-1, -2, -3], -6],
    ["tangent", [-10, 20, 30], [10, -20, -30], [1, 2, 3], 6],
  ] as const)("magnetic rule %s: vectors as s · R v, scalars and components by their signs", (rule, e, b, potential, jz) => {
    const whole = mirroredData(halfModel(), xPlane(rule));
    expect(values(whole, "cell", "E_Field").slice(9)).toEqual(e);
    expect(values(whole, "cell", "B_Field").slice(9)).toEqual(b);
    expect(values(whole, "point", "Potential").slice(3)).toEqual(potential);
    expect(values(whole, "cell", "Jz")[3]).toBe(jz);
    // A displacement is an ordinary vector, a magnitude stays as it is.
    expect(values(whole, "point", "Displacement_Field").slice(9)).toEqual([-1, 2, 3, -4, 5, 6, -7, 8, 9]);
    expect(values(whole, "point", "Mag_B")).toEqual([5, 6, 7, 5, 6, 7]);
  });

  test("tensors as R T R, and a tensor component as the component of the mirrored tensor", () => {
    const whole = mirroredData(halfModel(), xPlane(null));
    expect(values(whole, "cell", "Stress").slice(27)).toEqual([1, -2, -3, -4, 5, 6, -7, 8, 9]);
    expect(values(whole, "cell", "Stress_XY")[3]).toBe(-2);
  });

  test("across an oblique plane the mirror keeps lengths, and mirroring the mirror gives the half back", () => {
    const signs = symmetrySigns({ enabled: true, plane: { origin: [0.5, -1, 2], normal: [1, 2, -2] }, magneticRule: "normal" })!;
    const half = halfModel();
    const whole = mirroredData(half, signs);
    const mirrorPoints = Array.from(whole.getPoints().getData()).slice(9);
    const back = mirroredData(whole, signs);
    // The second mirror of the first mirror image (points 9 to 11 of 12).
    const again = Array.from(back.getPoints().getData()).slice(27, 36);
    again.forEach((x, k) => expect(x).toBeCloseTo(Array.from(half.getPoints().getData())[k], 12));
    // The midpoint of a point and its image lies on the plane: (m − o) · n = 0.
    for (let p = 0; p < 3; p += 1) {
      const m = [0, 1, 2].map((k) => (half.getPoints().getData()[3 * p + k] + mirrorPoints[3 * p + k]) / 2);
      expect((m[0] - 0.5) * 1 + (m[1] + 1) * 2 + (m[2] - 2) * -2).toBeCloseTo(0, 12);
    }
    const e = values(whole, "cell", "E_Field").slice(9);
    expect(Math.hypot(...e)).toBeCloseTo(Math.hypot(10, 20, 30), 12);
  });
});
