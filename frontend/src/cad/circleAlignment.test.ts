import { describe, expect, test } from "vitest";
import { placedTopology } from "./featureCatalog";
import { alignmentDirection, circleAlignmentOffset, compose3x4, edgeCircle, rotation3x4, translation3x4 } from "./featureHandles";

const close = (a: number[], b: number[]) => a.forEach((x, i) => expect(x).toBeCloseTo(b[i], 12));

describe("circle alignment", () => {
  test.each([
    ["+Z", [0, 0, 2], [0, 0, 1]],
    ["−Z turns to +Z", [0, 0, -3], [0, 0, 1]],
    ["−Y", [0, -0.5, 0], [0, 1, 0]],
    ["skewed, largest component negative", [1, 2, -4], [-1 / Math.sqrt(21), -2 / Math.sqrt(21), 4 / Math.sqrt(21)]],
    ["equal magnitudes: the first decides", [-1, 1, 0], [Math.SQRT1_2, -Math.SQRT1_2, 0]],
  ])("the destination direction of %s", (_name, axis, expected) => close(alignmentDirection(axis)!, expected));

  test("a zero axis has no direction, and then only depth 0 aligns", () => {
    expect(alignmentDirection([0, 0, 0])).toBeNull();
    expect(circleAlignmentOffset({ center: [1, 1, 1] }, { center: [2, 3, 4], axis: [0, 0, 0] }, 0)).toEqual([1, 2, 3]);
    expect(circleAlignmentOffset({ center: [1, 1, 1] }, { center: [2, 3, 4], axis: [0, 0, 0] }, 1)).toBeNull();
    expect(circleAlignmentOffset({ center: [1, 1, 1] }, { center: [2, 3, 4], axis: [0, 0, 1] }, Number.NaN)).toBeNull();
  });

  // A pin's bottom circle (centre (1, 2, 3), axis +Z) and a hole's rim on a tilted plate.
  const pin = { geometry: { faces: [], edges: [{ id: 7, points: [2, 2, 3, 1, 3, 3], circle: { center: [1, 2, 3], axis: [0, 0, 1], radius: 1 } }] } };
  const tilt = rotation3x4([0, 0, 0], [1, 0, 0], -30);
  const plate = compose3x4(translation3x4([10, -4, 6]), tilt);
  const hole = placedTopology({ faces: [], edges: [{ id: 3, points: [0, 0, 0, 1, 0, 0], circle: { center: [0.5, 0.5, 0], axis: [0, 0, -1], radius: 1 } }] }, plate).edges[0].circle;

  test.each([0, 2.5, -1])("at depth %d the moved pin's circle centre lies on the hole's axis, that far past its centre, its axis unchanged", (depth) => {
    const offset = circleAlignmentOffset(pin.geometry.edges[0].circle, hole, depth)!;
    const moved = placedTopology(pin.geometry, translation3x4(offset)).edges[0].circle;
    // The hole's rim axis is −Z turned by −30° about X: (0, −0.5, −0.866) whose positive form is (0, 0.5, 0.866).
    const direction = [0, Math.sin(Math.PI / 6), Math.cos(Math.PI / 6)];
    close(moved.center, [0, 1, 2].map((i) => hole.center[i] + depth * direction[i]));
    close(moved.axis, [0, 0, 1]);
    // The hole's centre is the plate's placement of (0.5, 0.5, 0).
    close(hole.center, [10.5, -4 + 0.5 * Math.cos(Math.PI / 6), 6 - 0.5 * Math.sin(Math.PI / 6)]);
  });

  test("an edge's circle is read from the shown model; straight edges and missing bodies have none", () => {
    const model = { bodies: [{ id: "a", edges: [{ id: 1, points: [] }, { id: "2", points: [], circle: { center: [1, 2, 3], axis: [0, 1, 0] } }] }] };
    expect(edgeCircle(model, "a", 2)).toEqual({ bodyId: "a", edgeId: "2", center: [1, 2, 3], axis: [0, 1, 0] });
    expect(edgeCircle(model, "a", 1)).toBeNull();
    expect(edgeCircle(model, "b", 2)).toBeNull();
  });
});
