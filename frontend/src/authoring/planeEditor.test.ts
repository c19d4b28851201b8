// @vitest-environment node
import { describe, expect, it } from "vitest";
import { extentCentre, isPlanarExtent, offsetOf, offsetSpan, positionSpan, streamlinePointLimit, withOffset } from "./planeEditor";

const BOX = [0, 10, 0, 2, -1, 1];

describe("plane editor", () => {
  it("spans each position slider over the extent and the origin, with a step of 1/200 of the extent", () => {
    expect(positionSpan(0, [5, 1, 0], BOX)).toEqual({ min: 0, max: 10, step: 0.05 });
    expect(positionSpan(1, [0, 3, 0], BOX)).toEqual({ min: 0, max: 3, step: 0.01 });
    // A flat axis counts as 20 long.
    expect(positionSpan(2, [0, 0, 0], [0, 1, 0, 1, 0, 0])).toEqual({ min: 0, max: 0, step: 0.1 });
    expect(positionSpan(0, [-33.2, 0, 0], null)).toEqual({ min: -34, max: 34, step: 0.1 });
  });

  it("an offset move keeps the origin's component across the normal", () => {
    const origin = [2, 1, 0.5];
    const normal = [1, 1, 0];
    const moved = withOffset(origin, normal, offsetOf(origin, normal) + Math.SQRT2);
    // Along (1, 1, 0)/√2 by √2: +1 in x and y; across the normal (x − y and z) unchanged.
    expect(moved).toEqual([3, 2, 0.5]);
    expect(moved[0] - moved[1]).toBeCloseTo(origin[0] - origin[1], 12);
    // A zero normal counts as z.
    expect(withOffset([1, 2, 3], [0, 0, 0], 7)).toEqual([1, 2, 7]);
  });

  it("spans the offset slider over the corners' projections and the current offset", () => {
    expect(offsetSpan([5, 1, 0], [1, 0, 0], BOX)).toEqual({ min: 0, max: 10, step: 0.05 });
    expect(offsetSpan([5, 1, 4], [0, 0, 2], BOX)).toEqual({ min: -1, max: 4, step: 0.025 });
    expect(offsetSpan([0, 0, 30.5], [0, 0, 1], null)).toEqual({ min: -31, max: 31, step: 0.1 });
  });

  it("centres on the extent and caps streamline seeds on flat models", () => {
    expect(extentCentre(BOX)).toEqual([5, 1, 0]);
    expect(extentCentre(null)).toEqual([0, 0, 0]);
    expect(isPlanarExtent([0, 10, 0, 2, 0, 0])).toBe(true);
    expect(isPlanarExtent([0, 10, 0, 0, 0, 0])).toBe(false);
    expect(streamlinePointLimit([0, 10, 0, 2, 0, 0])).toBe(80);
    expect(streamlinePointLimit(BOX)).toBe(2048);
  });
});
