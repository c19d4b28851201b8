import { describe, expect, test } from "vitest";
import { aboutPivot, entryValue, fitDistance, gridCaption, handleLabel, nice, orthoZoom, referenceFrame, snapAngle, freeDragValue, insideConvex, planeDragValue, planeSquare } from "./editViewRules";

describe("edit view rules", () => {
  test("nice sizes and the reference frame of a 37 mm model", () => {
    expect([0.3, 1, 1.2, 3.7, 7.4, 29.6, 100].map(nice)).toEqual([0.5, 1, 2, 5, 10, 50, 100]);
    const frame = referenceFrame({ min: [0, 0, 0], max: [37, 10, 5] });
    expect(frame).toMatchObject({ spacing: 5, axisLength: 50, size: 150, centre: [20, 5, 0] });
    expect(referenceFrame(null)).toMatchObject({ spacing: 2, axisLength: 20 });
    expect(gridCaption(0.1 + 0.2)).toBe("XY 参考网格 · 0.3 mm");
  });

  test("handle labels", () => {
    expect(handleLabel({ kind: "translate", value: [12.5, 0, 0] })).toBe("ΔX  +12.50 mm");
    expect(handleLabel({ kind: "translate", value: [0, -3, 0] })).toBe("ΔY  -3.00 mm");
    expect(handleLabel({ kind: "translate", value: [0, 0, 0] }, 2)).toBe("ΔZ  0.00 mm");
    expect(handleLabel({ kind: "translate", value: [1, 2, 0] })).toBe("ΔXYZ  1.00 / 2.00 / 0.00 mm");
    expect(handleLabel({ kind: "rotate", value: -22.54 })).toBe("-22.5°");
    expect(handleLabel({ kind: "distance", value: 2, label: "圆角半径" })).toBe("圆角半径 2.00 mm");
    expect(handleLabel({ kind: "distance", value: 10 })).toBe("↕ 10.00 mm");
  });

  test("numeric entry: a zero fillet radius and junk are refused, a zero move is accepted", () => {
    expect(entryValue("0", { kind: "distance", value: 1, label: "圆角半径" })).toBeNull();
    expect(entryValue("1e", { kind: "distance", value: 1 })).toBeNull();
    expect(entryValue("", { kind: "rotate", value: 1 })).toBeNull();
    expect(entryValue("0", { kind: "translate", value: [1, 0, 0] })).toBe(0);
    expect(entryValue("-4", { kind: "distance", value: 1 })).toBe(-4);
  });

  test("Shift snaps a rotation of 22° to 15° and of 23° to 30°; the fits", () => {
    expect(snapAngle(22, true)).toBe(15);
    expect(snapAngle(23, true)).toBe(30);
    expect(snapAngle(23, false)).toBe(23);
    expect(orthoZoom(100, 10, 2)).toBeCloseTo(2 / 60);
    expect(orthoZoom(1, 1, 1)).toBeCloseTo(0.2);
    // A sphere of radius 1 in a 38° square view: 1.2 / sin(19°).
    expect(fitDistance(1, 38, 1)).toBeCloseTo(1.2 / Math.sin((19 * Math.PI) / 180));
  });
});

describe("orbit about a pivot", () => {
  const cam = (position: number[], focalPoint: number[], viewUp = [0, 0, 1]) => ({ position, focalPoint, viewUp });
  const close = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i], 9));

  test("a quarter turn about the focal point turns eye and focal point about the pivot by the same quarter turn", () => {
    // Looking from +x at the origin, the step turns the eye a quarter about z to +y.
    const before = cam([10, 0, 0], [0, 0, 0]);
    const after = cam([0, 10, 0], [0, 0, 0]);
    const turned = aboutPivot(before, after, [2, 0, 0]);
    close(turned.position, [2, 8, 0]);
    close(turned.focalPoint, [2, -2, 0]);
    close(turned.viewUp, [0, 0, 1]);
    // The view direction is the step's, the pivot keeps its distances.
    close(unitOf(turned.position, turned.focalPoint), unitOf(after.position, after.focalPoint));
    expect(Math.hypot(turned.position[0] - 2, turned.position[1], turned.position[2])).toBeCloseTo(8, 9);
  });

  test("a pivot at the focal point changes nothing; pans and zooms pass unchanged", () => {
    const before = cam([0, -10, 5], [0, 0, 0]);
    const step = cam([7.0710678118654755, -7.0710678118654755, 5], [0, 0, 0]);
    const same = aboutPivot(before, step, [0, 0, 0]);
    close(same.position, step.position);
    close(same.focalPoint, [0, 0, 0]);
    const pan = cam([1, -10, 5], [1, 0, 0]);
    expect(aboutPivot(before, pan, [3, 3, 3])).toBe(pan);
    const zoom = cam([0, -5, 2.5], [0, 0, 0]);
    expect(aboutPivot(before, zoom, [3, 3, 3])).toBe(zoom);
  });
});

function unitOf(a: number[], b: number[]): number[] {
  const d = a.map((v, i) => v - b[i]);
  const n = Math.hypot(...d);
  return d.map((v) => v / n);
}

describe("the move handle's plane squares", () => {
  test("a square lies in its plane beside the tip, 0.18 to 0.42 of the arrow length along both axes", () => {
    expect(planeSquare([1, 2, 3], 100, 2)).toEqual([[19, 20, 3], [43, 20, 3], [43, 44, 3], [19, 44, 3]]);
    // The YZ square (normal X) keeps x and spans y then z.
    expect(planeSquare([0, 0, 0], 10, 0).map((c) => c[0])).toEqual([0, 0, 0, 0]);
    expect(planeSquare([0, 0, 0], 10, 0)[2]).toEqual([0, 4.2, 4.2]);
  });

  test.each([
    ["XY: both in-plane axes follow, Z stays", [1, 2, 3], [5, 5, 0], [7.5, 4.25, 0], 2, false, [3.5, 1.25, 3]],
    ["XZ (normal Y)", [0, 0, 0], [0, 1, 0], [-2, 1, 3], 1, false, [-2, 0, 3]],
    ["Shift rounds each dragged axis to whole millimetres", [0.4, 0, 0], [0, 0, 0], [2.3, -1.6, 9], 2, true, [3, -2, 0]],
  ])("%s", (_name, start, from, to, normal, shift, expected) => {
    const value = planeDragValue(start, from, to, normal, shift);
    value.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 12));
  });

  test("a point inside a convex quadrilateral, of either winding; on the outside or degenerate it is not", () => {
    const square = [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }];
    expect([insideConvex({ x: 5, y: 5 }, square), insideConvex({ x: 5, y: 5 }, [...square].reverse()), insideConvex({ x: 11, y: 5 }, square), insideConvex({ x: 5, y: -0.1 }, square)]).toEqual([true, true, false, false]);
    expect(insideConvex({ x: 1, y: 1 }, [{ x: 1, y: 1 }, { x: 1, y: 1 }, { x: 1, y: 1 }])).toBe(false);
  });
});

describe("the move handle's free move", () => {
  const r = Math.SQRT1_2;
  test.each([
    ["without Shift the pointer's travel is added as it is", [0.3, 0, 0], [0, 5, 0], [2.2, 5, 1.6], [1, 0, 0], [0, 0, 1], false, [2.5, 0, 1.6]],
    ["Shift rounds the offset along the view's right and up", [0.3, 0, 0], [0, 5, 0], [2.2, 5, 1.6], [1, 0, 0], [0, 0, 1], true, [3, 0, 2]],
    ["a tilted view rounds along its own right direction", [0, 0, 0], [0, 0, 0], [1.2, 1.2, 0.4], [r, r, 0], [0, 0, 1], true, [Math.SQRT2, Math.SQRT2, 0]],
    ["the part along the view direction is kept", [0, 3, 0], [0, 0, 0], [0.4, 0, 0.2], [1, 0, 0], [0, 0, 1], true, [0, 3, 0]],
  ])("%s", (_name, start, from, to, right, up, shift, expected) => {
    const value = freeDragValue(start, from, to, right, up, shift);
    value.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 12));
  });
});
